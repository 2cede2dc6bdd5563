/*
 * Fakes three chat services on one RemoteServer. The constructor installs four route handlers that
 * all read a shared, mutex-guarded Answers record, so setAnswer and setOllamaModels change what
 * later requests receive. The handlers run on the server's thread, which is why every read and
 * write of Answers takes its mutex. The static helpers pull the system and user texts out of a
 * recorded request in either body layout, and select points the process's environment and settings
 * at the server.
 */
#include "aiproviders.h"

#include "platform/defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

namespace TestSupport {

// Shared by this object and every handler lambda through a shared_ptr, so each handler holds its
// own reference and sees later changes.
struct AIProviders::Answers {
    QMutex mutex;
    QString answer = QStringLiteral("Réponse du modèle");
    QStringList models{QStringLiteral("llama3.1:8b")};

    // Copies the answer under the lock, since the server thread may read it while a test thread
    // calls setAnswer.
    QString content() {
        QMutexLocker lock(&mutex);
        return answer;
    }
};

namespace {

// Serialises compactly; status defaults to 200 and the other HttpResponse fields keep their
// defaults.
HttpResponse json(const QJsonObject &object, int status = 200) {
    HttpResponse r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

QJsonObject bodyOf(const HttpRequest &request) {
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

AIProviders::AIProviders() : m_answers(std::make_shared<Answers>()) {
    // A copy of the shared_ptr is captured rather than this, so the handlers reach Answers without
    // going through the AIProviders object.
    auto answers = m_answers;
    m_server.route("POST", QStringLiteral("/ai/chat.php"), [answers](const HttpRequest &) {
        return json({{QStringLiteral("content"), answers->content()}});
    });
    m_server.route("GET", QStringLiteral("/api/tags"), [answers](const HttpRequest &) {
        QJsonArray models;
        {
            // The lock covers only the copying of the names; the JSON reply is built after it is
            // released.
            QMutexLocker lock(&answers->mutex);
            for (const QString &name : std::as_const(answers->models))
                models.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("size"), 1}});
        }
        return json({{QStringLiteral("models"), models}});
    });
    m_server.route("POST", QStringLiteral("/api/chat"), [answers](const HttpRequest &request) {
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                  {QStringLiteral("content"), answers->content()}};
        // Echoes the model named in the request body.
        return json({{QStringLiteral("model"), bodyOf(request).value(QStringLiteral("model"))},
                     {QStringLiteral("message"), message},
                     {QStringLiteral("done"), true}});
    });
    m_server.route("POST", QStringLiteral("/v1/chat/completions"), [answers](const HttpRequest &) {
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                  {QStringLiteral("content"), answers->content()}};
        const QJsonObject choice{{QStringLiteral("index"), 0},
                                 {QStringLiteral("message"), message},
                                 {QStringLiteral("finish_reason"), "stop"}};
        return json({{QStringLiteral("object"), QStringLiteral("chat.completion")},
                     {QStringLiteral("choices"), QJsonArray{choice}}});
    });
}

void AIProviders::setAnswer(const QString &text) {
    QMutexLocker lock(&m_answers->mutex);
    m_answers->answer = text;
}

void AIProviders::setOllamaModels(const QStringList &names) {
    QMutexLocker lock(&m_answers->mutex);
    m_answers->models = names;
}

// Every recorded request except the model listing counts, including ones the server answered with
// 404.
QList<HttpRequest> AIProviders::chatRequests() const {
    QList<HttpRequest> chats;
    for (const HttpRequest &r : m_server.requests())
        if (r.path != QStringLiteral("/api/tags"))
            chats << r;
    return chats;
}

QJsonObject AIProviders::lastChat() const {
    const QList<HttpRequest> chats = chatRequests();
    // An empty object when no chat request has arrived yet.
    return chats.isEmpty() ? QJsonObject() : bodyOf(chats.last());
}

QString AIProviders::systemPrompt(const HttpRequest &request) {
    const QJsonObject body = bodyOf(request);
    // A top-level "system" member wins; otherwise the first message's content is used, and a
    // missing array or member yields an empty string.
    if (body.contains(QStringLiteral("system")))
        return body.value(QStringLiteral("system")).toString();
    return body.value(QStringLiteral("messages"))
        .toArray()
        .at(0)
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
}

QString AIProviders::userText(const HttpRequest &request) {
    const QJsonObject body = bodyOf(request);
    // Same rule as systemPrompt, with "user" and the second message.
    if (body.contains(QStringLiteral("user")))
        return body.value(QStringLiteral("user")).toString();
    return body.value(QStringLiteral("messages"))
        .toArray()
        .at(1)
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
}

void AIProviders::select(const QString &provider) {
    // Both variables get the server's base URL; qputenv changes this process's environment only,
    // so select must run before the code under test reads them.
    qputenv("TOBRIX_API_BASE", base().toUtf8());
    qputenv("OLLAMA_HOST", base().toUtf8());
    Defaults defaults;
    defaults.setString(QStringLiteral("tobrix.ai.provider"), provider);
    defaults.setString(QStringLiteral("tobrix.ai.cloud.base"), cloudBase());
    defaults.sync();
}

} // namespace TestSupport
