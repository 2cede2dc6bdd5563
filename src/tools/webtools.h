#pragma once

#include "core/tooldescriptor.h"

#include <QStringList>
#include <QUrl>

// Web tools: an article as Markdown, a page screenshot and a video link's transcript.
namespace WebTools {

// How long a fetch may take and how much of it is read. The tools use the defaults; tests shorten
// them to reach the failures quickly.
struct Limits {
    int timeoutMs = 60000;           // each request, the whole transfer
    qint64 pageBytes = 20LL << 20;   // a page (article, video page)
    qint64 captionBytes = 8LL << 20; // a caption track
};

// The article at `url` (typed by the user, trimmed here) as Markdown: title, source line, body.
// Throws ToolError for a refused address, an error status (400 and above) or an unreadable page,
// Http::TransferError when the transfer fails. The AI summaries read the page through this.
QString fetchMarkdown(const QString &url, const RunContext &context, const Limits &limits = {});

// The transcript text of the video at `url`, from its first caption track.
QString youtubeTranscriptText(const QString &url, const RunContext &context, const Limits &limits = {});

// The picture of the page at `url`, rendered off screen at 1280 × 900 once loaded, written as PNG
// at `pngPath`. The load may take `timeoutMs`; a cancel stops it at once. Chromium's processes may
// hold `maxMegabytes` together: past it the capture fails with "Page trop lourde pour être
// capturée.".
void capturePage(const QUrl &url, const QString &pngPath, const RunContext &context, int timeoutMs = 60000,
                 int maxMegabytes = 2048);

// --- The conversions, without the network ------------------------------------------------------

// Whether `url` is an address the web tools fetch: it parses and its scheme is http or https.
bool accepted(const QUrl &url);

// The character references of the page and caption texts replaced by their characters
// (see HtmlEntities::decode).
QString replaceEntities(QString text);

// The first capture group of every match of `pattern` (case-insensitive, `.` matching line
// breaks) in `text`; an invalid pattern gives none.
QStringList matches(const QString &text, const QString &pattern);

// The page's HTML as Markdown: "# title", the source line, the body. A <pre> becomes a fenced
// block with its lines as written, <code> inline code, a link [text](absolute address).
QString markdownOf(const QString &html, const QUrl &url);

// The caption address named by a video page, or an empty URL when the page names none.
// Throws ToolError when the address found does not parse.
QUrl captionAddress(const QString &page);

// The text of a caption track in its JSON or XML form; empty when neither gives any.
QString transcriptOf(const QByteArray &track);

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace WebTools
