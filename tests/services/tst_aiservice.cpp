/*
 * Drives the AI completion service against a local fake provider server and checks its settings,
 * request shapes, error texts, redirect handling, answer size cap and cancellation. Each test gets
 * a fresh fake, built in init, and a known token in the keychain; cleanup removes both keychain
 * accounts, so tests do not depend on each other. configFor aims every base of a loaded config at
 * the fake, so direct calls such as ollama or openAICompatible talk only to it. Tests that call
 * complete pass no config, so they shape it beforehand through select and saveCloudKey. Errors are
 * compared by their description text, obtained through errorOf.
 */
#include "app/toolrequest.h"
#include "platform/defaults.h"
#include "platform/http.h"
#include "services/aiconfig.h"
#include "services/aiservice.h"
#include "services/keychain.h"
#include "support/aiproviders.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using TestSupport::AIProviders;
using TestSupport::HttpRequest;
using TestSupport::HttpResponse;

namespace {

// Builds a canned response for a route handler. The content type defaults to JSON, so routes only
// pass it when they want something else.
HttpResponse reply(int status, const QByteArray &body, const QByteArray &type = "application/json") {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.contentType = type;
    return r;
}

// A loopback port nobody listens on.
QString closedBase() {
    // Binds an ephemeral loopback port, reads its number and closes the socket again. The returned
    // URL then points at a port with no listener, which the tests use to get a refused connection.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return u"http://127.0.0.1:%1"_s.arg(port);
}

// The text of the error `call` throws; empty when it returns.
template <typename F> QString errorOf(F &&call) {
    // Only TobrixError is caught here, so a test expecting another exception type, such as
    // Http::TransferError, catches it itself. A call that succeeds also yields an empty string;
    // the redirect test relies on that to recognise a followed redirect.
    try {
        call();
    } catch (const TobrixError &e) {
        return e.description();
    }
    return {};
}

// Keychain account for the maker's cloud bearer token; init sets it before each test and cleanup
// removes it after.
const QString kTokenAccount = u"auth_token"_s;
// Used both as the keychain account and as the settings key the cloud API key is migrated from;
// cleanup removes it so a key saved by one test cannot reach the next.
const QString kKeyAccount = u"tobrix.ai.cloud.key"_s;

} // namespace

// Holds one temporary home directory for the whole run and a fake provider server that is rebuilt
// for each test.
class TestAIService : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Replaced in init, so routes and recorded requests from an earlier test never carry over.
    std::unique_ptr<AIProviders> m_providers;

    // Loads with KeyReading::skip so the keychain is not read, then aims all three bases at the
    // fake and fixes the key and model. The model 'llama3.1' is only a prefix, which resolveModel
    // expands against the fake's installed list, for example to 'llama3.1:8b' in
    // ollamaSendsItsRequestAndTrims.
    AIConfig configFor(AIProviders &p) {
        AIConfig c = AIConfig::load(AIConfig::KeyReading::skip);
        c.tobrixBase = p.base();
        c.ollamaBase = p.base();
        c.cloudBase = p.cloudBase();
        c.cloudKey = u"sk-test"_s;
        c.ollamaModel = u"llama3.1"_s;
        return c;
    }

