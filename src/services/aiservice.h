#pragma once

#include "aiconfig.h"
#include "core/runcontext.h"
#include "core/tobrixerror.h"

#include <QString>

// The one chat-completion client: a system prompt and a user text in, the model's answer out,
// through the provider chosen in the settings (the maker's cloud, a local Ollama server or an
// OpenAI-compatible endpoint). Blocking: call it from a worker thread (a tool run, a service),
// never from the UI thread. No state: the settings are read anew on every call.
namespace AIService {

// A provider's failure; its description is the French text shown to the user.
class AIError : public TobrixError {
public:
    explicit AIError(QString message) : m(std::move(message)) {}
    QString description() const override { return m; }
    QString message() const { return m; }

    QString m;
};

// The most an answer may weigh; a longer one ends the call with a French error.
inline constexpr qint64 kMaxAnswerBytes = qint64(8) << 20;

// Reads the settings, then asks the chosen provider; no fallback to another. Throws AIError,
// Http::TransferError (the OpenAI-compatible provider's transport failures, an answer too large)
// or ToolError::cancelled when `context` is cancelled.
QString complete(const QString &system, const QString &user, const RunContext &context = {});

QString tobrixCloud(const QString &system, const QString &user, const AIConfig &config, const RunContext &context = {});
QString ollama(const QString &system, const QString &user, const AIConfig &config, const RunContext &context = {});
QString openAICompatible(const QString &system, const QString &user, const AIConfig &config,
                         const RunContext &context = {});

// The Ollama model to use: the configured one when it is installed, else the first installed
// name that begins with it, else the first installed; the configured one when the server cannot
// be asked. Throws AIError when the server has no model at all.
QString resolveModel(const AIConfig &config, const RunContext &context = {});

} // namespace AIService
