#pragma once

#include "remoteserver.h"

#include <QByteArray>
#include <QString>

// Pages and caption tracks served on the loopback server for the web tools and the AI summaries
// that read through them: an article, a video watch page naming its caption track, and the track
// in its JSON and XML forms.
namespace TestSupport::WebPages {

// An article that exercises every Markdown rule (blocks removed, headings, list items, closing
// tags as line breaks, upper-case tags, an opening <br>, entities, runs of empty lines), and the
// Markdown it gives, without its title and source lines.
QByteArray article();
QString articleBody();
// The title as the page writes it: entities are not replaced in titles.
inline constexpr char kArticleTitle[] = "Le titre & l'article";

// A video watch page as the video site sends it: the caption address inside the player's JSON,
// with its "\u0026" and "\/" escapes. `captionTarget` is the track's path and query on `server`.
QByteArray watchPage(const RemoteServer &server, const QString &captionTarget);
// A watch page whose first caption track has `baseUrl` exactly as given (already escaped).
QByteArray watchPageWithBaseUrl(const QByteArray &baseUrl);

// The same three cues as json3 events and as XML <text> elements, and their transcript.
QByteArray captionJson3();
QByteArray captionXml();
QString captionText();

// A page painted in two known colours, top and bottom halves of a 1280 × 900 view.
QByteArray twoColourPage();
inline constexpr unsigned kTopColour = 0xe03020;
inline constexpr unsigned kBottomColour = 0x2040c0;

// Serves `body` as HTML at GET `path` on `server`.
void servePage(RemoteServer &server, const QString &path, const QByteArray &body, int status = 200);

} // namespace TestSupport::WebPages