private Q_SLOTS:
    void initTestCase() {
        // Points user folders at the temporary home, so settings files are written there. The two
        // environment variables are cleared so the environment running the tests has no say in the
        // loaded config.
        TestSupport::isolateUserFolders(m_home);
        qunsetenv("OLLAMA_HOST");
        qunsetenv("TOBRIX_API_BASE");
    }

    void init() {
        // Removing the settings file makes each test start from defaults; the token set here is
        // the one the Bearer header check expects.
        QFile::remove(Defaults().filePath());
        m_providers = std::make_unique<AIProviders>();
        Keychain::set(u"jeton-de-test"_s, kTokenAccount);
    }

    void cleanup() {
        Keychain::remove(kTokenAccount);
        Keychain::remove(kKeyAccount);
    }

    // --- Settings ---------------------------------------------------------------------------

    void configDefaultsAndEmptyValues() {
        Defaults d;
        AIConfig c = AIConfig::load(d);
        QCOMPARE(c.provider, AIConfig::Provider::ollama); // local: no account needed
        QCOMPARE(c.ollamaModel, u"qwen3-coder:30b-a3b-q4_K_M"_s);
        QCOMPARE(c.cloudModel, u"gpt-4o-mini"_s);
        QCOMPARE(c.cloudBase, u"https://api.openai.com/v1"_s);
        QCOMPARE(c.ollamaBase, u"http://127.0.0.1:11434"_s);
        QVERIFY(c.cloudKey.isEmpty());
        QVERIFY(!c.cloudKeyUnavailable);

        // A key holding an empty string gives the empty string, not the default.
        d.setString(u"tobrix.ai.ollama.model"_s, {});
        d.setString(u"tobrix.ai.cloud.model"_s, {});
        // 'OLLAMA' still gives ollama, either because the match ignores case or because
        // unrecognised values fall back to the default, which is also ollama; this row alone does
        // not tell which.
        d.setString(u"tobrix.ai.provider"_s, u"OLLAMA"_s);
        c = AIConfig::load(d);
        QVERIFY(c.ollamaModel.isEmpty());
        QVERIFY(c.cloudModel.isEmpty());
        QCOMPARE(c.provider, AIConfig::Provider::ollama);
        d.setString(u"tobrix.ai.provider"_s, u"tobrix"_s);
        QCOMPARE(AIConfig::load(d).provider, AIConfig::Provider::tobrix);
        d.setString(u"tobrix.ai.provider"_s, u"openai"_s);
        QCOMPARE(AIConfig::load(d).provider, AIConfig::Provider::openai);
    }

    void ollamaHostForms_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("base");
        QTest::newRow("unset") << QString() << u"http://127.0.0.1:11434"_s;
        QTest::newRow("host only") << u"example.lan"_s << u"http://example.lan:11434"_s;
        QTest::newRow("host and port") << u"0.0.0.0:8080"_s << u"http://0.0.0.0:8080"_s;
        QTest::newRow("port only") << u":9000"_s << u"http://127.0.0.1:9000"_s;
        QTest::newRow("http url") << u"http://box.lan"_s << u"http://box.lan:80"_s;
        QTest::newRow("https url with port and path")
            << u"https://ai.example.com:8443/ollama/"_s << u"https://ai.example.com:8443/ollama"_s;
        QTest::newRow("ipv6") << u"[::1]:11500"_s << u"http://[::1]:11500"_s;
        QTest::newRow("bad port") << u"box:99999"_s << u"http://127.0.0.1:11434"_s;
        QTest::newRow("spaces") << u"  10.0.0.2  "_s << u"http://10.0.0.2:11434"_s;
    }
    void ollamaHostForms() {
        QFETCH(QString, host);
        QFETCH(QString, base);
        QCOMPARE(AIConfig::ollamaBaseFrom(host), base);
    }

    void keyInTheSettingsFileMovesToTheKeyring() {
        Defaults d;
        d.setString(kKeyAccount, u"sk-ancienne-clé"_s);
        d.sync();
        // Checks that the fixture really put the key on disk; otherwise the later absence check
        // would pass without anything having moved.
        QVERIFY(TestSupport::readAll(d.filePath()).contains("sk-"));

        // A plain load reads keys, unlike configFor, and reading is what moves the key out of the
        // file.
        const AIConfig c = AIConfig::load();
        QCOMPARE(c.cloudKey, u"sk-ancienne-clé"_s);
        QCOMPARE(Keychain::get(kKeyAccount), std::optional<QString>(u"sk-ancienne-clé"_s));
        QVERIFY2(!TestSupport::readAll(d.filePath()).contains("sk-"), "the settings file still holds the key");
        // Later reads find it in the keyring alone.
        QCOMPARE(AIConfig::load().cloudKey, u"sk-ancienne-clé"_s);
    }

    // --- The maker's cloud ------------------------------------------------------------------

    void tobrixCloudSendsItsRequest() {
        // Leading and trailing whitespace must come back unchanged for this provider, whereas
        // Ollama and OpenAI-compatible answers are trimmed.
        m_providers->setAnswer(u"\n  Réponse exacte, espaces compris  \n"_s);
        const QString answer = AIService::tobrixCloud(u"Système"_s, u"Texte « accentué » 😀"_s, configFor(*m_providers));
        QCOMPARE(answer, u"\n  Réponse exacte, espaces compris  \n"_s);
        // constLast takes the newest chat request the fake recorded.
        const HttpRequest r = m_providers->chatRequests().constLast();
        QCOMPARE(r.method, "POST");
        QCOMPARE(r.path, u"/ai/chat.php"_s);
        QCOMPARE(r.headers.value("authorization"), "Bearer jeton-de-test");
        QCOMPARE(r.headers.value("content-type"), "application/json");
        QCOMPARE(QJsonDocument::fromJson(r.body).object(),
                 (QJsonObject{{u"system"_s, u"Système"_s}, {u"user"_s, u"Texte « accentué » 😀"_s}}));
        // No newline and no colon followed by a space rules out indented output; the object
        // comparison above already checked the content, accented text and emoji included.
        QVERIFY2(!r.body.contains('\n') && !r.body.contains(": "), "the body is compact JSON");
    }

    // The rows fix the order in which error texts are chosen. A string 'error' member wins
    // whenever the content is not usable text. A 402 without one gives the credits message.
    // Everything else (empty or non-string content, a non-string error, a body that is not JSON, a
    // JSON array) gives the generic message carrying the status code.
    void tobrixCloudFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("200 empty content")
            << 200 << QByteArray(R"({"content":""})") << u"Erreur Tobrix Cloud (code 200)."_s;
        QTest::newRow("200 no content") << 200 << QByteArray(R"({"other":1})") << u"Erreur Tobrix Cloud (code 200)."_s;
        QTest::newRow("200 content not text")
            << 200 << QByteArray(R"({"content":42})") << u"Erreur Tobrix Cloud (code 200)."_s;
        QTest::newRow("200 empty content and error")
            << 200 << QByteArray(R"({"content":"","error":"Quota"})") << u"Quota"_s;
        QTest::newRow("500 with error") << 500 << QByteArray(R"({"error":"Modèle surchargé, réessayez."})")
                                        << u"Modèle surchargé, réessayez."_s;
        QTest::newRow("500 error not text")
            << 500 << QByteArray(R"({"error":{"a":1}})") << u"Erreur Tobrix Cloud (code 500)."_s;
        QTest::newRow("402 without body") << 402 << QByteArray() << u"Crédits IA épuisés."_s;
        QTest::newRow("402 with error") << 402 << QByteArray(R"({"error":"Plus de crédits ce mois-ci."})")
                                        << u"Plus de crédits ce mois-ci."_s;
        QTest::newRow("503 not json") << 503 << QByteArray("<html>Bad gateway</html>")
                                      << u"Erreur Tobrix Cloud (code 503)."_s;
        QTest::newRow("json array") << 200 << QByteArray(R"(["content"])") << u"Erreur Tobrix Cloud (code 200)."_s;
    }
    void tobrixCloudFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Overrides the fake's usual answer on this path with the row's status and body.
        m_providers->server().route("POST", u"/ai/chat.php"_s,
                                    [=](const HttpRequest &) { return reply(status, body); });
        QCOMPARE(errorOf([&] { AIService::tobrixCloud(u"s"_s, u"u"_s, configFor(*m_providers)); }), message);
    }

    void tobrixCloudWithoutTokenOrServer() {
        AIConfig c = configFor(*m_providers);
        // Without a token the call must fail before any request is made, which is checked just
        // below.
        Keychain::remove(kTokenAccount);
        QCOMPARE(errorOf([&] { AIService::tobrixCloud(u"s"_s, u"u"_s, c); }),
                 u"Aucun compte Tobrix Cloud sur cet ordinateur : choisissez « Ollama (local) » ou une clé API "
                 "perso dans Réglages › IA."_s);
        QVERIFY(m_providers->chatRequests().isEmpty());

        Keychain::set(u"jeton"_s, kTokenAccount);
        // A refused connection must be reported as the cloud being unreachable, with the hint to
        // switch to Ollama.
        c.tobrixBase = closedBase();
        QCOMPARE(
            errorOf([&] { AIService::tobrixCloud(u"s"_s, u"u"_s, c); }),
            u"Tobrix Cloud injoignable (pas de connexion ?). Vous pouvez basculer sur Ollama local dans Réglages."_s);
        // A space in the host makes the URL invalid, and that is reported as such rather than as
        // unreachable.
        c.tobrixBase = u"http://exa mple.com"_s;
        QCOMPARE(errorOf([&] { AIService::tobrixCloud(u"s"_s, u"u"_s, c); }), u"URL Tobrix Cloud invalide"_s);
    }

    // --- Ollama -----------------------------------------------------------------------------

    void resolveModelChoices_data() {
        // The rows fix the choice rules. An exact name wins over a longer name sharing its prefix
        // ('llama3.1:8b' over the earlier 'llama3.1:8b-q2'). Otherwise the first installed name
        // starting with the configured one is chosen, and otherwise the first installed name.
        // Matching is case sensitive, so 'Llama3.1' falls through to 'mistral:7b'.
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("chosen");
        const QStringList two{u"mistral:7b"_s, u"llama3.1:8b"_s};
        QTest::newRow("prefix") << two << u"llama3.1"_s << u"llama3.1:8b"_s;
        QTest::newRow("no match takes the first") << two << u"phi3"_s << u"mistral:7b"_s;
        QTest::newRow("exact") << QStringList{u"llama3.1:8b-q2"_s, u"llama3.1:8b"_s} << u"llama3.1:8b"_s
                               << u"llama3.1:8b"_s;
        QTest::newRow("case matters") << two << u"Llama3.1"_s << u"mistral:7b"_s;
    }
    void resolveModelChoices() {
        QFETCH(QStringList, installed);
        QFETCH(QString, configured);
        QFETCH(QString, chosen);
        m_providers->setOllamaModels(installed);
        AIConfig c = configFor(*m_providers);
        c.ollamaModel = configured;
        QCOMPARE(AIService::resolveModel(c), chosen);
    }

    void resolveModelFallsBackToTheConfiguredOne_data() {
        // Each row makes the installed list unreadable or unreachable, and resolveModel is then
        // expected to return the configured name unchanged; an empty but valid list throws
        // instead, as the next test shows.
        QTest::addColumn<QByteArray>("tags");
        QTest::newRow("not json") << QByteArray("not json");
        QTest::newRow("no models member") << QByteArray(R"({"x":[]})");
        QTest::newRow("models not objects") << QByteArray(R"({"models":["a","b"]})");
        QTest::newRow("server down") << QByteArray();
    }
    void resolveModelFallsBackToTheConfiguredOne() {
        QFETCH(QByteArray, tags);
        AIConfig c = configFor(*m_providers);
        // An empty row stands for a stopped server: the base moves to a closed port instead of a
        // route being added.
        if (tags.isEmpty())
            c.ollamaBase = closedBase();
        else
            m_providers->server().route("GET", u"/api/tags"_s, [=](const HttpRequest &) { return reply(200, tags); });
        QCOMPARE(AIService::resolveModel(c), u"llama3.1"_s);
    }

    void resolveModelWithNothingInstalled() {
        m_providers->setOllamaModels({});
        QCOMPARE(errorOf([&] { AIService::resolveModel(configFor(*m_providers)); }),
                 u"Aucun modèle Ollama installé. Lancez par ex. : ollama pull llama3.1"_s);
        // Names that are not text do not count as models.
        m_providers->server().route("GET", u"/api/tags"_s,
                                    [](const HttpRequest &) { return reply(200, R"({"models":[{"name":3}]})"); });
        // Goes through ollama rather than resolveModel to show that the chat call stops at model
        // resolution, with no chat request reaching the fake.
        QCOMPARE(errorOf([&] { AIService::ollama(u"s"_s, u"u"_s, configFor(*m_providers)); }),
                 u"Aucun modèle Ollama installé. Lancez par ex. : ollama pull llama3.1"_s);
        QVERIFY(m_providers->chatRequests().isEmpty());
    }

    void ollamaSendsItsRequestAndTrims() {
        m_providers->setAnswer(u"\n\n  Bonjour\n le monde \t\n\n"_s);
        // Tabs, spaces and newlines are removed at both ends, while the inner newline and space
        // stay.
        QCOMPARE(AIService::ollama(u"Système"_s, u"Texte"_s, configFor(*m_providers)), u"Bonjour\n le monde"_s);
        const HttpRequest r = m_providers->chatRequests().constLast();
        QCOMPARE(r.path, u"/api/chat"_s);
        QCOMPARE(r.headers.value("content-type"), "application/json");
        // The model sent is the resolved installed name, not the configured prefix, and stream is
        // sent explicitly as false.
        const QJsonObject expected{
            {u"model"_s, u"llama3.1:8b"_s},
            {u"stream"_s, false},
            {u"messages"_s, QJsonArray{QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, u"Système"_s}},
                                       QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"Texte"_s}}}}};
        QCOMPARE(QJsonDocument::fromJson(r.body).object(), expected);
    }

    void ollamaFailures_data() {
        // A status that is not 2xx gives a message naming the model used instead of passing the
        // server's error text on. Any body whose message.content is not a string counts as
        // unreadable.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("500") << 500 << QByteArray(R"({"error":"model not found"})")
                             << u"Ollama a répondu une erreur avec le modèle « llama3.1:8b »."_s;
        QTest::newRow("not json") << 200 << QByteArray("{oops") << u"Réponse Ollama illisible."_s;
        QTest::newRow("content not text")
            << 200 << QByteArray(R"({"message":{"content":1}})") << u"Réponse Ollama illisible."_s;
        QTest::newRow("message not object")
            << 200 << QByteArray(R"({"message":"hi"})") << u"Réponse Ollama illisible."_s;
    }
    void ollamaFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        m_providers->server().route("POST", u"/api/chat"_s, [=](const HttpRequest &) { return reply(status, body); });
        QCOMPARE(errorOf([&] { AIService::ollama(u"s"_s, u"u"_s, configFor(*m_providers)); }), message);
    }

    void ollamaNotRunning() {
        AIConfig c = configFor(*m_providers);
        c.ollamaBase = closedBase();
        // The message embeds the exact base that was tried, so the expectation is built from
        // c.ollamaBase after it has been changed.
        QCOMPARE(errorOf([&] { AIService::ollama(u"s"_s, u"u"_s, c); }),
                 u"Ollama injoignable sur %1. Lancez Ollama (ollama serve) ou choisissez un fournisseur cloud dans "
                 "Réglages."_s.arg(c.ollamaBase));
    }

    // --- OpenAI-compatible -------------------------------------------------------------------

    void openAISendsItsRequestAndTrims() {
        m_providers->setAnswer(u"\n Traduction \n\n"_s);
        AIConfig c = configFor(*m_providers);
        c.cloudModel = u"gpt-test"_s;
        QCOMPARE(AIService::openAICompatible(u"Système"_s, u"Texte"_s, c), u"Traduction"_s);
        const HttpRequest r = m_providers->chatRequests().constLast();
        QCOMPARE(r.path, u"/v1/chat/completions"_s);
        QCOMPARE(r.headers.value("authorization"), "Bearer sk-test");
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(body.value(u"model"_s).toString(), u"gpt-test"_s);
        QCOMPARE(body.value(u"temperature"_s).toDouble(), 0.4);
        // The raw check makes sure the number is written as 0.4 and not as a longer expansion that
        // would still parse to the same double.
        QVERIFY(r.body.contains("\"temperature\":0.4"));
        QCOMPARE(body.value(u"messages"_s).toArray().size(), 2);
        // No stream member is sent at all, unlike the Ollama body.
        QVERIFY(!body.contains(u"stream"_s));
    }

    void openAIFailures_data() {
        // A status that is not 2xx shows the raw body after the 'Erreur cloud : ' prefix, cut to
        // 200 characters. A body that is not valid UTF-8 leaves only the prefix. Other failures
        // give the unreadable-answer message.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The JSON wrapper adds 12 bytes to the 300 letters, giving 312 bytes, so the
        // 200-character cut falls inside the error text.
        const QByteArray longBody = "{\"error\":\"" + QByteArray(300, 'x') + "\"}";
        QTest::newRow("401 cut at 200") << 401 << longBody
                                        << u"Erreur cloud : "_s + QString::fromUtf8(longBody.left(200));
        QTest::newRow("401 short") << 401 << QByteArray("Clé refusée") << u"Erreur cloud : Clé refusée"_s;
        // The thumb with its skin-tone modifier counts as one unit, so 199 letters plus the emoji
        // fill the 200 and 'tail' is cut off.
        QTest::newRow("401 emoji counted as one") << 401 << (QByteArray(199, 'a') + "👍🏽tail")
                                                  << u"Erreur cloud : "_s + QString(199, u'a') + u"👍🏽"_s;
        QTest::newRow("500 not utf-8") << 500 << QByteArray("\xff\xfe\xfa") << u"Erreur cloud : "_s;
        QTest::newRow("no choices") << 200 << QByteArray(R"({"choices":[]})") << u"Réponse cloud illisible."_s;
        QTest::newRow("not json") << 200 << QByteArray("<html>") << u"Réponse cloud illisible."_s;
        QTest::newRow("content null") << 200 << QByteArray(R"({"choices":[{"message":{"content":null}}]})")
                                      << u"Réponse cloud illisible."_s;
    }
    void openAIFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        m_providers->server().route("POST", u"/v1/chat/completions"_s,
                                    [=](const HttpRequest &) { return reply(status, body, "text/plain"); });
        QCOMPARE(errorOf([&] { AIService::openAICompatible(u"s"_s, u"u"_s, configFor(*m_providers)); }), message);
    }

    void openAIWithoutKeySendsNothing() {
        AIConfig c = configFor(*m_providers);
        c.cloudKey.clear();
        QCOMPARE(errorOf([&] { AIService::openAICompatible(u"s"_s, u"u"_s, c); }),
                 u"Aucune clé API cloud. Ajoutez-la dans Réglages, ou utilisez Ollama (local)."_s);
        c.cloudKeyUnavailable = true;
        QCOMPARE(errorOf([&] { AIService::openAICompatible(u"s"_s, u"u"_s, c); }),
                 u"Trousseau du système indisponible : la clé API ne peut pas être lue."_s);
        // A key that would add headers of its own is not sent either.
        c.cloudKey = u"sk-a\r\nX-Injected: 1"_s;
        QCOMPARE(errorOf([&] { AIService::openAICompatible(u"s"_s, u"u"_s, c); }),
                 u"Clé API cloud invalide (caractère de contrôle)."_s);
        // requests() holds everything the fake received, not only chat calls, so none of the three
        // refusals above reached the network.
        QVERIFY(m_providers->server().requests().isEmpty());
    }

    // For this provider a transport failure is not turned into a message: the TransferError
    // reaches the caller with the kind network and a non-empty description.
    void openAITransportErrorPassesThrough() {
        AIConfig c = configFor(*m_providers);
        c.cloudBase = closedBase() + u"/v1"_s;
        try {
            AIService::openAICompatible(u"s"_s, u"u"_s, c);
            QFAIL("no error");
        } catch (const Http::TransferError &e) {
            QCOMPARE(e.kind(), Http::TransferError::network);
            QVERIFY(!e.description().isEmpty());
        }
    }

    // --- Redirects ---------------------------------------------------------------------------

    // A provider (or the maker's API) answering 307 to another host:port must not hand that
    // place the user's key, token or text; within the origin the request goes on without them.
    void secretsNeverFollowARedirectElsewhere_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("elsewhere");
        // Each of the four callers gets one row redirecting to another loopback port and one
        // redirecting back into the same origin.
        for (const bool away : {true, false}) {
            const char *where = away ? "to another port" : "within the origin";
            QTest::addRow("tobrix %s", where) << u"tobrix"_s << u"/ai/chat.php"_s << away;
            QTest::addRow("ollama %s", where) << u"ollama"_s << u"/api/chat"_s << away;
            QTest::addRow("openai %s", where) << u"openai"_s << u"/v1/chat/completions"_s << away;
            QTest::addRow("tool request %s", where) << u"request"_s << u"/request/submit.php"_s << away;
        }
    }
    void secretsNeverFollowARedirectElsewhere() {
        QFETCH(QString, provider);
        QFETCH(QString, path);
        QFETCH(bool, elsewhere);
        TestSupport::RemoteServer other;
        TestSupport::RemoteServer &home = m_providers->server();
        // The landing answers 401 whenever an authorization header arrives, and its body fits all
        // three answer formats. Any call therefore succeeds there only if the credential was
        // dropped on the way.
        const auto landing = [](const HttpRequest &r) {
            return reply(r.headers.contains("authorization") ? 401 : 200,
                         R"({"content":"ici","message":{"content":"ici"},"choices":[{"message":{"content":"ici"}}]})");
        };
        other.route("POST", u"/landing"_s, landing);
        home.route("POST", u"/landing"_s, landing);
        // Captures by reference; other, home and elsewhere all outlive the calls made during this
        // test.
        home.route("POST", path, [&](const HttpRequest &) {
            HttpResponse r = reply(307, {});
            // 307 keeps the method and body, so only the target differs between the two rows: the
            // other server or this one.
            r.location = ((elsewhere ? other.base() : home.base()) + u"/landing"_s).toUtf8();
            return r;
        });
        QString outcome;
        if (provider == u"request"_s) {
            // An empty result becomes 'envoyé', so submit outcomes compare as strings just like
            // the provider ones.
            outcome = ToolRequest::submit(home.base(), {u"Nom"_s, u"moi@exemple.fr"_s, u"Autre"_s, u"Idée"_s}, u"id"_s)
                          .value_or(u"envoyé"_s);
        } else {
            // Stores the provider choice and a cloud key, which complete then uses because it is
            // given no config; the maker's row uses the token set in init.
            m_providers->select(provider);
            AIConfig::saveCloudKey(u"sk-secret"_s);
            outcome = errorOf([&] { AIService::complete(u"s"_s, u"texte de l'utilisateur"_s); });
        }
        // Across origins the request must be refused with a message naming both origins, and the
        // other server must have received nothing.
        if (elsewhere) {
            QCOMPARE(outcome, u"Redirection refusée : %1 renvoie vers %2, où la requête n'a pas été envoyée."_s.arg(
                                  home.base(), other.base()));
            QVERIFY(other.requests().isEmpty());
        } else {
            // Followed, without the credential: the landing answered 200 only because none came.
            QCOMPARE(outcome, provider == u"request"_s ? u"envoyé"_s : QString());
            // The last request at home is the one that followed the redirect; it still carries the
            // user's text, so only the credential was removed.
            QVERIFY(home.requests().constLast().body.contains(provider == u"request"_s ? "Idée" : "texte de l"));
        }
    }

    // --- Every provider ----------------------------------------------------------------------

    void answersPastTheCapAreRefused_data() {
        // One row per provider path; each route returns a body padded far past kMaxAnswerBytes.
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("path");
        QTest::newRow("tobrix") << u"tobrix"_s << u"/ai/chat.php"_s;
        QTest::newRow("ollama") << u"ollama"_s << u"/api/chat"_s;
        QTest::newRow("openai") << u"openai"_s << u"/v1/chat/completions"_s;
    }
    void answersPastTheCapAreRefused() {
        QFETCH(QString, provider);
        QFETCH(QString, path);
        m_providers->select(provider);
        AIConfig::saveCloudKey(u"sk-test"_s);
        m_providers->server().route("POST", path, [](const HttpRequest &) {
            HttpResponse r = reply(200, R"({"content":"x"})");
            // The answer runs 1 MiB past the cap and announces no length, so the limit has to hold
            // while the body is read and cannot come from a Content-Length header.
            r.padToBytes = AIService::kMaxAnswerBytes + 1024 * 1024;
            r.announceLength = false;
            return r;
        });
        const QString message = errorOf([&] { AIService::complete(u"s"_s, u"u"_s); });
        // Only the start of the message is compared; qPrintable shows the full text when it does
        // not match.
        QVERIFY2(message.startsWith(u"Réponse trop volumineuse"_s), qPrintable(message));
    }

    // A missing or unrecognised provider setting falls back to the Ollama path.
    void completeUsesTheChosenProvider_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("path");
        QTest::newRow("absent") << QString() << u"/api/chat"_s;
        QTest::newRow("unknown") << u"mistral"_s << u"/api/chat"_s;
        QTest::newRow("tobrix") << u"tobrix"_s << u"/ai/chat.php"_s;
        QTest::newRow("ollama") << u"ollama"_s << u"/api/chat"_s;
        QTest::newRow("openai") << u"openai"_s << u"/v1/chat/completions"_s;
    }
    void completeUsesTheChosenProvider() {
        QFETCH(QString, provider);
        QFETCH(QString, path);
        m_providers->select(provider);
        // For the absent row the provider key is removed from the settings outright, so no stored
        // value is read, not even an empty one.
        if (provider.isNull()) {
            Defaults d;
            d.remove(u"tobrix.ai.provider"_s);
            d.sync();
        }
        AIConfig::saveCloudKey(u"sk-test"_s);
        m_providers->setAnswer(u"ok"_s);
        QCOMPARE(AIService::complete(u"s"_s, u"u"_s), u"ok"_s);
        const QList<HttpRequest> chats = m_providers->chatRequests();
        // Exactly one chat request, so complete did not also call a second provider.
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first().path, path);
    }

    void cancellingStopsAWaitingRequest() {
        m_providers->select(u"ollama"_s);
        m_providers->server().route("POST", u"/api/chat"_s, [](const HttpRequest &) {
            HttpResponse r = reply(200, R"({"message":{"content":"tard"}})");
            // The fake holds its answer back for 3 s.
            r.delayMs = 3000;
            return r;
        });
        QElapsedTimer clock;
        clock.start();
        // The callback starts reporting cancellation once 300 ms have passed; the first argument
        // is left empty.
        const RunContext context({}, [&clock] { return clock.elapsed() > 300; });
        QCOMPARE(errorOf([&] { AIService::complete(u"s"_s, u"u"_s, context); }), u"Traitement annulé."_s);
        // Finishing under 2.5 s shows the wait ended on cancellation, well before the 3 s delay
        // ran out.
        QVERIFY(clock.elapsed() < 2500);
    }
};

// Runs without a GUI application object, since only networking, settings and the keychain are
// used.
QTEST_GUILESS_MAIN(TestAIService)
#include "tst_aiservice.moc"
