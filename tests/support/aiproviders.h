#pragma once

#include "remoteserver.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace TestSupport {

// Loopback stand-ins for the three chat providers, on one RemoteServer: the maker's
// "/ai/chat.php", Ollama's "/api/tags" and "/api/chat", and an OpenAI-compatible
// "/v1/chat/completions". Each answers answer() in its own wire format; any route can be replaced
// through server() to answer something else. Requests are recorded by the server.
class AIProviders {
public:
    AIProviders();

    RemoteServer &server() { return m_server; }
    // "http://127.0.0.1:<port>"
    QString base() const { return m_server.base(); }
    // The OpenAI-compatible base, with its "/v1".
    QString cloudBase() const { return base() + QStringLiteral("/v1"); }

    // What every provider answers (as `content`).
    void setAnswer(const QString &text);
    // The names Ollama lists as installed.
    void setOllamaModels(const QStringList &names);

    // The chat requests received (every path but "/api/tags"), in order.
    QList<HttpRequest> chatRequests() const;
    // The last chat request's body as JSON.
    QJsonObject lastChat() const;
    // The system prompt of a chat request, whatever the provider's format.
    static QString systemPrompt(const HttpRequest &request);
    static QString userText(const HttpRequest &request);

    // Points this process at the server: TOBRIX_API_BASE, OLLAMA_HOST, and in the user's settings
    // the provider and the OpenAI-compatible base.
    void select(const QString &provider);

private:
    struct Answers;
    std::shared_ptr<Answers> m_answers;
    RemoteServer m_server;
};

} // namespace TestSupport
