/*
 * Tests the web tools against a local RemoteServer: HTML-to-Markdown conversion, YouTube caption
 * transcripts and off-screen page captures. The tools are driven directly through WebTools
 * functions or by tool id through ToolRunner. initTestCase isolates the user folders in a
 * temporary home and starts one server, and its routes stay in place for every later slot; several
 * tests add or replace routes of their own. Failures are compared as plain strings produced by
 * failureOf. Capture tests also count Chromium helper processes in /proc before and after each
 * run. The last two slots inspect and run the built binaries as separate processes.
 */
#include "core/toolregistry.h"
#include "platform/http.h"
#include "support/remoteserver.h"
#include "support/testsupport.h"
#include "support/webpages.h"
#include "tools/toolrunner.h"
#include "tools/webtools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

using namespace TestSupport;
namespace Pages = TestSupport::WebPages;

namespace {

// Messages several data rows expect; a tool's error text must equal them exactly, accented letters
// and the ellipsis included.
const QString kBadUrl = QStringLiteral("Entrez une URL valide (https://…).");
const QString kNotYoutube = QStringLiteral("Collez une URL YouTube.");
const QString kNoCaptions = QStringLiteral("Cette vidéo n'a pas de sous-titres (ni manuels ni automatiques).");
const QString kBadCaptionUrl = QStringLiteral("URL sous-titres invalide.");
const QString kEmptyCaptions = QStringLiteral("Sous-titres récupérés vides (YouTube a peut-être changé son format ou "
                                              "restreint l'accès). Réessaie avec une autre vidéo.");
const QString kNotLoaded = QStringLiteral("La page ne s'est pas chargée à temps.");

// Runs a registered tool with `text` as its only option and an empty first argument. Any exception
// reaches the caller, so tests that expect a failure wrap the call in failureOf.
ToolResult runTool(const QString &id, const QString &text, const RunContext &context = {}) {
    ToolOptions options;
    options.set(QStringLiteral("text"), text);
    return ToolRunner::run(*ToolRegistry::tool(id), {}, options, context);
}

// What a call ended with: the French text of a tool error, "transfer:<kind>" for a transfer
// failure, or "<no error>".
QString failureOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const Http::TransferError &e) {
        // Indexed by e.kind(), so the order of this table must follow the numbering of the
        // transfer kinds.
        static const char *kinds[] = {"network", "timeout", "tooLarge", "badUrl"};
        // The " without text" suffix makes a transfer error with an empty description fail the
        // comparison, so an expected "transfer:timeout" also checks that a description was set.
        return QStringLiteral("transfer:") + QLatin1String(kinds[e.kind()]) +
               (e.description().isEmpty() ? QStringLiteral(" without text") : QString());
    } catch (const TobrixError &e) {
        // Any other tool error yields its user-facing description. Exceptions of other types are
        // not caught here and end the test.
        return e.description();
    }
    return QStringLiteral("<no error>");
}

// A context that asks to stop once `ms` have passed.
RunContext cancelledAfter(int ms) {
    // Shared so that every copy of the returned context reads the same clock. It starts when the
    // context is built, not when the tool runs: cancelledAfter(300) answers true once more than
    // 300 ms have passed since this call.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return RunContext({}, [clock, ms] { return clock->elapsed() > ms; });
}

// The colour is packed as 0xRRGGBB. Each channel may differ by at most 8, and alpha is ignored. A
// pixel off by 9 in one channel fails.
bool near(QRgb pixel, unsigned colour) {
    return qAbs(qRed(pixel) - int(colour >> 16 & 0xff)) <= 8 && qAbs(qGreen(pixel) - int(colour >> 8 & 0xff)) <= 8 &&
           qAbs(qBlue(pixel) - int(colour & 0xff)) <= 8;
}

// Chromium processes alive now: a cancelled or timed-out capture must not leave any behind.
int chromiumProcesses() {
    int count = 0;
    // Every directory in /proc is tried; entries with no readable cmdline fail to open and are
    // skipped. Processes from other runs count too, which is why callers compare against a count
    // taken just before.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            // cmdline holds NUL-separated arguments. The first one is the program path, so
            // endsWith matches the helper whatever directory it was started from.
            const QByteArray program = cmdline.readAll().split('\0').value(0);
            if (program.endsWith("QtWebEngineProcess") || program.endsWith("tobrix-webshot"))
                ++count;
        }
    }
    return count;
}

} // namespace

