/*
 * Sends one chat request to the provider chosen in the settings and returns the answer text.
 * complete loads the configuration and hands off to tobrixCloud, ollama or openAICompatible. Each
 * of these builds its address with endpoint, a compact JSON POST with jsonPost and, where needed,
 * a Bearer header with bearer, then picks fields out of the reply with objectOf. sendOr turns
 * transport failures into French AIError texts for the maker's cloud and Ollama, while the
 * OpenAI-compatible path lets Http::TransferError through. Before chatting, Ollama asks the server
 * which models are installed, through resolveModel.
 */
#include "aiservice.h"

#include "core/logging.h"
#include "keychain.h"
#include "platform/defaults.h"
#include "platform/http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace AIService {

namespace {

// Per-request timeouts in milliseconds: the local Ollama chat gets the longest (180 s), and the
// model listing only 5 s, so a missing server costs little before the chat call reports it.
constexpr int kTobrixTimeoutMs = 120000;
constexpr int kOllamaTimeoutMs = 180000;
constexpr int kTagsTimeoutMs = 5000;
constexpr int kCloudTimeoutMs = 120000;
// Counted in graphemes by utf8Prefix, not bytes, when an OpenAI-compatible error body is quoted to
// the user.
constexpr qsizetype kErrorBodyCharacters = 200;

// A base and a fixed path as an address the client can send to; nothing when it does not parse
// as an http or https URL with a host.
std::optional<QUrl> endpoint(const QString &base, const QString &path) {
    const QUrl url(base + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s))
        return std::nullopt;
    return url;
}

Http::Request jsonPost(const QUrl &url, const QJsonObject &body, int timeoutMs, const RunContext &context) {
    Http::Request request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeoutMs = timeoutMs;
    // Every provider's answer is capped at kMaxAnswerBytes; passing it raises the transport's
    // tooLarge error, which sendOr lets through unchanged.
    request.maxBytes = kMaxAnswerBytes;
    request.context = context;
    return request;
}

// The body as a JSON object; an empty object when it is anything else.
QJsonObject objectOf(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // A reply that is JSON but an array, or not JSON at all, gives an empty object, so callers
    // simply find their keys missing and fall to their error branches.
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

// The system/user role layout is shared by the Ollama and OpenAI-compatible bodies.
QJsonArray chatMessages(const QString &system, const QString &user) {
    return {QJsonObject{{u"role"_s, u"system"_s}, {u"content"_s, system}},
            QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, user}}};
}

// The first `count` user-perceived characters of a UTF-8 body; empty when it is not UTF-8.
QString utf8Prefix(const QByteArray &body, qsizetype count) {
    // Stateless: each body is decoded on its own, with no partial sequence carried over from an
    // earlier call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    // Each step passes one whole grapheme, so a letter followed by a combining accent counts once
    // and is never split.
    while (seen < count && graphemes.toNextBoundary() >= 0)
        ++seen;
    // Fewer graphemes than asked means the body ends first and is returned whole; for example a
    // 3-grapheme body with count 200 returns all 3.
    return seen < count ? text : text.left(graphemes.position());
}

