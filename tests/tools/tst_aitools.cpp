/*
 * Tests the AI text tools from end to end against a fake provider server. Each test builds its
 * input as typed text, clipboard contents, or PDF, Word and text files written into a fresh
 * temporary folder. It runs a tool through ToolRunner, the window's AppModel or the command-line
 * binary. It then checks which system prompt and user text reached the provider, and what text,
 * summary, saved time and written files came back. init resets the stored defaults, the fake
 * provider and the folder before every test, so no test sees another's settings, answers or files;
 * errorOf turns a thrown TobrixError into its description so failures compare as plain strings.
 */
#include "app/appmodel.h"
#include "app/toolsession.h"
#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "platform/defaults.h"
#include "services/aiconfig.h"
#include "services/keychain.h"
#include "support/aiproviders.h"
#include "support/testsupport.h"
#include "support/webpages.h"
#include "tools/aitools.h"
#include "tools/toolrunner.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

using namespace Qt::Literals::StringLiterals;
using TestSupport::AIProviders;
using TestSupport::HttpRequest;
using TestSupport::HttpResponse;

namespace {

// Writes a real text layer, one drawn string per entry, so text extraction has something to find.
// At a resolution of 72, line l sits at x = 72 and y = 100 + 30·l: the first line at 100, the
// third at 160.
QString textPdf(const QString &path, const QStringList &lines) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    painter.setFont(QFont(u"DejaVu Sans"_s, 14));
    for (qsizetype l = 0; l < lines.size(); ++l)
        painter.drawText(QPointF(72, 100 + 30 * l), lines[l]);
    painter.end();
    return path;
}