// Slots run in declaration order on one instance, so the server and its routes are shared by all
// of them. The routes for /youtube/watch and /api/timedtext are set again by each test that needs
// them.
class TestWebTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Created only in initTestCase, after the user folders are isolated.
    std::unique_ptr<RemoteServer> m_server;

    // The server's base address followed by the path, for example base() + "/article".
    QString url(const QString &target) const { return m_server->base() + target; }

    // The Desktop folder inside the temporary home, where the screenshot tool's output is
    // expected.
    QString desktop() const { return m_home.path() + QStringLiteral("/Desktop"); }

    // Removes files only, so each screenshot test starts with no capture left over from an earlier
    // one.
    void clearDesktop() {
        QDir dir(desktop());
        for (const QString &name : dir.entryList(QDir::Files))
            dir.remove(name);
    }

    // The request received for `path`, the newest first.
    HttpRequest lastRequest(const QString &path) const {
        // The server's request log is walked from its end, so the most recent match wins. With no
        // match the result is a default HttpRequest, whose header lookups give empty values and
        // make the caller's comparison fail.
        const QList<HttpRequest> all = m_server->requests();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->path == path)
                return *it;
        return {};
    }

    // Serves `page` as a watch page and `track` as the captions it names.
    void serveVideo(const QByteArray &page, const QByteArray &track, int trackStatus = 200) {
        // The same two paths are used on every call, so each data row serves its own page and
        // track there.
        Pages::servePage(*m_server, QStringLiteral("/youtube/watch"), page);
        // The route captures the track and status by value, so it keeps serving them after
        // serveVideo returns.
        m_server->route("GET", QStringLiteral("/api/timedtext"), [track, trackStatus](const HttpRequest &) {
            HttpResponse response;
            response.status = trackStatus;
            response.body = track;
            response.contentType = "text/plain; charset=utf-8";
            return response;
        });
    }

    void serveNeverEnding(const QString &path) {
        // Headers and the start of a page, then one byte every 200 ms: it never ends in time.
        m_server->route("GET", path, [](const HttpRequest &) {
            HttpResponse response;
            // At one byte every 200 ms, the 100000 bytes would take 20000 s, far beyond any
            // time-out these tests use.
            response.body = QByteArray(100000, 'a');
            response.contentType = "text/html";
            response.trickleMs = 200;
            return response;
        });
    }

    void serveSilent(const QString &path) {
        // The connection is accepted and nothing ever comes back.
        m_server->route("GET", path, [](const HttpRequest &) {
            HttpResponse response;
            // A 600000 ms delay, ten minutes, outlasts every time-out and cancel used in this
            // file.
            response.delayMs = 600000;
            return response;
        });
    }

