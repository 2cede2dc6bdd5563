/*
 * Three web tools: an article turned into Markdown, a YouTube video's captions as plain text, and
 * a picture of a page. Each input is checked by accepted() and fetched through get() with the caps
 * in Limits, then decoded as strict UTF-8. The Markdown conversion is a chain of
 * regular-expression passes in which Kept swaps finished code blocks and links for markers, so
 * later passes cannot touch them. A screenshot runs the tobrix-webshot program into a scratch PNG,
 * checks that the file reads as an image, and copies it into a claimed output file.
 */
#include "webtools.h"

#include "core/dest.h"
#include "core/text.h"
#include "htmlentities.h"
#include "platform/childprocess.h"
#include "platform/http.h"
#include "platform/paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace WebTools {

namespace {

// The browser names sent with each request: the article reader names itself, the video page and
// its captions are asked for as a desktop browser would.
constexpr QByteArrayView kArticleAgent = "Mozilla/5.0 (X11; Linux x86_64) Tobrix";
constexpr QByteArrayView kVideoPageAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
constexpr QByteArrayView kCaptionAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";

// The capture program gets this long beyond the load's time-out to start Chromium, wait for the
// page to settle and write the picture; past it, it is stopped.
constexpr int kCaptureGraceMs = 30000;

// The same sentence the capture program prints for a bad URL, so both paths read alike.
QString badUrlMessage() {
    return u"Entrez une URL valide (https://…)."_s;
}

// A stateless decoder flags any invalid byte sequence, so a Latin-1 page (a lone 0xE9 byte) gives
// nullopt instead of replacement characters. An empty body decodes to an empty string, not
// nullopt.
std::optional<QString> decodeUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Only the byte cap varies per call, so a page and a caption track can have different bounds under
// one shared time-out.
Http::Response get(const QUrl &url, QList<std::pair<QByteArray, QByteArray>> headers, qint64 maxBytes,
                   const Limits &limits, const RunContext &context) {
    Http::Request request;
    request.url = url;
    request.headers = std::move(headers);
    request.timeoutMs = limits.timeoutMs;
    request.maxBytes = maxBytes;
    request.context = context;
    return Http::send(request);
}

// --- Markdown -----------------------------------------------------------------------------------

QString replaceAll(QString text, const QString &pattern, const QString &with) {
    // The pattern is compiled on each call, and the replacement may use back-references such as
    // \1.
    return text.replace(QRegularExpression(pattern), with);
}

// Takes the first <title> found; matching ignores case and spans newlines (see matches()). Without
// one, the host is used, or "Article" when the URL has no host.
QString titleOf(const QString &html, const QUrl &url) {
    const QStringList found = matches(html, u"<title[^>]*>(.*?)</title>"_s);
    if (!found.isEmpty())
        return HtmlEntities::decode(found.first()).simplified();
    return url.host().isEmpty() ? u"Article"_s : url.host();
}

// Lines trimmed of spaces and tabs, with every run of empty lines kept as one.
QString tidyLines(const QString &text) {
    // Every Unicode line separator splits a line. For example "a\n\n\n b" gives "a", "", "", "b",
    // and the second empty line is dropped, so the result is "a\n\nb".
    static const QRegularExpression newline(u"[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"_s);
    QStringList kept;
    for (const QString &raw : text.split(newline)) {
        const QString line = Text::trimSpacesAndTabs(raw);
        if (line.isEmpty() && !kept.isEmpty() && kept.last().isEmpty())
            continue;
        kept << line;
    }
    // The final trim drops an empty line left at either end.
    return kept.join(u'\n').trimmed();
}

// Pieces of Markdown built before the rest of the page is flattened (code blocks, links): the
// page carries a marker in their place until the end, so that no later rule touches them.
class Kept {
public:
    // The marker is U+E000, the piece's index in m_pieces, then U+E001; the first piece kept
    // yields U+E000 "0" U+E001.
    QString keep(const QString &markdown) {
        m_pieces << markdown;
        return QChar(kOpen) + QString::number(m_pieces.size() - 1) + QChar(kClose);
    }
    // Makes a single pass over the text; an index with no piece is replaced by an empty string.
    QString restore(const QString &text) const {
        static const QRegularExpression marker(u"\\x{E000}(\\d+)\\x{E001}"_s);
        QString out;
        qsizetype from = 0;
        for (auto it = marker.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(text).mid(from, m.capturedStart() - from);
            out += m_pieces.value(m.captured(1).toInt());
            from = m.capturedEnd();
        }
        return out + QStringView(text).mid(from);
    }
    // The page may not hold the marker characters itself.
    static QString cleaned(QString html) { return html.remove(QChar(kOpen)).remove(QChar(kClose)); }

private:
    // Private-use code points, which cleaned() removes from the page before any marker is written.
    static constexpr char16_t kOpen = 0xE000;
    static constexpr char16_t kClose = 0xE001;
    QStringList m_pieces;
};

// Removes everything from a "<" to the next ">"; a "<" with no ">" after it stays.
QString withoutTags(const QString &html) {
    static const QRegularExpression tag(u"<[^>]+>"_s);
    return QString(html).remove(tag);
}

// A <pre> as a fenced block, its lines as written: a C "#include" stays code, not a heading.
QString fencedCode(const QString &inner) {
    // Line endings are folded first so that trailing newlines trim fully. Tags are removed before
    // entities are decoded, so a written "&lt;b&gt;" stays as visible "<b>".
    QString code = HtmlEntities::decode(withoutTags(QString(inner).replace(u"\r\n"_s, u"\n"_s)));
    while (code.startsWith(u'\n'))
        code.remove(0, 1);
    while (code.endsWith(u'\n') || code.endsWith(u' '))
        code.chop(1);
    // A fence longer than any run of backticks inside.
    qsizetype longest = 0, run = 0;
    // Tracks the longest run of backticks: in "a```b" the longest run is 3, so the fence is 4
    // backticks.
    for (QChar c : std::as_const(code)) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(std::max<qsizetype>(3, longest + 1), u'`');
    return fence + u'\n' + code + u'\n' + fence;
}

// Inline code between backticks, as many as its own need.
QString inlineCode(const QString &inner) {
    const QString code = HtmlEntities::decode(withoutTags(inner)).simplified();
    if (code.isEmpty())
        return {};
    // Two backticks when the code holds any. A space pads each side when the code starts or ends
    // with a backtick, so "`x" becomes "`` `x ``".
    const QString tick = code.contains(u'`') ? u"``"_s : u"`"_s;
    const QString pad = code.startsWith(u'`') || code.endsWith(u'`') ? u" "_s : QString();
    return tick + pad + code + pad + tick;
}

// A link as [text](address), the address made absolute against the page's; a link that leads
// nowhere useful (a script, an anchor of the page itself) keeps only its text.
QString linkOf(const QString &attributes, const QString &inner, const QUrl &page) {
    // Only one of the three groups (double-quoted, single-quoted or bare value) matches, so
    // joining all three gives the value.
    static const QRegularExpression href(u"\\bhref\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const QString text = HtmlEntities::decode(withoutTags(inner)).simplified();
    const QRegularExpressionMatch m = href.match(attributes);
    const QString raw = HtmlEntities::decode(m.captured(1) + m.captured(2) + m.captured(3)).trimmed();
    // A relative address takes the page's scheme and host, so "/a" on a page becomes that host's
    // "/a".
    const QUrl target = page.resolved(QUrl(raw));
    const bool web = target.scheme() == "http"_L1 || target.scheme() == "https"_L1 || target.scheme() == "mailto"_L1;
    // The anchor test looks at the raw value, so "#top" keeps only its text even though it
    // resolves to a full address. A javascript: link fails the scheme test.
    if (text.isEmpty() || raw.isEmpty() || raw.startsWith(u'#') || !web)
        return text;
    QString label = text;
    // Brackets in the label and parentheses in the address are escaped, so neither can close the
    // Markdown link early.
    label.replace(u'[', u"\\["_s).replace(u']', u"\\]"_s);
    QString address = target.toString(QUrl::FullyEncoded);
    address.replace(u'(', u"%28"_s).replace(u')', u"%29"_s);
    return u'[' + label + u"]("_s + address + u')';
}

QString bodyOf(QString html, const QUrl &page) {
    // Cleaning comes first so that only markers written by Kept can be restored later.
    html = Kept::cleaned(std::move(html));
    // The rules below are case-sensitive on purpose: a tag written in capitals only loses its
    // markup in the last step, its text stays.
    for (const char *tag : {"script", "style", "head", "nav", "footer", "aside", "noscript", "svg"}) {
        const QString name = QString::fromLatin1(tag);
        // The lazy match stops at the first closing tag of that name. A space replaces the element
        // so the words on either side do not join.
        html = replaceAll(html, u'<' + name + u"[\\s\\S]*?</"_s + name + u'>', u" "_s);
    }
    Kept kept;
    // Rebuilds html in one pass, putting the callback's result in place of each match; the
    // callback sees the match as it was before any change.
    const auto rewrite = [&html](const QRegularExpression &re,
                                 const std::function<QString(const QRegularExpressionMatch &)> &with) {
        QString out;
        qsizetype from = 0;
        for (auto it = re.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += QStringView(html).mid(from, m.capturedStart() - from);
            out += with(m);
            from = m.capturedEnd();
        }
        html = out + QStringView(html).mid(from);
    };
    // <pre> runs before <code>, so code inside a <pre> becomes part of the fenced block rather
    // than a separate piece. Links run last, so a link's text may already hold code markers.
    static const QRegularExpression pre(u"<pre\\b[^>]*>([\\s\\S]*?)</pre>"_s,
                                        QRegularExpression::CaseInsensitiveOption);
    rewrite(pre, [&](const QRegularExpressionMatch &m) -> QString {
        return u"\n\n"_s + kept.keep(fencedCode(m.captured(1))) + u"\n\n"_s;
    });
    static const QRegularExpression code(u"<code\\b[^>]*>([\\s\\S]*?)</code>"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    rewrite(code, [&](const QRegularExpressionMatch &m) -> QString { return kept.keep(inlineCode(m.captured(1))); });
    static const QRegularExpression link(u"<a\\b([^>]*)>([\\s\\S]*?)</a>"_s, QRegularExpression::CaseInsensitiveOption);
    rewrite(link, [&](const QRegularExpressionMatch &m) -> QString {
        return kept.keep(linkOf(m.captured(1), m.captured(2), page));
    });
    // A "#" that begins the page's own text is a character, not a heading of ours.
    html = replaceAll(html, u"(^|>|\\n)([ \\t]*)#"_s, u"\\1\\2\\#"_s);
    // Only h1–h3 become headings; h4–h6 just end a line when they close.
    html = replaceAll(html, u"<h1[^>]*>"_s, u"\n# "_s);
    html = replaceAll(html, u"<h2[^>]*>"_s, u"\n## "_s);
    html = replaceAll(html, u"<h3[^>]*>"_s, u"\n### "_s);
    html = replaceAll(html, u"<li[^>]*>"_s, u"\n- "_s);
    html = replaceAll(html, u"</(p|div|h[1-6]|li|br)[^>]*>"_s, u"\n"_s);
    // Every tag left over is removed here, capitalised ones included.
    html = replaceAll(html, u"<[^>]+>"_s, QString());
    // Entities are decoded only once the tags are gone, so a written "&lt;p&gt;" survives as text.
    // Pieces are restored after tidyLines, so code keeps its indentation and blank lines.
    return kept.restore(tidyLines(HtmlEntities::decode(html)));
}

// Codes not listed fall to the default: 503 gives "erreur du serveur" and 418 gives "requête
// refusée".
QString statusReason(int status) {
    switch (status) {
    case 401:
        return u"authentification requise"_s;
    case 403:
        return u"accès refusé"_s;
    case 404:
        return u"page introuvable"_s;
    case 410:
        return u"page supprimée"_s;
    case 429:
        return u"trop de requêtes"_s;
    default:
        return status >= 500 ? u"erreur du serveur"_s : u"requête refusée"_s;
    }
}

// --- Transcript ---------------------------------------------------------------------------------

QString jsonTranscript(const QByteArray &track) {
    // Input that is not JSON yields an empty document with no "events", so the result is empty;
    // transcriptOf reads that as its cue to try XML.
    const QJsonDocument doc = QJsonDocument::fromJson(track);
    const QJsonValue events = doc.object().value("events"_L1);
    if (!events.isArray())
        return {};
    // The pieces of one cue carry their own spaces; cues are separate phrases, one space apart
    // (and no more: simplified() folds the spaces both sides may carry).
    QString text;
    for (const QJsonValue &event : events.toArray()) {
        const QJsonValue segs = event.toObject().value("segs"_L1);
        if (!segs.isArray())
            continue;
        // The space is added even for a cue with no text; simplified() folds the extra spaces
        // later.
        text += u' ';
        for (const QJsonValue &seg : segs.toArray())
            if (const QJsonValue utf8 = seg.toObject().value("utf8"_L1); utf8.isString())
                text += utf8.toString();
    }
    return replaceEntities(text).simplified();
}

QString xmlTranscript(const QByteArray &track) {
    QStringList pieces;
    // Each cue's entities are decoded, and then the joined text is decoded again, so "&amp;#39;"
    // becomes "&#39;" and then "'".
    for (const QString &piece : matches(QString::fromUtf8(track), u"<text[^>]*>(.*?)</text>"_s))
        pieces << replaceEntities(piece).replace(u'\n', u' ');
    return replaceEntities(pieces.join(u' ')).simplified();
}

// --- Screenshot ---------------------------------------------------------------------------------

// The capture program: beside this executable, in the installed libexec folder, then in the build
// tree (tests).
QString captureProgram() {
    // The path is made canonical, so when the program is started through a symlink the search uses
    // the real install folder.
    const QString dir = QFileInfo(QFileInfo(u"/proc/self/exe"_s).canonicalFilePath()).absolutePath();
    const QString name = u"tobrix-webshot"_s;
    // Checked in order, and the first executable found is used; the two macros are string literals
    // that join with the text around them.
    const QStringList candidates{dir + u'/' + name, dir + u"/../" TOBRIX_HELPER_LIBEXECDIR "/"_s + name,
                                 u"" TOBRIX_MODULE_BUILD_DIR "/"_s + name};
    for (const QString &candidate : candidates)
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    throw ToolError::failed(u"Capture indisponible : le programme %1 est introuvable."_s.arg(name));
}

// Removes a scratch file when the capture ends, however it ends.
struct ScratchFile {
    QString path;
    ~ScratchFile() { QFile::remove(path); }
};

QByteArray capturePng(const QUrl &url, const RunContext &context) {
    // The scratch file is declared before the capture, so it is removed even when capturePage
    // throws.
    ScratchFile scratch{Paths::temporaryFile(u"png"_s)};
    capturePage(url, scratch.path, context);
    QFile file(scratch.path);
    QImageReader reader(&file, "png");
    // The reader checks the header and size without decoding the image, so an empty file or one
    // that is not a PNG fails here.
    if (!file.open(QIODevice::ReadOnly) || !reader.canRead() || reader.size().isEmpty())
        throw ToolError::failed(u"Rendu de la capture échoué."_s);
    // canRead() may have moved the file position, so the read starts again from the beginning.
    file.seek(0);
    return file.readAll();
}

QString screenshotPath(const QUrl &url) {
    const QString base = url.host().isEmpty() ? u"page"_s : url.host().replace(u'.', u'-');
    return Dest::claim(Paths::outputFolder(Paths::OutputKind::image).path + u'/' + base + u".png"_s, u"png"_s,
                       u"capture"_s);
}

// Writes into a file claimed for this run (Dest::claim): it exists, empty, and is nobody else's.
void writeFile(const QString &path, const QByteArray &data, const RunContext &context) {
    context.adopt(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush())
        return;
    // errno is read right after the failure, before remove() can change it, and the partial file
    // is removed so nothing half-written remains.
    const int err = errno;
    const QString why = file.errorString();
    file.remove();
    if (FileSystemError::isDiskFull(err))
        throw FileSystemError::writeFailed(path, err);
    throw FileSystemError(u"Écriture de %1 impossible : %2"_s.arg(QFileInfo(path).fileName(), why));
}

// --- Operations ---------------------------------------------------------------------------------

ToolResult urlToMarkdown(const ToolJob &job) {
    return ToolResult::ofText(fetchMarkdown(job.options.text(), job.context), u"Article converti en Markdown."_s, 60);
}

ToolResult screenshot(const ToolJob &job) {
    const QString text = job.options.text().trimmed();
    // StrictMode makes a malformed URL invalid instead of silently correcting it.
    const QUrl url(text, QUrl::StrictMode);
    if (!accepted(url))
        throw ToolError::badInput(badUrlMessage());
    const QByteArray png = capturePng(url, job.context);
    // Cancellation is checked before the output file is claimed, so a cancelled run leaves no file
    // behind.
    job.context.checkCancelled();
    const QString path = screenshotPath(url);
    writeFile(path, png, job.context);
    const QString shown = url.host().isEmpty() ? text : url.host();
    return ToolResult::ofFiles({path}, u"Capture de "_s + shown + u" enregistrée."_s, 60);
}

ToolResult youtubeTranscript(const ToolJob &job) {
    return ToolResult::ofText(youtubeTranscriptText(job.options.text(), job.context),
                              u"Transcription YouTube récupérée."_s, 300);
}

} // namespace

bool accepted(const QUrl &url) {
    // Only http and https pass; a URL without a scheme, such as a bare host name, is rejected.
    return url.isValid() && (url.scheme() == "http"_L1 || url.scheme() == "https"_L1);
}

QString replaceEntities(QString text) {
    return HtmlEntities::decode(text);
}

QStringList matches(const QString &text, const QString &pattern) {
    // Compiled on each call to ignore case and let "." span newlines. An invalid pattern gives an
    // empty list. Each entry is capture group 1, so every pattern must have one.
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    QStringList found;
    if (!re.isValid())
        return found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

QString markdownOf(const QString &html, const QUrl &url) {
    // The layout is "# title", a blank line, "> Source : address", a blank line, then the body.
    return u"# "_s + titleOf(html, url) + u"\n\n> Source : "_s + url.toString() + u"\n\n"_s + bodyOf(html, url);
}

QString fetchMarkdown(const QString &text, const RunContext &context, const Limits &limits) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!accepted(url))
        throw ToolError::badInput(badUrlMessage());
    const Http::Response response =
        get(url, {{"User-Agent", kArticleAgent.toByteArray()}}, limits.pageBytes, limits, context);
    // An error page is the server's, not the article: converting it would look like success.
    if (response.status >= 400)
        throw ToolError::failed(u"La page a répondu HTTP %1 (%2) : rien à convertir."_s.arg(response.status)
                                    .arg(statusReason(response.status)));
    const std::optional<QString> html = decodeUtf8(response.body);
    if (!html)
        throw ToolError::failed(u"Réponse illisible."_s);
    return markdownOf(*html, url);
}

QUrl captionAddress(const QString &page) {
    // Takes the baseUrl of the first caption track in the page's embedded JSON, up to the next
    // quote.
    const QStringList found = matches(page, uR"re("captionTracks":\[\{"baseUrl":"(.*?)")re"_s);
    if (found.isEmpty())
        return {};
    QString address = found.first();
    // The string is never parsed as JSON, so its escapes for "&" and "/" are undone by hand.
    address.replace(uR"(\u0026)"_s, u"&"_s).replace(uR"(\/)"_s, u"/"_s);
    // json3 is requested when no format is given; a format the page names is kept, and its text
    // may then be read by the XML path.
    if (!address.contains("&fmt="_L1))
        address += u"&fmt=json3"_s;
    // The address comes from the page: only a web address is ever fetched.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !accepted(url) || url.host().isEmpty())
        throw ToolError::failed(u"URL sous-titres invalide."_s);
    return url;
}

QString transcriptOf(const QByteArray &track) {
    const QString json = jsonTranscript(track);
    // The JSON reading comes first; if it gives nothing, the XML reading is tried, and if both
    // give nothing the result is empty.
    return json.isEmpty() ? xmlTranscript(track) : json;
}

QString youtubeTranscriptText(const QString &text, const RunContext &context, const Limits &limits) {
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    // "youtu" is searched for anywhere in the text, not only in the host; the scheme is checked by
    // accepted().
    if (!trimmed.contains("youtu"_L1) || !accepted(url))
        throw ToolError::badInput(u"Collez une URL YouTube."_s);
    const Http::Response page =
        get(url, {{"User-Agent", kVideoPageAgent.toByteArray()}, {"Accept-Language", "en-US,en;q=0.9"}},
            limits.pageBytes, limits, context);
    const std::optional<QString> html = decodeUtf8(page.body);
    if (!html)
        throw ToolError::failed(u"Page illisible."_s);
    const QUrl captions = captionAddress(*html);
    if (captions.isEmpty())
        throw ToolError::failed(u"Cette vidéo n'a pas de sous-titres (ni manuels ni automatiques)."_s);
    const Http::Response track =
        get(captions, {{"User-Agent", kCaptionAgent.toByteArray()}}, limits.captionBytes, limits, context);
    // A track that gives no text, whatever the response was, ends in the error below.
    const QString transcript = transcriptOf(track.body);
    if (transcript.isEmpty())
        throw ToolError::failed(u"Sous-titres récupérés vides (YouTube a peut-être changé son format ou restreint "
                                u"l'accès). Réessaie avec une autre vidéo."_s);
    return transcript;
}

void capturePage(const QUrl &url, const QString &pngPath, const RunContext &context, int timeoutMs, int maxMegabytes) {
    ChildProcess::Request request;
    request.program = captureProgram();
    // The order matches the program's usage: URL, OUTPUT, TIMEOUT_MS, MAX_MB. The URL is passed
    // fully encoded, so it reaches the program as plain ASCII.
    request.arguments = {url.toString(QUrl::FullyEncoded), pngPath, QString::number(timeoutMs),
                         QString::number(maxMegabytes)};
    QByteArray errors;
    // Chunks are added whole while the buffer is under 64 KiB, so it can end up one chunk past
    // that size.
    request.onStandardError = [&errors](const QByteArray &chunk) {
        if (errors.size() < 64 * 1024)
            errors += chunk;
    };
    // The program bounds the load itself; this bounds the program, should Chromium stall.
    const QDeadlineTimer deadline(timeoutMs + kCaptureGraceMs);
    // The deadline is the load time-out plus the grace period: a 20000 ms time-out gives 50 s in
    // all.
    request.isCancelled = [&context, &deadline] { return context.isCancelled() || deadline.hasExpired(); };
    int status = -1;
    try {
        status = ChildProcess::run(request);
    } catch (const ToolError &error) {
        // A cancellation the user did not ask for can only come from the deadline, so it is
        // reported as a time-out.
        if (error.kind() == ToolError::Kind::cancelled && !context.isCancelled())
            throw ToolError::failed(u"La page ne s'est pas chargée à temps."_s);
        throw;
    }
    if (status != 0) {
        // The program marks its French reason; anything else it printed is Chromium's.
        const QString mark = u"tobrix-webshot: "_s;
        // Only lines holding the mark are kept, and the text after the mark on the last one is
        // shown. The mark must match kReasonMark in the capture program.
        const QStringList lines = QString::fromUtf8(errors).split(u'\n', Qt::SkipEmptyParts).filter(mark);
        throw ToolError::failed(lines.isEmpty() ? u"Capture impossible."_s
                                                : lines.last().mid(lines.last().indexOf(mark) + mark.size()).trimmed());
    }
}

// Three tools. The screenshot sets no execution mode, so it takes the descriptor's default.
QList<ToolDescriptor> descriptors() {
    return {
        {.id = u"youtube-transcript"_s,
         .name = u"YouTube Transcript"_s,
         .category = ToolCategory::web,
         .summary = u"Extrait la transcription d'une vidéo."_s,
         .systemImage = u"captions.bubble"_s,
         .execution = ExecutionMode::cloud,
         .run = youtubeTranscript,
         .text = TextInput::required,
         .textLabel = u"URL YouTube"_s},
        {.id = u"url-markdown"_s,
         .name = u"URL To Markdown"_s,
         .category = ToolCategory::web,
         .summary = u"Convertit un article en Markdown."_s,
         .systemImage = u"doc.plaintext"_s,
         .execution = ExecutionMode::cloud,
         .run = urlToMarkdown,
         .text = TextInput::required,
         .textLabel = u"URL de l'article"_s},
        {.id = u"website-screenshot"_s,
         .name = u"Website Screenshot"_s,
         .category = ToolCategory::web,
         .summary = u"Capture d'une page web."_s,
         .systemImage = u"camera.viewfinder"_s,
         .run = screenshot,
         .text = TextInput::required,
         .textLabel = u"URL du site"_s},
    };
}

} // namespace WebTools
