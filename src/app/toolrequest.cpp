/*
 * Builds a tool request for the web API, sends it, and asks the AI service to reword a
 * description. installationId reuses the UUID kept in the defaults or makes and stores a new one.
 * body packs the form and that id into compact JSON, and submit posts it to endpoint(apiBase).
 * submit returns nothing when the server answers 200, and otherwise the French text to show.
 * reformulate runs the fixed prompt through AIService::complete and turns any std::exception into
 * an absent answer.
 */
#include "toolrequest.h"

#include "platform/http.h"
#include "services/aiservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace ToolRequest {

QString endpoint(const QString &apiBase) {
    return apiBase + u"/request/submit.php"_s;
}

QString installationId(Defaults &defaults) {
    const QString key = QString::fromLatin1(kInstallationIdKey);
    const std::optional<QString> kept = defaults.string(key);
    // A kept value is reused only when it parses as a UUID; otherwise a new one is made and
    // written over it.
    if (kept && !QUuid::fromString(*kept).isNull())
        return *kept;
    // Upper case without braces, so a kept id has the same 36-character form each launch.
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.setString(key, made);
    defaults.sync();
    return made;
}

QByteArray body(const Form &form, const QString &installationId) {
    const QJsonObject object{{u"name"_s, form.name},
                             {u"email"_s, form.email},
                             {u"category"_s, form.category},
                             {u"description"_s, form.description},
                             {u"device_id"_s, installationId}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QString> submit(const QString &apiBase, const Form &form, const QString &installationId, int timeoutMs) {
    // StrictMode makes parsing fail on invalid characters instead of repairing them, so a
    // malformed API base is caught here rather than sent.
    const QUrl url(endpoint(apiBase), QUrl::StrictMode);
    // Only an http or https URL with a host is sent. For example, an empty apiBase gives
    // "/request/submit.php", which has no host, so the answer is "URL invalide".
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http"_L1 && url.scheme() != "https"_L1))
        return u"URL invalide"_s;
    Http::Request request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body(form, installationId);
    request.timeoutMs = timeoutMs;
    try {
        const Http::Response response = Http::send(request);
        // Only 200 counts as accepted; any other status, even another 2xx, gives the refusal text.
        if (response.status == 200)
            return std::nullopt;
        return u"Envoi refusé par le serveur."_s;
    } catch (const Http::TransferError &e) {
        // A redirect elsewhere is refused (the form holds the user's address): say where to.
        if (e.kind() == Http::TransferError::badUrl)
            return e.description();
        return u"Serveur injoignable. Réessayez plus tard."_s;
    }
}

QString reformulationPrompt() {
    return u"Tu aides à cadrer une demande d'outil. À partir de la description, renvoie en français :\n"
           u"Objectif :\n"
           u"Catégorie : (Audio/Vidéo/Images/PDF/IA/Fichiers/Web/Autre)\n"
           u"Complexité : (Simple/Moyenne/Élevée)\n"
           u"Temps estimé : (Faible/Moyen/Important)"_s;
}

std::optional<QString> reformulate(const QString &description) {
    try {
        // Only std::exception and its subclasses are caught.
        return AIService::complete(reformulationPrompt(), description);
    } catch (const std::exception &) {
        return std::nullopt; // the screen simply gets no rewording
    }
}

} // namespace ToolRequest
