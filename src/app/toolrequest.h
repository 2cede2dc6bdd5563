#pragma once

#include "platform/defaults.h"

#include <QString>

#include <optional>

// A tool request sent to the maker's web API, and the rewording of its description by the chosen
// AI provider. The senders block: the application model calls them on its worker threads.
namespace ToolRequest {

// What the user filled in, sent unchanged.
struct Form {
    QString name;
    QString email;
    QString category;
    QString description;
};

inline constexpr int kTimeoutMs = 12000;
inline constexpr auto kInstallationIdKey = "tobrix.installationId";

// Where requests go: the API base followed by "/request/submit.php".
QString endpoint(const QString &apiBase);

// This installation's identifier, sent with every request: a UUID made on first need and kept in
// the settings, so it stays the same across launches. Call it on the thread that owns `defaults`.
QString installationId(Defaults &defaults);

// The JSON body: the four fields and "device_id".
QByteArray body(const Form &form, const QString &installationId);

// Posts the request and waits (at most kTimeoutMs by default). Absent when the server took it
// (HTTP 200); otherwise the French text to show: "URL invalide", "Serveur injoignable. Réessayez
// plus tard.", "Envoi refusé par le serveur." or the refusal of a redirect to another place (the
// form is never sent there). The answer's body is not read.
std::optional<QString> submit(const QString &apiBase, const Form &form, const QString &installationId,
                              int timeoutMs = kTimeoutMs);

// The instructions that frame the rewording.
QString reformulationPrompt();

// The AI provider's rewording of `description`; absent on any failure (which is not shown).
std::optional<QString> reformulate(const QString &description);

} // namespace ToolRequest