private Q_SLOTS:
    void initTestCase() {
        // The home must exist and be isolated before the server starts or any tool touches user
        // folders.
        QVERIFY(m_home.isValid());
        isolateUserFolders(m_home);
        m_server = std::make_unique<RemoteServer>();
        Pages::servePage(*m_server, QStringLiteral("/article"), Pages::article());
        // The 404 page has a real title and body, so a refusal can only come from its status.
        Pages::servePage(*m_server, QStringLiteral("/missing"), "<head><title>Introuvable</title></head><p>Pas ici</p>",
                         404);
        // The body holds single bytes above 0x7f with no continuation bytes, so it is not valid
        // UTF-8.
        Pages::servePage(*m_server, QStringLiteral("/latin1"), "<p>caf\xe9 cr\xe8me</p>");
        Pages::servePage(*m_server, QStringLiteral("/colours"), Pages::twoColourPage());
        // The same page as /colours, served with 404, to show that a capture does not refuse error
        // statuses.
        Pages::servePage(*m_server, QStringLiteral("/colours-gone"), Pages::twoColourPage(), 404);
        m_server->route("GET", QStringLiteral("/huge"), [](const HttpRequest &) {
            HttpResponse response;
            response.body = "<html><body>";
            response.contentType = "text/html";
            // Padded to 100 << 20 = 104857600 bytes, well beyond what a fetch is allowed to read.
            response.padToBytes = 100LL << 20;
            return response;
        });
        serveNeverEnding(QStringLiteral("/endless"));
        serveSilent(QStringLiteral("/silent"));
    }

    // The conversion rules on pages that exercise them, the title's fallbacks included.
    void markdownRules_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");

        QTest::newRow("every rule") << QString::fromUtf8(Pages::article()) << "https://exemple.fr/a?b=1"
                                    << QStringLiteral("# ") + QLatin1String(Pages::kArticleTitle) +
                                           QStringLiteral("\n\n> Source : https://exemple.fr/a?b=1\n\n") +
                                           Pages::articleBody();
        // With no title the heading falls back to the URL's host. CR LF and tabs fold into the
        // paragraph text, and the H2 and the paragraph join with no separator: "Un" + "deux".
        QTest::newRow("no title: the host, CR LF lines")
            << "<body><H2 id=x>Un</H2><p>deux</p>\r\n\t trois \t</body>"
            << "http://www.exemple.fr"
            << "# www.exemple.fr\n\n> Source : http://www.exemple.fr\n\nUndeux\n\ntrois";
        // "http:chemin" parses with a scheme but no host, so the heading falls back to "Article".
        QTest::newRow("no host: Article") << "<p>x</p>"
                                          << "http:chemin"
                                          << "# Article\n\n> Source : http:chemin\n\nx";
        // A title outside any head gives the heading and also stays in the body text, trimmed of
        // its spaces.
        QTest::newRow("title outside a head stays in the body") << "<TITLE> Grand </TITLE>x"
                                                                << "https://h"
                                                                << "# Grand\n\n> Source : https://h\n\nGrand x";
        // Every br form, and the closing p and pre tags, end a line. A closing b tag does not,
        // which gives "gh".
        QTest::newRow("breaks") << "a<br>b<br />c</br>d</br class=x>e</p>f</pre>g</b>h"
                                << "https://h"
                                << "# h\n\n> Source : https://h\n\nabc\nd\ne\nf\ngh";
        // Code keeps its lines and its "#", which would otherwise read as headings.
        QTest::newRow("code block")
            << "<p>Exemple :</p><pre class=c><code>#include &lt;stdio.h&gt;\n"
               "int main() {\n    return 0; // `ok`\n}\n</code></pre><p>Fin</p>"
            << "https://h"
            << "# h\n\n> Source : https://h\n\nExemple :\n\n```\n#include <stdio.h>\nint main() "
               "{\n    return 0; // `ok`\n}\n```\n\nFin";
        // The &nbsp; inside inline code becomes a plain space. A paragraph starting with "#" gets
        // a backslash so it is not read as a heading.
        QTest::newRow("inline code and a leading #")
            << "<p>Tapez <code>ls&nbsp;-l</code> puis</p><p>#1 du classement</p>"
            << "https://h"
            << "# h\n\n> Source : https://h\n\nTapez `ls -l` puis\n\\#1 du classement";
        // Links resolve against the page URL, and &amp; in the href is decoded. Fragment-only and
        // javascript: links keep only their text. Brackets in the link text are escaped, and the
        // parentheses of "p(1)" become %28 and %29.
        QTest::newRow("links") << "<p>Voir <a class=x href=\"/doc?a=1&amp;b=2\">la <b>doc</b></a>, <a "
                                  "href='https://autre.fr/x'>ici</a>, <A HREF=\"#haut\">haut</A>, <a "
                                  "href=\"javascript:void(0)\">rien</a> et <a href=\"p(1)\">[1]</a>.</p>"
                               << "https://exemple.fr/blog/post"
                               << "# exemple.fr\n\n> Source : https://exemple.fr/blog/post\n\nVoir "
                                  "[la doc](https://exemple.fr/doc?a=1&b=2), [ici](https://autre.fr/x), haut, rien et "
                                  "[\\[1\\]](https://exemple.fr/blog/p%281%29).";
        // Decimal and hex numeric entities decode. &#0; and the lone surrogate &#xD800; each
        // become U+FFFD. An unknown entity stays as written, and &amp;lt; is decoded once, to the
        // literal "&lt;".
        QTest::newRow("every entity") << "<p>&#64;moi &#x40;toi &eacute;t&eacute; &hellip; &euro;&#0;&#xD800; &bogus; "
                                         "&amp;lt;</p>"
                                      << "https://h"
                                      << "# h\n\n> Source : https://h\n\n@moi @toi été … €\uFFFD\uFFFD &bogus; &lt;";
    }
    void markdownRules() {
        QFETCH(QString, html);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // The URL serves both the title fallback and the resolution of relative links.
        QCOMPARE(WebTools::markdownOf(html, QUrl(url)), expected);
    }

    void matchesAndEntities() {
        // Matching ignores case, lets "." cross line ends, and returns the first capture group of
        // each match in order.
        QCOMPARE(WebTools::matches(QStringLiteral("<B>un</b>\n<b x>d\neux</B>"), QStringLiteral("<b[^>]*>(.*?)</b>")),
                 QStringList({QStringLiteral("un"), QStringLiteral("d\neux")}));
        // An invalid pattern yields an empty list rather than an error.
        QCOMPARE(WebTools::matches(QStringLiteral("abc"), QStringLiteral("(unclosed")), QStringList());
        // Here &nbsp; becomes U+00A0, not a plain space as in the Markdown output.
        QCOMPARE(
            WebTools::replaceEntities(QStringLiteral("&laquo;A&raquo;&nbsp;&amp;&#39;&quot;&egrave;&agrave;&unknown;")),
            QStringLiteral("«A»\u00a0&'\"èà&unknown;"));
    }

    // Fetched from a server: the headers sent; an error page is refused.
    void urlMarkdownFromServer() {
        // Surrounding spaces and the trailing newline must be trimmed before the address is
        // checked.
        const ToolResult result =
            runTool(QStringLiteral("url-markdown"), QStringLiteral("  ") + url("/article") + "\n");
        QCOMPARE(*result.text, QStringLiteral("# ") + QLatin1String(Pages::kArticleTitle) +
                                   QStringLiteral("\n\n> Source : ") + url("/article") + QStringLiteral("\n\n") +
                                   Pages::articleBody());
        QCOMPARE(result.summary, QStringLiteral("Article converti en Markdown."));
        // The Markdown tool returns text only: it credits 60 seconds and lists no output files.
        QCOMPARE(result.secondsSaved, 60.0);
        QVERIFY(result.outputs.isEmpty());
        // The header is read from the request the server actually received.
        QCOMPARE(lastRequest("/article").headers.value("user-agent"),
                 QByteArray("Mozilla/5.0 (X11; Linux x86_64) Tobrix"));

        // An error page is not the article.
        QCOMPARE(failureOf([&] { WebTools::fetchMarkdown(url("/missing"), {}); }),
                 QStringLiteral("La page a répondu HTTP 404 (page introuvable) : rien à convertir."));
    }

    // Addresses every tool refuses before anything is fetched or written.
    void refusedAddresses_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Both URL tools share the same validation. A missing scheme, a scheme other than http or
        // https, or a space in the host all give kBadUrl.
        for (const char *id : {"url-markdown", "website-screenshot"}) {
            for (const char *text : {"exemple.fr", "www.exemple.fr/page", "javascript:alert(1)", "file:///etc/passwd",
                                     "ftp://exemple.fr/a", "http://exa mple.fr", "httpx://127.0.0.1:1/a"})
                QTest::addRow("%s %s", id, text) << id << text << kBadUrl;
        }
        // The transcript tool answers every address it cannot use as a video link with its own
        // message.
        QTest::newRow("not a video link") << "youtube-transcript"
                                          << "https://vimeo.com/42" << kNotYoutube;
        QTest::newRow("video link on another scheme") << "youtube-transcript"
                                                      << "httpx://youtube.com/watch?v=a" << kNotYoutube;
        QTest::newRow("video link that does not parse") << "youtube-transcript"
                                                        << "https://youtube.com/watch?v=%zz" << kNotYoutube;
    }
    void refusedAddresses() {
        QFETCH(QString, id);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The log is cleared first so the check below sees only this row's requests.
        m_server->clearRequests();
        QCOMPARE(failureOf([&] { runTool(id, text); }), expected);
        // A refused address must reach neither the network nor the Desktop.
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(QDir(desktop()).isEmpty());
    }

    // Pages that cannot be converted: each ends with its own French message, quickly.
    void badPages_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not UTF-8") << "/latin1"
                                   << "Réponse illisible.";
        QTest::newRow("100 MB page") << "/huge"
                                     << "transfer:tooLarge";
        QTest::newRow("never ends") << "/endless"
                                    << "transfer:timeout";
        QTest::newRow("never answers") << "/silent"
                                       << "transfer:timeout";
        QTest::newRow("nobody listens") << "http://127.0.0.1:1/"
                                        << "transfer:network";
    }
    void badPages() {
        QFETCH(QString, target);
        QFETCH(QString, expected);
        WebTools::Limits limits;
        // A 2000 ms limit. The 20000 ms bound below leaves ten times that for slow machines.
        limits.timeoutMs = 2000;
        // Paths are served locally; the "nobody listens" row gives its own full address.
        const QString address = target.startsWith(u'/') ? url(target) : target;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf([&] { WebTools::fetchMarkdown(address, {}, limits); }), expected);
        // On failure the message shows the elapsed milliseconds.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    void cancelStopsFetch() {
        QElapsedTimer clock;
        clock.start();
        // The cancel fires 300 ms after the context is built, while the page is still trickling.
        // The cancelled description is expected, not a transfer time-out.
        QCOMPARE(failureOf([&] { runTool(QStringLiteral("url-markdown"), url("/endless"), cancelledAfter(300)); }),
                 ToolError::cancelled().description());
        QVERIFY(clock.elapsed() < 10000);
    }

    // The transcript from the caption track the watch page names, in both forms.
    void transcript_data() {
        QTest::addColumn<QString>("captionTarget");
        QTest::addColumn<QByteArray>("track");
        QTest::addColumn<QString>("expectedQuery");
        // Both tracks are requested with fmt=json3 appended when the target names no format,
        // whatever form the server sends back. The "format kept" row shows an existing fmt left in
        // place and the order of the parameters kept.
        QTest::newRow("json3") << "/api/timedtext?v=abc&lang=fr" << Pages::captionJson3() << "v=abc&lang=fr&fmt=json3";
        QTest::newRow("xml") << "/api/timedtext?v=abc&lang=fr" << Pages::captionXml() << "v=abc&lang=fr&fmt=json3";
        QTest::newRow("format kept") << "/api/timedtext?v=abc&fmt=srv1&lang=fr" << Pages::captionXml()
                                     << "v=abc&fmt=srv1&lang=fr";
    }
    void transcript() {
        QFETCH(QString, captionTarget);
        QFETCH(QByteArray, track);
        QFETCH(QString, expectedQuery);
        // The watch page names the caption target on this server, so both requests can be
        // inspected afterwards.
        serveVideo(Pages::watchPage(*m_server, captionTarget), track);
        const ToolResult result = runTool(QStringLiteral("youtube-transcript"), url("/youtube/watch?v=abc") + "\n");
        QCOMPARE(*result.text, Pages::captionText());
        QCOMPARE(result.summary, QStringLiteral("Transcription YouTube récupérée."));
        QCOMPARE(result.secondsSaved, 300.0);

        const HttpRequest page = lastRequest("/youtube/watch");
        // The watch page and the caption track go out with different user agents, and only the
        // page request is checked for its language header.
        QCOMPARE(page.headers.value("user-agent"),
                 QByteArray("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
                            "Safari/605.1.15"));
        QCOMPARE(page.headers.value("accept-language"), QByteArray("en-US,en;q=0.9"));
        const HttpRequest captions = lastRequest("/api/timedtext");
        QCOMPARE(captions.query, expectedQuery);
        QCOMPARE(captions.headers.value("user-agent"),
                 QByteArray("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"));
    }

    // Cues are phrases of their own: one space between them, never none, never two.
    void transcriptJoinsCues_data() {
        QTest::addColumn<QByteArray>("track");
        // Segments of one event are joined, and inner whitespace and line ends collapse. An event
        // holding only a newline adds nothing, so no double space appears.
        QTest::newRow("json3") << QByteArray(
            R"({"events":[{"segs":[{"utf8":"Bonjour à tous"}]},{"segs":[{"utf8":"et bienvenue"}]},)"
            R"({"segs":[{"utf8":" ici  "},{"utf8":"même\n"}]},{"segs":[{"utf8":"\n"}]},)"
            R"({"segs":[{"utf8":"ensemble."}]}]})");
        QTest::newRow("xml") << QByteArray("<transcript><text start=\"0\">Bonjour à tous</text><text start=\"1\">et "
                                           "bienvenue</text><text start=\"2\"> ici \n même </text><text "
                                           "start=\"3\"></text><text start=\"4\">ensemble.</text></transcript>");
    }
    // transcriptOf reads the track bytes directly, with no server involved.
    void transcriptJoinsCues() {
        QFETCH(QByteArray, track);
        QCOMPARE(WebTools::transcriptOf(track), QStringLiteral("Bonjour à tous et bienvenue ici même ensemble."));
    }

    void transcriptFailures_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("track");
        QTest::addColumn<int>("trackStatus");
        QTest::addColumn<QString>("expected");
        const QByteArray escapedTarget = "\\/api\\/timedtext?v=abc\\u0026lang=fr";
        QTest::newRow("no caption track")
            << QByteArray("<html>\"captions\":{}</html>") << QByteArray() << 200 << kNoCaptions;
        // The 0xff byte makes the watch page invalid UTF-8 before any caption address is used.
        QTest::newRow("page not UTF-8") << QByteArray("\"captionTracks\":[{\"baseUrl\":\"\xff\"") << QByteArray() << 200
                                        << "Page illisible.";
        // The escaped address opens an IPv6 bracket that never closes, so it does not parse.
        QTest::newRow("caption address does not parse")
            << Pages::watchPageWithBaseUrl("http:\\/\\/[::1\\/x") << QByteArray() << 200 << kBadCaptionUrl;
        QTest::newRow("caption address not on the web")
            << Pages::watchPageWithBaseUrl("file:\\/\\/\\/etc\\/passwd?") << QByteArray() << 200 << kBadCaptionUrl;
        QTest::newRow("caption address relative")
            << Pages::watchPageWithBaseUrl(escapedTarget) << QByteArray() << 200 << kBadCaptionUrl;
        // An empty page column stands for the standard watch page, built at the top of
        // transcriptFailures.
        QTest::newRow("no events") << QByteArray() << QByteArray("{\"events\":[{\"segs\":[{\"utf8\":\" \\n \"}]}]}")
                                   << 200 << kEmptyCaptions;
        QTest::newRow("neither JSON nor XML") << QByteArray()
                                              << QByteArray("<html>Vid\xc3\xa9o priv\xc3\xa9"
                                                            "e</html>")
                                              << 200 << kEmptyCaptions;
        // A 403 on the track ends with the empty-captions message, not an HTTP error.
        QTest::newRow("track refused") << QByteArray() << QByteArray() << 403 << kEmptyCaptions;
    }
    void transcriptFailures() {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, track);
        QFETCH(int, trackStatus);
        QFETCH(QString, expected);
        // Built here because it needs the running server's address.
        if (page.isEmpty())
            page = Pages::watchPage(*m_server, QStringLiteral("/api/timedtext?v=abc&lang=fr"));
        serveVideo(page, track, trackStatus);
        QCOMPARE(failureOf([&] { runTool(QStringLiteral("youtube-transcript"), url("/youtube/watch?v=abc")); }),
                 expected);
    }

    void transcriptBoundedInSize() {
        // Replaces the caption route for the later slots. The body opens valid JSON and is padded
        // to 104857600 bytes, so the size bound must stop the download first.
        m_server->route("GET", QStringLiteral("/api/timedtext"), [](const HttpRequest &) {
            HttpResponse response;
            response.body = "{\"events\":[";
            response.padToBytes = 100LL << 20;
            return response;
        });
        Pages::servePage(*m_server, QStringLiteral("/youtube/watch"),
                         Pages::watchPage(*m_server, QStringLiteral("/api/timedtext?v=abc")));
        // Called directly so the TransferError reaches failureOf unwrapped.
        QCOMPARE(failureOf([&] { WebTools::youtubeTranscriptText(url("/youtube/watch?v=abc"), {}); }),
                 QStringLiteral("transfer:tooLarge"));
    }

    // The page drawn off screen: the view's size, and the page's own colours where they belong.
    // A server's error page is shown like any other.
    void capturePicture_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("page") << "/colours";
        QTest::newRow("error status") << "/colours-gone";
    }
    void capturePicture() {
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("page.png"));
        // Writes a PNG to the given path; the empty context never cancels it.
        WebTools::capturePage(QUrl(url(target)), png, {});
        const QImage image(png, "PNG");
        // The image has the view's size, 1280 x 900, not the size of the page content.
        QCOMPARE(image.size(), QSize(1280, 900));
        // Points across the full width, from x 10 to 1270, are sampled in the upper part, then in
        // the lower part below. On failure the pixel is shown in hex.
        for (const QPoint &p : {QPoint(10, 10), QPoint(640, 220), QPoint(1270, 440)})
            QVERIFY2(near(image.pixel(p), Pages::kTopColour), qPrintable(QString::number(image.pixel(p), 16)));
        for (const QPoint &p : {QPoint(10, 460), QPoint(640, 680), QPoint(1270, 890)})
            QVERIFY2(near(image.pixel(p), Pages::kBottomColour), qPrintable(QString::number(image.pixel(p), 16)));
    }

    // Through the tool: the file on the Desktop, named after the host.
    void screenshotOnDesktop() {
        clearDesktop();
        const ToolResult result = runTool(QStringLiteral("website-screenshot"), url("/colours"));
        // The host's dots become dashes in the file name, while the summary keeps the address as
        // written.
        const QString expected = desktop() + QStringLiteral("/127-0-0-1 capture.png");
        QCOMPARE(result.outputs, QList<QUrl>{QUrl::fromLocalFile(expected)});
        QCOMPARE(result.summary, QStringLiteral("Capture de 127.0.0.1 enregistrée."));
        QCOMPARE(result.secondsSaved, 60.0);
        // The screenshot tool returns a file and no text.
        QVERIFY(!result.text);
        QCOMPARE(QImage(expected).size(), QSize(1280, 900));
        // Exactly one file: the capture, with nothing beside it.
        QCOMPARE(QDir(desktop()).entryList(QDir::Files), QStringList{QStringLiteral("127-0-0-1 capture.png")});
    }

    // A page that never loads ends at the time-out, and a cancel ends the capture at once; neither
    // writes anything nor leaves Chromium running.
    void screenshotBounded_data() {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("cancelAfterMs");
        QTest::addColumn<QString>("expected");
        // The time-out row never cancels (-1). The cancel row has a time-out long enough that only
        // the cancel can end it.
        QTest::newRow("time-out") << 3000 << -1 << kNotLoaded;
        QTest::newRow("cancel") << 60000 << 2000 << ToolError::cancelled().description();
    }
    void screenshotUnreachable() {
        clearDesktop();
        // A port that was free a moment ago: nobody answers there.
        quint16 port = 0;
        {
            QTcpServer probe;
            // The probe's port is freed when the block ends, so nothing is listening on it when
            // the tool connects.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        const QString failure = failureOf([&] { runTool(QStringLiteral("website-screenshot"), address); });
        // Only the prefix is fixed; the rest of the message is the loader's own reason.
        QVERIFY2(failure.startsWith(QStringLiteral("Chargement de la page impossible : ")), qPrintable(failure));
        QVERIFY(QDir(desktop()).isEmpty());
    }

    void screenshotBounded() {
        QFETCH(int, timeoutMs);
        QFETCH(int, cancelAfterMs);
        QFETCH(QString, expected);
        clearDesktop();
        const int before = chromiumProcesses();
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("page.png"));
        // The time-out row uses a default context; the cancel row one that asks to stop after
        // cancelAfterMs.
        const RunContext context = cancelAfterMs < 0 ? RunContext() : cancelledAfter(cancelAfterMs);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf([&] { WebTools::capturePage(QUrl(url("/silent")), png, context, timeoutMs); }), expected);
        // The bound is the earlier of the two endings plus 10 s. The time-out row allows 3000 +
        // 10000 = 13000 ms; the cancel row allows qMin(60000, 2000) + 10000 = 12000 ms.
        QVERIFY2(clock.elapsed() < qMin(timeoutMs, cancelAfterMs < 0 ? timeoutMs : cancelAfterMs) + 10000,
                 qPrintable(QString::number(clock.elapsed())));
        // A failed capture must not leave a partial PNG behind.
        QVERIFY(!QFile::exists(png));
        // Polls for up to 10 s, since helper processes may take a moment to exit after the call
        // returns.
        QTRY_COMPARE_WITH_TIMEOUT(chromiumProcesses(), before, 10000);
    }

    // A script that allocates without end: the capture stops at the memory bound, says why, and
    // leaves no Chromium process behind.
    void screenshotOfAPageTooHeavy() {
        // The script keeps every array it creates, so the page's memory only grows.
        Pages::servePage(*m_server, QStringLiteral("/greedy"),
                         "<html><body><script>const kept = [];"
                         "for (;;) kept.push(new Array(1 << 20).fill(1.5));</script></body></html>");
        const int before = chromiumProcesses();
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("page.png"));
        QElapsedTimer clock;
        clock.start();
        // The fifth argument is the memory bound. Finishing under the 40000 ms time-out shows the
        // bound, not the timer, ended the capture.
        QCOMPARE(failureOf([&] { WebTools::capturePage(QUrl(url("/greedy")), png, {}, 40000, 700); }),
                 QStringLiteral("Page trop lourde pour être capturée."));
        QVERIFY2(clock.elapsed() < 40000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!QFile::exists(png));
        QTRY_COMPARE_WITH_TIMEOUT(chromiumProcesses(), before, 10000);
    }

    // Chromium loads only in the capture program: the command line and the window never link it.
    void webEngineOnlyInTheCaptureProgram() {
        // TOBRIX_BINARY is the path of the built command; the other programs are looked for beside
        // it.
        const QString dir = QFileInfo(QStringLiteral(TOBRIX_BINARY)).absolutePath();
        for (const char *program : {"tobrix", "tobrix-window", "tobrix-webshot"}) {
            QProcess ldd;
            ldd.start(QStringLiteral("ldd"), {dir + u'/' + QLatin1String(program)});
            QVERIFY(ldd.waitForFinished(10000));
            const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
            QVERIFY(libraries.contains(QStringLiteral("libQt6Core")));
            // The WebEngine library must appear in ldd output for the capture program and for no
            // other; Qt Core must be in all three.
            QCOMPARE(libraries.contains(QStringLiteral("libQt6WebEngine")), qstrcmp(program, "tobrix-webshot") == 0);
        }
    }

    // `tobrix run` with no display at all: the page text and the capture both work.
    void commandLineWithoutDisplay() {
        clearDesktop();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables no display is reachable, so both tools must run headless.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        const auto run = [&env](const QStringList &args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(TOBRIX_BINARY), args);
            // Each run may take up to 120 s; the exit code and both outputs are read afterwards.
            p.waitForFinished(120000);
            return std::tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                              QString::fromUtf8(p.readAllStandardError()));
        };
        auto [code, out, err] =
            run({QStringLiteral("run"), QStringLiteral("url-markdown"), QStringLiteral("--text"), url("/article")});
        QCOMPARE(code, 0);
        // The source line must be followed by the article's first body heading, as in the
        // in-process test.
        QVERIFY2(
            out.contains(QStringLiteral("\n\n> Source : ") + url("/article") + QStringLiteral("\n\n# Premier titre")),
            qPrintable(out + err));

        std::tie(code, out, err) = run(
            {QStringLiteral("run"), QStringLiteral("website-screenshot"), QStringLiteral("--text"), url("/colours")});
        QVERIFY2(code == 0, qPrintable(err));
        // The capture lands on the same Desktop under the same name as in screenshotOnDesktop.
        QCOMPARE(QImage(desktop() + QStringLiteral("/127-0-0-1 capture.png")).size(), QSize(1280, 900));

        std::tie(code, out, err) = run({QStringLiteral("run"), QStringLiteral("website-screenshot"),
                                        QStringLiteral("--text"), QStringLiteral("javascript:alert(1)")});
        // A refused address gives a non-zero exit code, with the message on standard error.
        QVERIFY(code != 0);
        QVERIFY2(err.contains(kBadUrl), qPrintable(err));
    }
};

// The test builds no GUI application object; captures run in the separate capture program.
QTEST_GUILESS_MAIN(TestWebTools)
#include "tst_webtools.moc"
