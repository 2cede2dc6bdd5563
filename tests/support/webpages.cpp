/*
 * Fixed HTML pages and caption tracks for the web-tool tests, each paired with the exact text the
 * code under test must produce, plus a helper that registers a page as an HTML route on the
 * loopback server.
 */
#include "webpages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace TestSupport::WebPages {

// Content inside style, script, nav, aside, footer, noscript and svg sits beside content that is
// kept. The upper-case SCRIPT and H1 at the end come out as the plain text "visible()Capitales",
// neither removed nor turned into a heading.
QByteArray article() {
    return "<!DOCTYPE html>\n<html>\n"
           "<head><title>\n  Le titre &amp; l'article  </title><style>p { color: red; }</style></head>\n"
           "<body>\n"
           "<nav><a href=\"/\">Accueil</a></nav>\n"
           "<script>var hidden = '<p>never</p>';</script>\n"
           "<h1 class=\"big\">Premier titre</h1>\n"
           "<p>Un paragraphe avec <b>du gras</b>,<br>une rupture ouverte et <br/>une autre.</p>\n"
           "\n\n\n"
           "<div>   Texte  indent\xc3\xa9   </div>\n"
           "<h2>Deuxi&egrave;me</h2><ul><li>un</li><li class=\"x\">deux &laquo;cit&eacute;&raquo;</li></ul>\n"
           "<h3>Trois</h3><p>&lt;code&gt; &quot;dit&quot; l&rsquo;auteur&nbsp;ici, l&#39;ami &agrave; "
           "c&ocirc;t&eacute;</p>\n"
           "<SCRIPT>visible()</SCRIPT><H1>Capitales</H1>\n"
           "<aside>pub</aside><footer>pied</footer><noscript>sans js</noscript><svg><text>dessin</text></svg>\n"
           "</body></html>\n";
}

// Neither <br> adds a break ("du gras,une"). The div loses its outer spaces but keeps the inner
// double space, the three empty lines collapse, and &nbsp; becomes U+00A0.
QString articleBody() {
    return QStringLiteral("# Premier titre\n"
                          "\n"
                          "Un paragraphe avec du gras,une rupture ouverte et une autre.\n"
                          "\n"
                          "Texte  indenté\n"
                          "\n"
                          "## Deuxième\n"
                          "\n"
                          "- un\n"
                          "\n"
                          "- deux «cité»\n"
                          "\n"
                          "### Trois\n"
                          "<code> \"dit\" l’auteur\u00a0ici, l'ami à côté\n"
                          "\n"
                          "visible()Capitales");
}

QByteArray watchPage(const RemoteServer &server, const QString &captionTarget) {
    QByteArray escaped = (server.base() + captionTarget).toUtf8();
    escaped.replace("/", "\\/").replace("&", "\\u0026");
    return watchPageWithBaseUrl(escaped);
}

QByteArray watchPageWithBaseUrl(const QByteArray &baseUrl) {
    // baseUrl is pasted unchanged into a JavaScript string. The second track, in English, points
    // at a .invalid host, which never resolves.
    return "<!DOCTYPE html><html><head><title>Vid\xc3\xa9o</title></head><body><script>"
           "var ytInitialPlayerResponse = {\"playabilityStatus\":{\"status\":\"OK\"},\"captions\":"
           "{\"playerCaptionsTracklistRenderer\":{\"captionTracks\":[{\"baseUrl\":\"" +
           baseUrl +
           "\",\"name\":{\"simpleText\":\"Fran\xc3\xa7"
           "ais\"},\"vssId\":\".fr\",\"languageCode\":\"fr\"},"
           "{\"baseUrl\":\"https:\\/\\/elsewhere.invalid\\/second\",\"languageCode\":\"en\"}]}}};"
           "</script></body></html>";
}

QByteArray captionJson3() {
    // The 1200 ms event has no segs, and the 1500 ms event opens with a segment that has no utf8,
    // so neither adds text. Entities stay encoded here, while captionText expects them decoded.
    const QJsonArray events{
        QJsonObject{{"tStartMs", 0},
                    {"segs", QJsonArray{QJsonObject{{"utf8", "Bonjour"}}, QJsonObject{{"utf8", " à"}},
                                        QJsonObject{{"utf8", " tous,\n"}}}}},
        QJsonObject{{"tStartMs", 1200}, {"aAppend", 1}}, // a window event without text
        QJsonObject{{"tStartMs", 1500},
                    {"segs", QJsonArray{QJsonObject{{"acAsrConf", 0}}, QJsonObject{{"utf8", "l&#39;&eacute;quipe"}}}}},
        QJsonObject{{"tStartMs", 3000}, {"segs", QJsonArray{QJsonObject{{"utf8", " vous &amp; moi.\n"}}}}},
    };
    return QJsonDocument(QJsonObject{{"wireMagic", "pb3"}, {"events", events}}).toJson(QJsonDocument::Compact);
}

QByteArray captionXml() {
    // Entities are escaped twice (&amp;#39;): XML parsing yields &#39;, which captionText expects
    // decoded once more. The starts 0, 1.5 and 3 s match the json3 events.
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><transcript>"
           "<text start=\"0\" dur=\"1.5\">Bonjour \xc3\xa0 tous,</text>\n"
           "<text start=\"1.5\" dur=\"1.5\">l&amp;#39;&amp;eacute;quipe</text>"
           "<TEXT start=\"3\" dur=\"2\">vous &amp;amp;\nmoi.</TEXT>"
           "</transcript>";
}

QString captionText() {
    return QStringLiteral("Bonjour à tous, l'équipe vous & moi.");
}

QByteArray twoColourPage() {
    // Two 450 px bands stack to 900 px with margins removed and scrolling hidden, so the top half
    // shows kTopColour and the bottom half kBottomColour.
    return "<!DOCTYPE html><html><head><style>"
           "html, body { margin: 0; padding: 0; overflow: hidden; }"
           "div { width: 100%; height: 450px; }"
           "</style></head><body>"
           "<div style=\"background: #e03020\"></div><div style=\"background: #2040c0\"></div>"
           "</body></html>";
}

void servePage(RemoteServer &server, const QString &path, const QByteArray &body, int status) {
    // body and status are captured by value because the handler runs later, on the server's
    // thread.
    server.route("GET", path, [body, status](const HttpRequest &) {
        HttpResponse response;
        response.status = status;
        response.body = body;
        response.contentType = "text/html; charset=utf-8";
        return response;
    });
}

} // namespace TestSupport::WebPages