// The Authorization header for a secret; a secret holding line breaks or other control
// characters would write headers of its own into the request, so it is refused.
QByteArray bearer(const QString &secret, const QString &refusal) {
    // Checked per UTF-16 unit: below 0x20 covers CR and LF, and 0x7f is DEL.
    if (std::any_of(secret.begin(), secret.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        throw AIError(refusal);
    return "Bearer " + secret.toUtf8();
}

// Sends a request whose transport failures become `unreachable`; an answer past the size cap,
// a refused redirect and a cancellation keep their own errors, which say what happened.
Http::Response sendOr(const Http::Request &request, const QString &unreachable) {
    try {
        return Http::send(request);
    } catch (const Http::TransferError &error) {
        // Only these two kinds are rethrown as they are; every other transfer failure is logged
        // and replaced by the caller's French message. Exceptions other than Http::TransferError
        // are not caught here.
        if (error.kind() == Http::TransferError::tooLarge || error.kind() == Http::TransferError::badUrl)
            throw;
        // User info and query are stripped so no credentials embedded in the address reach the
        // log.
        qCWarning(lcAi) << "Provider unreachable at" << request.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                        << ':' << error.description() << error.detail();
        throw AIError(unreachable);
    }
}

} // namespace

QString complete(const QString &system, const QString &user, const RunContext &context) {
    // The keyring is asked only by the provider that needs a secret.
    AIConfig config = AIConfig::load(AIConfig::KeyReading::skip);
    // Only the openai case reads the keyring, through readCloudKey, so choosing Ollama never
    // touches it. The tobrix case and any value not listed leave the switch and reach tobrixCloud.
    switch (config.provider) {
    case AIConfig::Provider::ollama:
        return ollama(system, user, config, context);
    case AIConfig::Provider::openai: {
        Defaults defaults;
        config.readCloudKey(defaults);
        return openAICompatible(system, user, config, context);
    }
    case AIConfig::Provider::tobrix:
        break;
    }
    return tobrixCloud(system, user, config, context);
}

QString tobrixCloud(const QString &system, const QString &user, const AIConfig &config, const RunContext &context) {
    const Keychain::Lookup token = Keychain::lookup(u"auth_token"_s);
    // A keyring that cannot be asked and a token that is absent get different messages; only a
    // found token goes on.
    if (token.status == Keychain::Status::unavailable)
        throw AIError(u"Trousseau du système indisponible : le jeton Tobrix Cloud ne peut pas être lu."_s);
    if (token.status != Keychain::Status::found)
        throw AIError(u"Aucun compte Tobrix Cloud sur cet ordinateur : choisissez « Ollama (local) » ou une clé API "
                      "perso dans Réglages › IA."_s);
    const auto url = endpoint(config.tobrixBase, u"/ai/chat.php"_s);
    if (!url)
        throw AIError(u"URL Tobrix Cloud invalide"_s);

    Http::Request request =
        jsonPost(*url, QJsonObject{{u"system"_s, system}, {u"user"_s, user}}, kTobrixTimeoutMs, context);
    request.headers.append(
        {"Authorization", bearer(token.value, u"Jeton Tobrix Cloud invalide (caractère de contrôle)."_s)});
    const Http::Response response =
        sendOr(request, u"Tobrix Cloud injoignable (pas de connexion ?). Vous pouvez basculer sur Ollama local "
                        "dans Réglages."_s);

    const QJsonObject answer = objectOf(response.body);
    const QJsonValue content = answer.value(u"content"_s);
    // A 200 with a missing or empty content does not return here and ends in the generic error
    // carrying code 200.
    if (response.status == 200 && content.isString() && !content.toString().isEmpty())
        return content.toString(); // as sent: the maker's cloud answer is not trimmed
    const QJsonValue error = answer.value(u"error"_s);
    // The server's own error text wins over the status, so a 402 that carries an "error" string
    // shows that string rather than the credits message.
    if (error.isString())
        throw AIError(error.toString());
    if (response.status == 402)
        throw AIError(u"Crédits IA épuisés."_s);
    throw AIError(u"Erreur Tobrix Cloud (code %1)."_s.arg(response.status));
}

QString resolveModel(const AIConfig &config, const RunContext &context) {
    // An unparsable base does not stop here: the configured name is kept, and ollama has already
    // refused the same base before calling.
    const auto url = endpoint(config.ollamaBase, u"/api/tags"_s);
    if (!url)
        return config.ollamaModel;
    Http::Request request;
    request.url = *url;
    request.timeoutMs = kTagsTimeoutMs;
    request.maxBytes = kMaxAnswerBytes;
    request.context = context;
    Http::Response response;
    // Any transfer failure of the listing falls back to the configured model, so a server that
    // cannot list still gets a chat attempt.
    try {
        response = Http::send(request);
    } catch (const Http::TransferError &error) {
        qCInfo(lcAi) << "Cannot list the local models, keeping" << config.ollamaModel << ':' << error.detail();
        return config.ollamaModel;
    }

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return config.ollamaModel;
    const QJsonValue models = doc.object().value(u"models"_s);
    if (!models.isArray())
        return config.ollamaModel;
    QStringList installed;
    // Entries without a string name are skipped without abandoning the list; only a non-object
    // entry discards it.
    for (const QJsonValue &model : models.toArray()) {
        if (!model.isObject())
            return config.ollamaModel; // an array of objects, or not a list of models at all
        const QJsonValue name = model.toObject().value(u"name"_s);
        if (name.isString())
            installed << name.toString();
    }
    // Only an empty list is fatal; an empty list here can also come from a list whose entries all
    // lack a name.
    if (installed.isEmpty())
        throw AIError(u"Aucun modèle Ollama installé. Lancez par ex. : ollama pull llama3.1"_s);
    if (installed.contains(config.ollamaModel))
        return config.ollamaModel;
    // Prefix match in server order: configured "llama3.1" with installed "llama3.1:8b" and
    // "mistral" returns "llama3.1:8b"; configured "phi" with only "mistral" returns "mistral".
    for (const QString &name : std::as_const(installed))
        if (name.startsWith(config.ollamaModel))
            return name;
    return installed.first();
}

QString ollama(const QString &system, const QString &user, const AIConfig &config, const RunContext &context) {
    const auto url = endpoint(config.ollamaBase, u"/api/chat"_s);
    // Checked before resolveModel so an invalid base fails without a listing request.
    if (!url)
        throw AIError(u"URL Ollama invalide"_s);
    const QString model = resolveModel(config, context);

    // With stream false the server replies with one JSON object rather than a line per token,
    // which is what objectOf reads.
    const QJsonObject body{{u"model"_s, model}, {u"stream"_s, false}, {u"messages"_s, chatMessages(system, user)}};
    const Http::Response response =
        sendOr(jsonPost(*url, body, kOllamaTimeoutMs, context),
               u"Ollama injoignable sur %1. Lancez Ollama (ollama serve) ou choisissez un fournisseur cloud dans "
               "Réglages."_s.arg(config.ollamaBase));
    if (response.status != 200)
        throw AIError(u"Ollama a répondu une erreur avec le modèle « %1 »."_s.arg(model));

    const QJsonValue message = objectOf(response.body).value(u"message"_s);
    const QJsonValue content = message.toObject().value(u"content"_s);
    if (!message.isObject() || !content.isString())
        throw AIError(u"Réponse Ollama illisible."_s);
    return content.toString().trimmed();
}

QString openAICompatible(const QString &system, const QString &user, const AIConfig &config,
                         const RunContext &context) {
    // An empty key is told apart from an unreadable keyring through the flag readCloudKey left in
    // the configuration.
    if (config.cloudKey.isEmpty()) {
        if (config.cloudKeyUnavailable)
            throw AIError(u"Trousseau du système indisponible : la clé API ne peut pas être lue."_s);
        throw AIError(u"Aucune clé API cloud. Ajoutez-la dans Réglages, ou utilisez Ollama (local)."_s);
    }
    const auto url = endpoint(config.cloudBase, u"/chat/completions"_s);
    if (!url)
        throw AIError(u"URL cloud invalide"_s);

    const QJsonObject body{
        {u"model"_s, config.cloudModel}, {u"messages"_s, chatMessages(system, user)}, {u"temperature"_s, 0.4}};
    // Built before the request so a key with control characters fails before anything is sent.
    const QByteArray authorization = bearer(config.cloudKey, u"Clé API cloud invalide (caractère de contrôle)."_s);
    Http::Request request = jsonPost(*url, body, kCloudTimeoutMs, context);
    request.headers.append({"Authorization", authorization});
    // The transport's own failure is passed on as it is.
    const Http::Response response = Http::send(request);
    // Any non-200 quotes up to the first 200 graphemes of the body; a body that is not UTF-8
    // leaves only the prefix text.
    if (response.status != 200)
        throw AIError(u"Erreur cloud : "_s + utf8Prefix(response.body, kErrorBodyCharacters));

    const QJsonArray choices = objectOf(response.body).value(u"choices"_s).toArray();
    // All choices must be objects, not only the first, for the reply to count as readable; only
    // the first choice's message is used.
    const bool allObjects =
        std::all_of(choices.begin(), choices.end(), [](const QJsonValue &v) { return v.isObject(); });
    const QJsonValue message = choices.isEmpty() ? QJsonValue() : choices.first().toObject().value(u"message"_s);
    const QJsonValue content = message.toObject().value(u"content"_s);
    if (choices.isEmpty() || !allObjects || !message.isObject() || !content.isString())
        throw AIError(u"Réponse cloud illisible."_s);
    return content.toString().trimmed();
}

} // namespace AIService
