#include "http.h"

#include "core/dynamiclibrary.h"
#include "core/toolengine.h"

#include <QFile>
#include <QLocale>

#include <curl/curl.h>

#include <memory>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

// The transfers go through libcurl: it reads from the socket only as fast as we take, so a
// server sending an endless body (announced, unannounced or chunked) is stopped at the cap with
// no more than a socket buffer behind it. It is opened at the first transfer, like the other
// libraries that only some tools need.
namespace Http {

namespace {

struct Curl {
    DYNAMIC_FUNCTION(curl_global_init)
    DYNAMIC_FUNCTION(curl_easy_init)
    DYNAMIC_FUNCTION(curl_easy_setopt)
    DYNAMIC_FUNCTION(curl_easy_perform)
    DYNAMIC_FUNCTION(curl_easy_getinfo)
    DYNAMIC_FUNCTION(curl_easy_cleanup)
    DYNAMIC_FUNCTION(curl_easy_strerror)
    DYNAMIC_FUNCTION(curl_slist_append)
    DYNAMIC_FUNCTION(curl_slist_free_all)
    bool loaded = false;
};

const Curl &curl() {
    static Curl api;
    static std::once_flag once;
    std::call_once(once, [] {
        void *library = DynamicLibrary::open("libcurl.so.4");
        bool ok = library != nullptr;
        DYNAMIC_RESOLVE(api, library, ok, curl_global_init)
        DYNAMIC_RESOLVE(api, library, ok, curl_easy_init)
        DYNAMIC_RESOLVE(api, library, ok, curl_easy_setopt)
        DYNAMIC_RESOLVE(api, library, ok, curl_easy_perform)
        DYNAMIC_RESOLVE(api, library, ok, curl_easy_getinfo)
        DYNAMIC_RESOLVE(api, library, ok, curl_easy_cleanup)
        DYNAMIC_RESOLVE(api, library, ok, curl_easy_strerror)
        DYNAMIC_RESOLVE(api, library, ok, curl_slist_append)
        DYNAMIC_RESOLVE(api, library, ok, curl_slist_free_all)
        api.loaded = ok && api.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    if (!api.loaded)
        throw TransferError(
            TransferError::network,
            u"Bibliothèque réseau libcurl introuvable. Installez-la avec : sudo apt install libcurl4"_s);
    return api;
}

QString megabytes(qint64 bytes) {
    return QLocale(QLocale::French).toString(double(bytes) / 1e6, 'f', bytes % 1000000 ? 1 : 0);
}

bool isWeb(const QUrl &url) {
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http"_L1 || scheme == "https"_L1);
}

// What one transfer keeps while it runs; the callbacks reach it through their user pointer.
struct Transfer {
    const Request *request = nullptr;
    QByteArray body;
    std::unique_ptr<QFile> file;
    qint64 received = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    enum class Stop { none, tooLarge, cancelled, writeFailed } stop = Stop::none;

    bool take(const char *data, qint64 size) {
        if (received + size > request->maxBytes) {
            stop = Stop::tooLarge;
            return false;
        }
        received += size;
        if (request->saveTo.isEmpty()) {
            body.append(data, size);
            return true;
        }
        if (!file) {
            file = std::make_unique<QFile>(request->saveTo);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                stop = Stop::writeFailed;
                return false;
            }
        }
        if (file->write(data, size) != size) {
            stop = Stop::writeFailed;
            return false;
        }
        return true;
    }

    void discard() {
        if (file) {
            file->close();
            file->remove();
        }
    }
};

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const qint64 bytes = qint64(size * count);
    return t->take(data, bytes) ? size_t(bytes) : 0;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // Each answer of a redirect chain starts with its status line: keep the last answer's headers.
    if (line.startsWith("HTTP/"))
        t->headers.clear();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        t->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return size * count;
}

int onProgress(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(user);
    if (t->request->context.isCancelled()) {
        t->stop = Transfer::Stop::cancelled;
        return 1;
    }
    if (total > t->request->maxBytes) {
        t->stop = Transfer::Stop::tooLarge;
        return 1;
    }
    if (t->request->progress && (now > 0 || total > 0))
        t->request->progress(now, total > 0 ? total : -1);
    return 0;
}

} // namespace

QByteArray Response::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

Response send(const Request &request) {
    if (!isWeb(request.url))
        throw TransferError(TransferError::badUrl,
                            u"Adresse invalide : « %1 » (http ou https attendu)."_s.arg(request.url.toString()));
    request.context.checkCancelled();
    const Curl &api = curl();

    std::unique_ptr<CURL, decltype(api.curl_easy_cleanup)> handle(api.curl_easy_init(), api.curl_easy_cleanup);
    if (!handle)
        throw TransferError(TransferError::network, u"Connexion impossible : mémoire insuffisante."_s);
    CURL *h = handle.get();

    Transfer transfer;
    transfer.request = &request;
    const QByteArray url = request.url.toEncoded();
    const bool secure = request.url.scheme() == "https"_L1;
    const QByteArray method = request.method.isEmpty() ? QByteArray("GET") : request.method.toUpper();

    struct curl_slist *headers = nullptr;
    for (const auto &[key, value] : request.headers)
        headers = api.curl_slist_append(headers, QByteArray(key + ": " + value).constData());
    std::unique_ptr<struct curl_slist, decltype(api.curl_slist_free_all)> headerList(headers, api.curl_slist_free_all);

    api.curl_easy_setopt(h, CURLOPT_URL, url.constData());
    api.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Never from https down to plain http.
    api.curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    api.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api.curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    api.curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    api.curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    api.curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
    // Compressed answers are unpacked, and the cap counts what they unpack to.
    api.curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    api.curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (method == "GET") {
        api.curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        api.curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        if (method != "POST")
            api.curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
        api.curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
        api.curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    api.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    api.curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    api.curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    api.curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    api.curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    api.curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    api.curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = api.curl_easy_perform(h);
    if (code != CURLE_OK) {
        transfer.discard();
        const QString host = request.url.host();
        if (transfer.stop == Transfer::Stop::cancelled || request.context.isCancelled())
            throw ToolError::cancelled();
        if (transfer.stop == Transfer::Stop::tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            throw TransferError(TransferError::tooLarge, u"Réponse trop volumineuse de %1 (plus de %2 Mo)."_s.arg(
                                                             host, megabytes(request.maxBytes)));
        if (transfer.stop == Transfer::Stop::writeFailed)
            throw FileSystemError(u"Impossible d'écrire « %1 »."_s.arg(request.saveTo));
        const QString detail = QString::fromUtf8(api.curl_easy_strerror(code));
        if (code == CURLE_OPERATION_TIMEDOUT)
            throw TransferError(TransferError::timeout, u"Délai dépassé : %1 n'a pas répondu à temps."_s.arg(host),
                                detail);
        if (code == CURLE_UNSUPPORTED_PROTOCOL)
            throw TransferError(TransferError::badUrl, u"Redirection refusée depuis %1."_s.arg(host), detail);
        throw TransferError(TransferError::network, u"Connexion impossible à %1 : %2"_s.arg(host, detail), detail);
    }

    if (!request.saveTo.isEmpty()) {
        // An empty body still leaves the file the caller asked for.
        if (!transfer.file) {
            transfer.file = std::make_unique<QFile>(request.saveTo);
            if (!transfer.file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw FileSystemError(u"Impossible d'écrire « %1 »."_s.arg(request.saveTo));
        }
        if (!transfer.file->flush()) {
            transfer.discard();
            throw FileSystemError(u"Impossible d'écrire « %1 »."_s.arg(request.saveTo));
        }
        transfer.file->close();
    }

    Response response;
    long status = 0;
    api.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char *finalUrl = nullptr;
    api.curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalUrl);
    response.status = int(status);
    response.body = std::move(transfer.body);
    response.url = finalUrl ? QUrl::fromEncoded(finalUrl) : request.url;
    response.headers = std::move(transfer.headers);
    return response;
}

} // namespace Http