// A page photographed: a picture, no text layer.
QString scannedPdf(const QString &path) {
    // The page is only a raster: a white 400×560 image with one black bar. No text is ever drawn,
    // so extraction returns nothing and the input rules answer with the message pointing to OCR.
    QImage page(400, 560, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter ink(&page);
    ink.fillRect(40, 40, 320, 20, Qt::black);
    ink.end();
    QPdfWriter writer(path);
    QPainter painter(&writer);
    // Stretches the 400×560 image over the writer's whole page in its device units, so the PDF
    // holds a single full-page picture.
    painter.drawImage(QRect(0, 0, writer.width(), writer.height()), page);
    painter.end();
    return path;
}

// A Word document as Word writes it: a ZIP package whose word/document.xml holds `body`.
QString writeDocx(const QString &path, const QByteArray &body) {
    // The body is wrapped in the minimal WordprocessingML envelope; the empty sectPr goes last
    // inside w:body, after whatever paragraphs or tables the caller passes in.
    const QByteArray document =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
        body + "<w:sectPr/></w:body></w:document>";
    // Two ZIP members: the content-types part, which declares /word/document.xml as the main
    // document, and the document itself.
    const QList<std::pair<QByteArray, QByteArray>> members{
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Override PartName="/word/document.xml" ContentType="application/)"
         R"(vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"word/document.xml", document},
    };
    // Each member gets a regular-file header carrying its exact size before its bytes are written,
    // because the ZIP writer accepts no more data for an entry than the size given in its header.
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, QFile::encodeName(path).constData());
    for (const auto &[name, data] : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_copy_pathname(e, name.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    // Closing writes the end of the archive before the handle is freed, so the file is complete
    // when the path is handed back.
    archive_write_close(a);
    archive_write_free(a);
    return path;
}

// A contract with a tab, a line break, a table (a cell of two paragraphs) and text the reader
// does not see (a deletion, a field code).
const QByteArray kContractBody =
    "<w:p><w:r><w:t>Article 1</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\">Durée : </w:t></w:r>"
    "<w:r><w:t>12 mois</w:t><w:br/><w:t>renouvelable</w:t></w:r></w:p>"
    "<w:p><w:del><w:r><w:delText>clause retirée</w:delText></w:r></w:del>"
    "<w:r><w:instrText> PAGE </w:instrText></w:r></w:p>"
    "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Partie</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Rôle</w:t></w:r></w:p></"
    "w:tc>"
    "</w:tr><w:tr><w:tc><w:p><w:r><w:t>ACME</w:t></w:r></w:p><w:p><w:r><w:t>SA</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>Client &amp; payeur</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
    "<w:p><w:r><w:t>Fin</w:t></w:r></w:p>";
// The text expected from kContractBody. The tab stays \t and w:br becomes \n. The second paragraph
// holds only a deletion and a field code, so it is empty and leaves the blank line seen as \n\n.
// Table cells are joined by " | ", and the two paragraphs of one cell by a space ("ACME SA").
// &amp; reads back as &.
const QString kContractText =
    u"Article 1\tDurée : 12 mois\nrenouvelable\n\nPartie | Rôle\nACME SA | Client & payeur\nFin"_s;

// Returns the description of a thrown TobrixError, or an empty string when the call returns
// normally, so QString() in a data row means "must succeed". Exceptions of any other type pass
// through to the test framework.
template <typename F> QString errorOf(F &&call) {
    try {
        call();
    } catch (const TobrixError &e) {
        return e.description();
    }
    return {};
}

} // namespace

// m_home isolates the user folders once for the whole test case. m_ai and m_dir are rebuilt in
// init before each test function and data row.
class TestAITools : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The fake provider: it records every request, replies to chats with the text given to
    // setAnswer, and exposes its server so tests can add or override routes.
    std::unique_ptr<AIProviders> m_ai;
    std::unique_ptr<QTemporaryDir> m_dir;

    // Resolves a name inside this test's own temporary folder.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Starts from the tool's own default options and overrides the text. The second field is set
    // only when non-empty, so an empty value leaves the tool's default in place, e.g. translate
    // still targets l'anglais.
    ToolResult run(const QString &id, const QString &text, const QList<QString> &paths = {},
                   const QString &secondary = {}) {
        QList<DroppedFile> files;
        for (const QString &p : paths)
            files << FileInspector::inspect(p);
        // The text and the second field, for the tools that take them.
        ToolOptions o = ToolRunner::optionsFor(id);
        o.set(QStringLiteral("text"), text);
        if (!secondary.isEmpty())
            o.set(QStringLiteral("secondary"), secondary);
        return ToolRunner::run(*ToolRegistry::tool(id), files, o);
    }

    // Plain file names sorted by name, so a test can assert the exact contents of the folder, for
    // instance that only the input file is there and nothing was written.
    QStringList folderEntries() const {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

private Q_SLOTS:
    // Done once per test case: settings and keychain entries written by the tools land in m_home,
    // not in the real user folders.
    void initTestCase() { TestSupport::isolateUserFolders(m_home); }

    void init() {
        // Removes the stored defaults file so options saved by an earlier test cannot leak into
        // this one.
        QFile::remove(Defaults().filePath());
        m_ai = std::make_unique<AIProviders>();
        // With ollama selected, every summary reads "Généré par l'IA (ollama)." unless a test
        // selects another provider.
        m_ai->select(u"ollama"_s);
        // Replacing the pointer deletes the previous temporary folder along with its files.
        m_dir = std::make_unique<QTemporaryDir>();
    }

    // Every tool of the table sends its own instruction, the option inserted as typed or the
    // default word in its place, with the user's text, and answers with the provider's text.
    void toolTable_data() {
        // One row per tool or option case: the id, the typed second field, the exact system prompt
        // expected, and the seconds the result must claim were saved.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<double>("seconds");
        const QString summary = u"Tu es un assistant qui résume en français de façon claire et fidèle. Donne un résumé "
                                "court, puis 3 à 6 points clés en bullet points."_s;
        const QString reply = u"Rédige une réponse professionnelle, courtoise et concise à cet email, en français."_s;
        const QString contract = u"Résume ce contrat en français et signale les clauses importantes ou à vérifier "
                                 "(échéances, pénalités, renouvellement, responsabilités). Précise que ce n'est pas un "
                                 "avis juridique."_s;
        // The row name is the tool id, with " + option" appended when a second field is given, so
        // the two translate rows stay distinct. The saved time defaults to 120 seconds.
        auto row = [](const QString &id, const QString &secondary, const QString &prompt, double seconds = 120) {
            QTest::newRow(qPrintable(id + (secondary.isEmpty() ? QString() : u" + option"_s)))
                << id << secondary << prompt << seconds;
        };
        row(u"summarize-text"_s, {}, summary);
        row(u"summarize-file"_s, {}, summary);
        row(u"translate"_s, {},
            u"Tu es un traducteur professionnel. Traduis fidèlement vers l'anglais. Ne renvoie QUE la traduction."_s);
        // The spaces around the typed language are dropped, and the vowel takes the elided
        // article: " espagnol " becomes l'espagnol.
        row(u"translate"_s, u" espagnol "_s,
            u"Tu es un traducteur professionnel. Traduis fidèlement vers l'espagnol. Ne renvoie QUE la traduction."_s);
        row(u"rewrite"_s, {},
            u"Tu réécris le texte pour qu'il soit plus clair et plus professionnel, en français, sans changer le sens. "
            "Ne renvoie QUE le texte réécrit."_s);
        row(u"rewrite"_s, u"plus drôle"_s,
            u"Tu réécris le texte pour qu'il soit plus drôle, en français, sans changer le sens. Ne renvoie QUE le "
            "texte réécrit."_s);
        row(u"correct-text"_s, {},
            u"Corrige l'orthographe, la grammaire, la ponctuation et le style en français. Ne renvoie QUE le texte "
            "corrigé."_s);
        row(u"extract-tasks"_s, {},
            u"Extrais les tâches à faire depuis ce texte. Pour chaque tâche : - [ ] description (priorité, échéance si "
            "mentionnée). Réponds en français."_s);
        row(u"create-email"_s, {},
            u"Transforme ces notes en un email clair et professionnel en français (objet + corps)."_s);
        row(u"reply-email"_s, {}, reply);
        row(u"client-email-reply"_s, {}, reply);
        row(u"social-post"_s, {},
            u"Rédige un post LinkedIn engageant en français à partir de ce contenu. Ton naturel, pas de hashtags "
            "excessifs."_s);
        row(u"social-post"_s, u"Instagram"_s,
            u"Rédige un post Instagram engageant en français à partir de ce contenu. Ton naturel, pas de hashtags "
            "excessifs."_s);
        row(u"blog-outline"_s, {},
            u"Génère le plan détaillé d'un article de blog (titres H2/H3) en français à partir du sujet."_s);
        row(u"text-to-bullets"_s, {},
            u"Transforme ce texte long en une liste claire de points (bullet points) en français."_s);
        row(u"bullets-to-text"_s, {}, u"Transforme ces points en un texte rédigé fluide en français."_s);
        row(u"explain-document"_s, {}, u"Explique ce document en langage simple, comme à un débutant, en français."_s);
        row(u"contract-risk"_s, {}, contract);
        row(u"contract-summary"_s, {}, contract);
        // The only row here with a different saved time: 30 seconds instead of the default 120.
        row(u"filename-generator"_s, {},
            u"Propose 3 noms de fichier clairs, courts, en kebab-case, pour ce contenu. Réponds uniquement avec les 3 "
            "noms."_s,
            30);
        row(u"brief-cleaner"_s, {},
            u"Transforme ce brief client brouillon en un brief clair et structuré (objectif, livrables, contraintes, "
            "deadline) en français."_s);
        row(u"deliverable-checklist"_s, {},
            u"Génère une checklist de livraison de projet (cases à cocher) en français adaptée à ce contexte."_s);
        row(u"time-summary"_s, {},
            u"Transforme ces notes de temps en un récapitulatif propre (tâche → durée, total) en français."_s);
        row(u"clipboard-summarizer"_s, {}, u"Résume ce texte en français, court et clair."_s);
        row(u"clipboard-translator"_s, {}, u"Traduis vers l'anglais. Ne renvoie que la traduction."_s);
        row(u"clipboard-translator"_s, u"japonais"_s, u"Traduis vers le japonais. Ne renvoie que la traduction."_s);
        row(u"quote-to-invoice"_s, {},
            u"Transforme ce devis en facture en français : entête (n° facture, date), tableau lignes (désignation, "
            u"qté, "
            "PU, total), sous-total HT, TVA, total TTC. Format texte clair."_s);
        row(u"invoice-extractor"_s, {},
            u"Extrais les données de cette facture au format CSV (une seule ligne d'entête puis les valeurs) : "
            "fournisseur,date,numero,montant_ht,tva,montant_ttc. Ne renvoie QUE le CSV."_s);
        row(u"pdf-summary"_s, {}, u"Résume ce document en français : résumé court + points clés."_s);
        row(u"pdf-invoice-reader"_s, {},
            u"Lis cette facture et renvoie UNIQUEMENT un CSV : fournisseur,date,numero,montant_ht,tva,montant_ttc,"
            "client."_s);
    }
    void toolTable() {
        QFETCH(QString, id);
        QFETCH(QString, secondary);
        QFETCH(QString, prompt);
        QFETCH(double, seconds);
        // Line break, guillemets and an emoji check that the text reaches the provider unchanged.
        const QString source = u"Texte source\navec « accents » et 😀"_s;
        // Clipboard tools read the desktop clipboard, not the text option. Their text option is
        // left empty, so what reaches the provider can only come from the clipboard.
        if (id.startsWith(u"clipboard-"_s))
            QGuiApplication::clipboard()->setText(source);
        // The canned answer has leading spaces, a trailing newline and HTML. The result must drop
        // the outer whitespace but keep the markup as it is.
        m_ai->setAnswer(u"  Réponse <b>brute</b>\n"_s);

        const ToolResult r = run(id, id.startsWith(u"clipboard-"_s) ? QString() : source, {}, secondary);
        const QList<HttpRequest> chats = m_ai->chatRequests();
        // Exactly one chat request per run: the tool neither retries nor splits the text.
        QCOMPARE(chats.size(), 1);
        QCOMPARE(AIProviders::systemPrompt(chats.first()), prompt);
        QCOMPARE(AIProviders::userText(chats.first()), source);
        QCOMPARE(r.text, std::optional<QString>(u"Réponse <b>brute</b>"_s));
        QCOMPARE(r.summary, u"Généré par l'IA (ollama)."_s);
        // Each row's saved time must match exactly. AI tools save no bytes and produce no files
        // unless they write beside a dropped file.
        QCOMPARE(r.secondsSaved, seconds);
        QCOMPARE(r.bytesSaved, 0);
        QVERIFY(r.outputs.isEmpty());
    }

    // The summaries of a web article and of a video read their text through the web tools.
    void webSummaries_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<double>("seconds");
        QTest::newRow("article") << u"url-summary"_s << u"/article"_s
                                 << u"Résume cet article en français : résumé court + points clés."_s << 120.0;
        QTest::newRow("video") << u"youtube-summary"_s << u"/youtube/watch?v=abc"_s
                               << u"Résume cette vidéo YouTube en français : résumé court puis points clés."_s << 600.0;
    }
    void webSummaries() {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QFETCH(QString, prompt);
        QFETCH(double, seconds);
        namespace Pages = TestSupport::WebPages;
        // Both pages are served by the fake provider's own server. The watch page points to the
        // timedtext route with lang=fr&fmt=json3, so the video tool fetches its captions locally
        // too.
        TestSupport::RemoteServer &server = m_ai->server();
        Pages::servePage(server, u"/article"_s, Pages::article());
        Pages::servePage(server, u"/youtube/watch"_s, Pages::watchPage(server, u"/api/timedtext?lang=fr&fmt=json3"_s));
        server.route("GET", u"/api/timedtext"_s, [](const HttpRequest &) {
            HttpResponse r;
            r.body = Pages::captionJson3();
            return r;
        });

        // The tool's text is the URL itself, built from the fake server's base address plus the
        // row's path.
        const ToolResult r = run(id, m_ai->base() + path);
        // Page and caption fetches go through the same server, so the test checks the last
        // recorded chat request.
        const HttpRequest chat = m_ai->chatRequests().constLast();
        QCOMPARE(AIProviders::systemPrompt(chat), prompt);
        // The article's user text only has to contain the body, since the page holds more than the
        // article. A video must send exactly the caption text.
        if (id == u"url-summary"_s)
            QVERIFY2(AIProviders::userText(chat).contains(Pages::articleBody()),
                     qPrintable(AIProviders::userText(chat)));
        else
            QCOMPARE(AIProviders::userText(chat), Pages::captionText());
        QCOMPARE(r.secondsSaved, seconds);
        QCOMPARE(r.summary, u"Généré par l'IA (ollama)."_s);
    }

    void webSummaryRefusesWhatItCannotFetch_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("javascript") << u"url-summary"_s << u"javascript:alert(1)"_s
                                    << u"Entrez une URL valide (https://…)."_s;
        QTest::newRow("file") << u"url-summary"_s << u"file:///etc/passwd"_s << u"Entrez une URL valide (https://…)."_s;
        QTest::newRow("not a video") << u"youtube-summary"_s << u"https://example.com/watch"_s
                                     << u"Collez une URL YouTube."_s;
    }
    void webSummaryRefusesWhatItCannotFetch() {
        QFETCH(QString, id);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // Besides the message, no request at all may reach the server: a refused address is
        // rejected before anything is fetched.
        QCOMPARE(errorOf([&] { run(id, text); }), error);
        QVERIFY(m_ai->server().requests().isEmpty());
    }

    // Walks the whole registry; any tool in the AI category that the runner cannot dispatch fails
    // the test, and the failure message is its id.
    void everyAIToolIsWired() {
        for (const ToolDefinition &tool : ToolRegistry::all())
            if (tool.category == ToolCategory::ai)
                QVERIFY2(ToolRunner::isWired(tool.id), qPrintable(tool.id));
    }

    void summaryNamesTheProvider_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("summary");
        QTest::newRow("tobrix") << u"tobrix"_s << u"Généré par l'IA (tobrix)."_s;
        // Read as the default provider, local Ollama.
        QTest::newRow("unknown value") << u"autre"_s << u"Généré par l'IA (ollama)."_s;
        // As the row above shows, a provider value that is not recognised falls back to ollama in
        // the summary.
        QTest::newRow("openai") << u"openai"_s << u"Généré par l'IA (openai)."_s;
    }
    void summaryNamesTheProvider() {
        QFETCH(QString, provider);
        QFETCH(QString, summary);
        m_ai->select(provider);
        // A token and a cloud key are stored so the account-based and cloud providers can run.
        // Both are cleared right after the run, so later tests start without credentials.
        Keychain::set(u"jeton"_s, u"auth_token"_s);
        AIConfig::saveCloudKey(u"sk-test"_s);
        const ToolResult r = run(u"summarize-text"_s, u"Bonjour"_s);
        Keychain::remove(u"auth_token"_s);
        AIConfig::saveCloudKey({});
        QCOMPARE(r.summary, summary);
    }

    void inputTextRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("files"); // name=content; "scan.pdf" and "*.pdf" are drawn
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("text wins over files")
            << u"Mon texte"_s << QStringList{u"a.txt=fichier"_s} << u"Mon texte"_s << QString();
        // Spaces and tabs alone count as no text and the file is read instead; the next row shows
        // that a lone line break is kept as typed text.
        QTest::newRow("spaces and tabs take the file")
            << u"  \t "_s << QStringList{u"notes.txt=Contenu du fichier"_s} << u"Contenu du fichier"_s << QString();
        QTest::newRow("a single line break is text")
            << u"\n"_s << QStringList{u"notes.txt=Contenu"_s} << u"\n"_s << QString();
        QTest::newRow("only the first file")
            << QString() << QStringList{u"un.md=# Un"_s, u"deux.txt=Deux"_s} << u"# Un"_s << QString();
        QTest::newRow("markdown, subtitles") << QString() << QStringList{u"film.SRT=1\n00:00 --> 00:01\nSalut"_s}
                                             << u"1\n00:00 --> 00:01\nSalut"_s << QString();
        QTest::newRow("byte order mark dropped")
            << QString() << QStringList{u"b.csv=\uFEFFa,b"_s} << u"a,b"_s << QString();
        QTest::newRow("empty text file") << QString() << QStringList{u"vide.log="_s} << QString()
                                         << u"Le fichier « vide.log » est vide."_s;
        QTest::newRow("blank text file") << QString() << QStringList{u"blanc.txt=\uFEFF \n\t\n"_s} << QString()
                                         << u"Le fichier « blanc.txt » est vide."_s;
        // One character past AITools::kMaxTextFileBytes is enough to be refused, with no file
        // involved.
        QTest::newRow("typed text past 32 MB") << QString(AITools::kMaxTextFileBytes + 1, u'a') << QStringList{}
                                               << QString() << u"Texte trop volumineux pour l'IA (32 Mo au plus)."_s;
        QTest::newRow("word document") << QString() << QStringList{u"contrat.docx=*"_s} << kContractText << QString();
        QTest::newRow("empty word document")
            << QString() << QStringList{u"vide.docx=<w:p><w:r><w:t> </w:t></w:r></w:p>"_s} << QString()
            << u"Le fichier « vide.docx » est vide."_s;
        QTest::newRow("word document with broken xml") << QString() << QStringList{u"casse.docx=<w:p><w:t>oops</w:p>"_s}
                                                       << QString() << u"Document Word illisible : casse.docx"_s;
        QTest::newRow("pdf text") << QString() << QStringList{u"contrat.pdf=Clause de renouvellement"_s}
                                  << u"Clause de renouvellement"_s << QString();
        QTest::newRow("nothing") << u"   "_s << QStringList{} << QString()
                                 << u"Collez du texte ou déposez un fichier."_s;
        QTest::newRow("jpg refused") << QString() << QStringList{u"photo.jpg=xx"_s} << QString()
                                     << u"Format non lisible en texte : jpg"_s;
        QTest::newRow("docx that is not a zip")
            << QString() << QStringList{u"lettre.docx=xx"_s} << QString() << u"Document Word illisible : lettre.docx"_s;
        QTest::newRow("scanned pdf") << QString() << QStringList{u"scan.pdf="_s} << QString()
                                     << u"PDF sans texte extractible (essayez PDF OCR)."_s;
        // The content starts with %PDF, so it is written as raw bytes and never drawn: a damaged
        // PDF gets the same message as a scanned one.
        QTest::newRow("broken pdf") << QString() << QStringList{u"casse.pdf=%PDF-1.4 oops"_s} << QString()
                                    << u"PDF sans texte extractible (essayez PDF OCR)."_s;
        // Written as Latin-1, the bytes E9 74 E9 are not valid UTF-8, so the file is refused
        // rather than decoded some other way.
        QTest::newRow("invalid utf-8") << QString() << QStringList{u"latin1.txt=\xE9t\xE9"_s} << QString()
                                       << u"Fichier texte illisible (UTF-8 attendu) : latin1.txt"_s;
    }
    void inputTextRules() {
        QFETCH(QString, text);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        QList<DroppedFile> dropped;
        // Each entry is split at its first '=': the name comes before it, and the content is
        // everything after it. scan.pdf is drawn as a picture; another .pdf is drawn as text
        // unless its content starts with %PDF. A .docx is zipped unless its content is "xx", with
        // "*" standing for kContractBody. latin1.txt is written in Latin-1. Everything else,
        // "casse.pdf=%PDF-1.4 oops" included, is written as raw UTF-8.
        for (const QString &entry : files) {
            const QString name = entry.section(u'=', 0, 0);
            const QString content = entry.section(u'=', 1);
            if (name == u"scan.pdf"_s)
                scannedPdf(path(name));
            else if (name.endsWith(u".pdf"_s) && !content.startsWith(u"%PDF"_s))
                textPdf(path(name), {content});
            else if (name.endsWith(u".docx"_s) && content != u"xx"_s)
                writeDocx(path(name), content == u"*"_s ? kContractBody : content.toUtf8());
            else if (name == u"latin1.txt"_s)
                TestSupport::writeFile(path(name), content.toLatin1());
            else
                TestSupport::writeFile(path(name), content.toUtf8());
            dropped << FileInspector::inspect(path(name));
        }
        // Calls AITools::inputText directly, with only the text option set, to test how input is
        // chosen apart from any tool or provider.
        ToolOptions o;
        o.set(QStringLiteral("text"), text);
        QString got;
        // got stays empty when an error is thrown, which the error rows expect.
        const QString message = errorOf([&] { got = AITools::inputText(dropped, o); });
        QCOMPARE(message, error);
        if (got != expected) // Poppler ends a page's text with a line feed
            QCOMPARE(got.trimmed(), expected);
    }

    // A tool that saves writes the answer beside the first dropped file, and only then.
    void answerSavedBesideTheFile_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output"); // empty: nothing written
        QTest::newRow("contract pdf") << u"contract-summary"_s << u"contrat.pdf"_s << u"contrat ia.txt"_s;
        QTest::newRow("invoice csv") << u"invoice-extractor"_s << u"facture.pdf"_s << u"facture ia.csv"_s;
        QTest::newRow("summary from a text file") << u"summarize-file"_s << u"notes.md"_s << u"notes ia.txt"_s;
        QTest::newRow("contract risks of a word document")
            << u"contract-risk"_s << u"contrat.docx"_s << u"contrat ia.txt"_s;
        QTest::newRow("a tool that does not save") << u"summarize-text"_s << u"notes.txt"_s << QString();
    }
    void answerSavedBesideTheFile() {
        QFETCH(QString, id);
        QFETCH(QString, input);
        QFETCH(QString, output);
        // Builds the input by its extension: a drawn PDF, the contract as a Word document, or
        // plain notes for anything else.
        if (input.endsWith(u".pdf"_s))
            textPdf(path(input), {u"Article 1 : durée de 12 mois"_s});
        else if (input.endsWith(u".docx"_s))
            writeDocx(path(input), kContractBody);
        else
            TestSupport::writeFile(path(input), "Notes de réunion");
        // An earlier answer is never overwritten.
        if (!output.isEmpty())
            TestSupport::writeFile(path(output), "ancien");
        // A CSV-like answer, so the invoice row produces valid content for its .csv output.
        m_ai->setAnswer(u"fournisseur,date\nACME,2026-12-13"_s);

        // No typed text, so the dropped file is the input and also decides where an answer is
        // written.
        const ToolResult r = run(id, {}, {path(input)});
        // A tool that does not save leaves no outputs, and the folder holds nothing but the input.
        if (output.isEmpty()) {
            QVERIFY(r.outputs.isEmpty());
            QCOMPARE(folderEntries(), QStringList{input});
            return;
        }
        // "contrat ia.txt" is taken: the answer goes to "contrat ia 2.txt".
        const QString expected = path(QFileInfo(output).completeBaseName() + u" 2."_s + QFileInfo(output).suffix());
        QCOMPARE(r.outputs, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(expected).absoluteFilePath())});
        QCOMPARE(TestSupport::readAll(expected), QByteArray("fournisseur,date\nACME,2026-12-13"));
        // The earlier answer keeps its bytes.
        QCOMPARE(TestSupport::readAll(path(output)), QByteArray("ancien"));
    }

    // The article before the target language, elided where French elides it.
    void languageTakesItsArticle_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("target");
        // An empty field leaves the default target, English, with its elided article.
        QTest::newRow("default") << QString() << u"l'anglais"_s;
        QTest::newRow("vowel, spaces around") << u"  espagnol "_s << u"l'espagnol"_s;
        QTest::newRow("accented vowel") << u"écossais"_s << u"l'écossais"_s;
        QTest::newRow("capital vowel") << u"Italien"_s << u"l'Italien"_s;
        QTest::newRow("mute h") << u"hébreu"_s << u"l'hébreu"_s;
        QTest::newRow("aspirated h") << u"hongrois"_s << u"le hongrois"_s;
        QTest::newRow("consonant") << u"japonais"_s << u"le japonais"_s;
        QTest::newRow("y") << u"yiddish"_s << u"le yiddish"_s;
        QTest::newRow("article typed") << u"l'arabe"_s << u"l'arabe"_s;
        QTest::newRow("article typed, two words") << u"le portugais du Brésil"_s << u"le portugais du Brésil"_s;
    }
    void languageTakesItsArticle() {
        QFETCH(QString, typed);
        QFETCH(QString, target);
        // The typed language is passed as the second field; the empty default row sets no option
        // at all.
        run(u"translate"_s, u"Bonjour"_s, {}, typed);
        QCOMPARE(AIProviders::systemPrompt(m_ai->chatRequests().constLast()),
                 u"Tu es un traducteur professionnel. Traduis fidèlement vers "_s + target +
                     u". Ne renvoie QUE la traduction."_s);
    }

    void pastedTextWritesNothing() {
        // A tool that saves beside a file writes nothing when its input is pasted text, because
        // there is no dropped file to write beside.
        const ToolResult r = run(u"contract-summary"_s, u"Le contrat est reconduit tacitement."_s);
        QVERIFY(r.outputs.isEmpty());
        QVERIFY(folderEntries().isEmpty());
    }

    void providerErrorEndsTheRunAndWritesNothing() {
        textPdf(path(u"contrat.pdf"_s), {u"Article 1"_s});
        // Overrides the chat route so every chat request gets an HTTP 500 reply.
        m_ai->server().route("POST", u"/api/chat"_s, [](const HttpRequest &) {
            HttpResponse r;
            r.status = 500;
            return r;
        });
        // The message names the provider and its model, and the folder still holds only the input:
        // a failed run leaves no partial answer file.
        QCOMPARE(errorOf([&] { run(u"contract-summary"_s, {}, {path(u"contrat.pdf"_s)}); }),
                 u"Ollama a répondu une erreur avec le modèle « llama3.1:8b »."_s);
        QCOMPARE(folderEntries(), QStringList{u"contrat.pdf"_s});
    }

    void inputErrorsSendNothing_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty clipboard") << u"clipboard-summarizer"_s
                                         << u"Le presse-papiers ne contient pas de texte."_s;
        QTest::newRow("no text") << u"translate"_s << u"Collez du texte ou déposez un fichier."_s;
    }
    void inputErrorsSendNothing() {
        QFETCH(QString, id);
        QFETCH(QString, error);
        // Clearing the clipboard leaves the clipboard tool nothing to read. The typed " \t" is
        // whitespace only, which counts as no text, so translate fails too, before any request is
        // sent.
        QGuiApplication::clipboard()->clear();
        QCOMPARE(errorOf([&] { run(id, u" \t"_s); }), error);
        QVERIFY(m_ai->server().requests().isEmpty());
    }

    void unknownAIToolIsNotImplemented() {
        // A hand-built definition whose id the AI handler does not know. Its display name appears
        // in the message, and handle is called directly with no files, default options and an
        // empty context.
        ToolDefinition tool;
        tool.id = u"ai-poem"_s;
        tool.name = u"Poème"_s;
        const QList<DroppedFile> none;
        const ToolOptions options;
        const RunContext context;
        QCOMPARE(errorOf([&] { AITools::handle({tool, none, options, context}); }), u"« Poème » arrive bientôt."_s);
    }

    // The window runs the same tools off its UI thread; the clipboard is read on the UI thread.
    void fromTheWindow_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("text") << u"translate"_s << u"Bonjour"_s << QString();
        QTest::newRow("clipboard") << u"clipboard-translator"_s << QString() << u"Presse-papiers du bureau"_s;
    }
    void fromTheWindow() {
        QFETCH(QString, id);
        QFETCH(QString, text);
        QFETCH(QString, clipboard);
        if (!clipboard.isEmpty())
            QGuiApplication::clipboard()->setText(clipboard);
        // The window gets its own API base, cache folder and settings file inside the temporary
        // folder, so it shares no stored state with the user's folders or with other tests.
        RemoteSetup setup;
        setup.apiBase = u"http://127.0.0.1:9"_s;
        setup.cacheDir = m_dir->filePath(u"cache"_s);
        AppModel model(Defaults(m_dir->filePath(u"window.conf"_s)), setup);
        model.openTool(id);
        if (!text.isEmpty())
            model.session()->setText(text);
        // Both tools take a second field, so setting it must succeed; translate then targets
        // l'espagnol.
        QVERIFY(model.session()->setOption(u"secondary"_s, u"espagnol"_s));
        m_ai->setAnswer(u"<i>Hola</i>"_s);
        model.session()->run();
        // The run happens off the UI thread, so the test waits up to 30 s for either a result or
        // an error, then fails with the error text if there is no result.
        QTRY_VERIFY_WITH_TIMEOUT(model.session()->result() || !model.session()->error().isEmpty(), 30000);
        QVERIFY2(model.session()->result(), qPrintable(model.session()->error()));
        QCOMPARE(model.session()->result()->text(), u"<i>Hola</i>"_s);
        QCOMPARE(model.session()->result()->summary(), u"Généré par l'IA (ollama)."_s);
        const HttpRequest chat = m_ai->chatRequests().constLast();
        // The user text is the typed text, or the clipboard contents when nothing was typed.
        QCOMPARE(AIProviders::userText(chat), text.isEmpty() ? clipboard : text);
        QVERIFY(AIProviders::systemPrompt(chat).contains(u"vers l'espagnol."_s));
    }

    // DISPLAY is removed only for the child started by runTobrix. It is restored before any
    // assertion, so a failing check cannot leave this process without its display.
    void clipboardWithoutDisplay() {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        const auto run = TestSupport::runTobrix({u"run"_s, u"clipboard-translator"_s});
        qputenv("DISPLAY", display);
        // Exit code 1, a message naming the missing graphical session, and no request sent to the
        // provider.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"Presse-papiers indisponible : aucune session graphique."_s), qPrintable(run.err));
        QVERIFY(m_ai->server().requests().isEmpty());
    }

    // The command line runs the same tools, the clipboard ones reading the desktop's clipboard.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("user");
        QTest::newRow("text") << QStringList{u"run"_s,     u"translate"_s,   u"--text"_s,
                                             u"Bonjour"_s, u"--secondary"_s, u"italien"_s}
                              << QString() << u"Bonjour"_s;
        QTest::newRow("clipboard") << QStringList{u"run"_s, u"clipboard-summarizer"_s} << u"Copié ailleurs ✂"_s
                                   << u"Copié ailleurs ✂"_s;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, clipboard);
        QFETCH(QString, user);
        // The clipboard row needs this process and the child to share one X display.
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("needs the X display of the test environment");
        if (!clipboard.isEmpty())
            QGuiApplication::clipboard()->setText(clipboard);
        m_ai->setAnswer(u"Réponse CLI"_s);

        // This process owns the clipboard: it must keep answering while the child asks.
        QProcess child;
        // QSignalSpy::wait spins this process's event loop while it waits, so the clipboard stays
        // served to the child; a blocking wait could leave the child waiting on this process for
        // the contents.
        child.start(QStringLiteral(TOBRIX_BINARY), args);
        QSignalSpy finished(&child, &QProcess::finished);
        QVERIFY(finished.wait(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // On failure, the child's standard error becomes the message.
        QVERIFY2(child.exitCode() == 0, qPrintable(QString::fromUtf8(child.readAllStandardError())));
        QVERIFY2(out.contains(u"Réponse CLI"_s), qPrintable(out));
        QCOMPARE(AIProviders::userText(m_ai->chatRequests().constLast()), user);
    }
};

// QTEST_MAIN creates the GUI application object that the clipboard and the window model need.
QTEST_MAIN(TestAITools)
#include "tst_aitools.moc"
