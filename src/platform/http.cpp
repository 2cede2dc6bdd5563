/*
 * Runs one blocking HTTP exchange through libcurl and follows redirects itself. send checks the
 * address, takes the function table from curl(), and points the body, header and progress
 * callbacks of one easy handle at a single Transfer, whose stop field records why a callback
 * aborted. Each pass of send's loop performs one hop. onHeader resets the headers at every status
 * line and flags redirect statuses, so only the last answer is kept. A libcurl failure goes
 * through fail, which removes any partial file and turns the stop reason or code into a thrown
 * error.
 */
#include "http.h"

#include "core/dynamiclibrary.h"
#include "core/logging.h"
#include "core/toolengine.h"

#include <QElapsedTimer>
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

// The libcurl entry points used here, as an X-macro; DYNAMIC_TABLE builds the Curl table from it,
// and its members of these names are called below.
#define CURL_FUNCTIONS(F)                                                                                              \
    F(curl_global_init)                                                                                                \
    F(curl_easy_init)                                                                                                  \
    F(curl_easy_setopt)                                                                                                \
    F(curl_easy_perform)                                                                                               \
    F(curl_easy_getinfo)                                                                                               \
    F(curl_easy_cleanup)                                                                                               \
    F(curl_easy_strerror)                                                                                              \
    F(curl_slist_append)                                                                                               \
    F(curl_slist_free_all)
DYNAMIC_TABLE(Curl, CURL_FUNCTIONS)

const Curl &curl() {
    // With call_once, loading and curl_global_init run once per process even when several threads
    // make their first transfer together; a failed load is never retried.
    static Curl api;
    static std::once_flag once;
    std::call_once(once, [] {
        api.loaded = api.open("libcurl.so.4");
        if (api.loaded && api.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            qCWarning(lcNetwork) << "libcurl could not be initialised";
            api.loaded = false;
        }
    });
    // Checked on every call, so after a failed load each later transfer throws this error again.
    if (!api.loaded)
        throw TransferError(
            TransferError::network,
            u"Bibliothèque réseau libcurl introuvable. Installez-la avec : sudo apt install libcurl4"_s);
    return api;
}

QString megabytes(qint64 bytes) {
    // Decimal megabytes in French form, with one decimal unless the count is a whole number of
    // millions: the default cap 8388608 leaves 388608, so it shows as "8,4", while 5000000 shows
    // as "5".
    return QLocale(QLocale::French).toString(double(bytes) / 1e6, 'f', bytes % 1000000 ? 1 : 0);
}

bool isWeb(const QUrl &url) {
    const QString scheme = url.scheme();
    // send applies this to the caller's address and again to every redirect target before asking
    // it.
    return url.isValid() && !url.host().isEmpty() && (scheme == "http"_L1 || scheme == "https"_L1);
}

// What one transfer keeps while it runs; the callbacks reach it through their user pointer.
struct Transfer {
    const Request *request = nullptr;
    QByteArray body;
    std::unique_ptr<QFile> file;
    // Redirect bodies return from take before being counted, so only the final body counts against
    // maxBytes.
    qint64 received = 0;
    // When the last byte arrived (or the transfer started), for the idle time-out.
    QElapsedTimer idle;
    // The download count at the last progress call; -1 makes the first call of each hop count as
    // fresh data and restart the idle clock.
    curl_off_t lastSeen = -1;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The body of a redirect is not the answer: it is read and dropped.
    bool redirecting = false;
    // libcurl only reports that a callback stopped it, so fail reads this field to choose the
    // error.
    enum class Stop { none, tooLarge, cancelled, writeFailed, idle } stop = Stop::none;

    bool take(const char *data, qint64 size) {
        if (redirecting)
            return true;
        // Checked before counting, so nothing beyond the cap is kept: with maxBytes 100 and 90
        // received, a 20-byte block is refused whole rather than cut to 10.
        if (received + size > request->maxBytes) {
            stop = Stop::tooLarge;
            return false;
        }
        received += size;
        if (request->saveTo.isEmpty()) {
            body.append(data, size);
            return true;
        }
        // Opened at the first body byte, so a transfer failing before any body leaves no file;
        // later hops reuse it because redirect bodies never get this far.
        if (!file) {
            file = std::make_unique<QFile>(request->saveTo);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                qCWarning(lcNetwork) << "Cannot write" << request->saveTo << ':' << file->errorString();
                stop = Stop::writeFailed;
                return false;
            }
        }
        if (file->write(data, size) != size) {
            qCWarning(lcNetwork) << "Cannot write" << request->saveTo << ':' << file->errorString();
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

// libcurl expects the count of bytes handled back; any other value, 0 here, ends the transfer with
// a write error that fail explains through the stop reason.
size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const qint64 bytes = qint64(size * count);
    return t->take(data, bytes) ? size_t(bytes) : 0;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    // Each answer starts with its status line: keep the last answer's headers.
    if (line.startsWith("HTTP/")) {
        t->headers.clear();
        // The status is the second space-separated word: "HTTP/1.1 302 Found" gives 302, "HTTP/2
        // 200" gives 200; only the five redirect codes mark the coming body to be dropped.
        const int status = line.split(' ').value(1).toInt();
        t->redirecting = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }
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
    // total is the size the server announced, 0 when unknown, so an oversized announced body is
    // refused before its bytes arrive; an unannounced one is caught in take.
    if (total > t->request->maxBytes) {
        t->stop = Transfer::Stop::tooLarge;
        return 1;
    }
    // Any change in the received count resets the idle clock; it runs out only across calls where
    // nothing new arrived.
    if (now != t->lastSeen) {
        t->lastSeen = now;
        t->idle.restart();
    } else if (t->request->idleTimeoutMs > 0 && t->idle.elapsed() > t->request->idleTimeoutMs) {
        t->stop = Transfer::Stop::idle;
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

namespace {

// Headers that prove who the user is: they go to the address the caller named, never further.
bool isCredential(const QByteArray &name) {
    // Exact names only, in any letter case: a credential under another header name is passed on to
    // redirects.
    for (const char *secret : {"authorization", "proxy-authorization", "cookie", "x-api-key", "api-key"})
        if (name.compare(secret, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// "https://hôte:port", the place a refused redirect would have led to.
QString placeOf(const QUrl &url) {
    // The port is written even when the address gives none, 443 for https and 80 otherwise, as
    // sameOrigin compares it.
    return url.scheme() + u"://"_s + url.host() + u':' +
           QString::number(url.port(url.scheme() == "https"_L1 ? 443 : 80));
}

QByteArray locationOf(const Transfer &t) {
    for (const auto &[key, value] : t.headers)
        if (key.compare("location", Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The user reads French: the common failures get a sentence of their own, the rare ones keep
// libcurl's words after a French lead.
QString networkMessage(CURLcode code, const QString &host, const QString &detail) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"Adresse introuvable : %1 (vérifiez l'adresse et la connexion Internet)."_s.arg(host);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return u"Proxy introuvable pour joindre %1 (vérifiez les réglages du proxy)."_s.arg(host);
    case CURLE_COULDNT_CONNECT:
        return u"Connexion impossible à %1 : le serveur ne répond pas ou refuse la connexion."_s.arg(host);
    case CURLE_SSL_CONNECT_ERROR:
        return u"Connexion sécurisée impossible avec %1."_s.arg(host);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return u"Certificat de sécurité de %1 refusé : la connexion n'est pas sûre."_s.arg(host);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return u"Connexion interrompue par %1."_s.arg(host);
    case CURLE_PARTIAL_FILE:
        return u"Réponse incomplète de %1 : la connexion a été coupée avant la fin."_s.arg(host);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return u"Réponse incompréhensible de %1."_s.arg(host);
    case CURLE_BAD_CONTENT_ENCODING:
        return u"Réponse de %1 mal compressée."_s.arg(host);
    case CURLE_TOO_MANY_REDIRECTS:
        return u"Trop de redirections depuis %1."_s.arg(host);
    case CURLE_OUT_OF_MEMORY:
        return u"Mémoire insuffisante pour la réponse de %1."_s.arg(host);
    default:
        return u"Connexion impossible à %1 (%2)."_s.arg(host, detail);
    }
}

[[noreturn]] void fail(const Curl &api, CURLcode code, Transfer &transfer, const QUrl &url) {
    transfer.discard();
    const Request &request = *transfer.request;
    const QString host = url.host();
    // The context is asked again because a cancel can land after the last progress poll, while
    // libcurl stopped for another reason.
    if (transfer.stop == Transfer::Stop::cancelled || request.context.isCancelled())
        throw ToolError::cancelled();
    if (transfer.stop == Transfer::Stop::tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        throw TransferError(TransferError::tooLarge, u"Réponse trop volumineuse de %1 (plus de %2 Mo)."_s.arg(
                                                         host, megabytes(request.maxBytes)));
    if (transfer.stop == Transfer::Stop::writeFailed)
        throw FileSystemError(u"Impossible d'écrire « %1 »."_s.arg(request.saveTo));
    const QString detail = QString::fromUtf8(api.curl_easy_strerror(code));
    // Seconds are rounded down but never shown as 0: idleTimeoutMs 1500 and 500 both read as 1 s.
    if (transfer.stop == Transfer::Stop::idle)
        throw TransferError(TransferError::timeout,
                            u"Délai dépassé : %1 n'envoie plus rien depuis %2 s."_s.arg(host).arg(
                                std::max(1, request.idleTimeoutMs / 1000)),
                            detail);
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw TransferError(TransferError::timeout, u"Délai dépassé : %1 n'a pas répondu à temps."_s.arg(host), detail);
    throw TransferError(TransferError::network, networkMessage(code, host, detail), detail);
}

} // namespace

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == "https"_L1 ? 443 : 80) == b.port(b.scheme() == "https"_L1 ? 443 : 80);
}

Response send(const Request &request) {
    // The address is checked before libcurl is loaded, so a bad address fails the same way whether
    // or not the library is installed.
    if (!isWeb(request.url))
        throw TransferError(TransferError::badUrl,
                            u"Adresse invalide : « %1 » (http ou https attendu)."_s.arg(request.url.toString()));
    request.context.checkCancelled();
    const Curl &api = curl();

    // The handle is freed on every exit, including the throws from fail and the redirect checks.
    std::unique_ptr<CURL, decltype(api.curl_easy_cleanup)> handle(api.curl_easy_init(), api.curl_easy_cleanup);
    if (!handle)
        throw TransferError(TransferError::network, u"Connexion impossible : mémoire insuffisante."_s);
    CURL *h = handle.get();

    Transfer transfer;
    transfer.request = &request;

    // The first request carries every header; a redirect's carries none of the credentials.
    // A request with credentials or a body of the user's (a prompt, a form) must not reach
    // another scheme, host or port at all: the user named one place, not the one it sends on to.
    using HeaderList = std::unique_ptr<struct curl_slist, decltype(api.curl_slist_free_all)>;
    // Builds a fresh list each call; libcurl keeps pointing at the list it was given, so headers
    // is only reassigned together with a new CURLOPT_HTTPHEADER.
    const auto headerList = [&](bool withCredentials) {
        struct curl_slist *list = nullptr;
        for (const auto &[key, value] : request.headers)
            if (withCredentials || !isCredential(key))
                list = api.curl_slist_append(list, QByteArray(key + ": " + value).constData());
        return HeaderList(list, api.curl_slist_free_all);
    };
    HeaderList headers = headerList(true);
    // Any non-empty body counts, whatever the method, as does any credential header; either one
    // binds every redirect to the first address's origin.
    const bool carriesSecret =
        !request.body.isEmpty() || std::any_of(request.headers.begin(), request.headers.end(),
                                               [](const auto &h) { return isCredential(h.first); });

    api.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one by one, so that each target is checked before it is asked.
    api.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl must not use signals for its time-outs when transfers run on worker threads.
    api.curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    api.curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
    // Compressed answers are unpacked, and the cap counts what they unpack to.
    api.curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    api.curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    api.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    api.curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    api.curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    api.curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    api.curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    api.curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Without this libcurl never calls onProgress, and cancellation, the announced-size check and
    // the idle time-out would never fire.
    api.curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    // One clock for all hops: timeoutMs bounds the whole chain of redirects, not each request.
    QElapsedTimer clock;
    clock.start();
    QUrl url = request.url;
    QByteArray method = request.method.isEmpty() ? QByteArray("GET") : request.method.toUpper();
    bool withBody = method != "GET" && method != "HEAD";
    long status = 0;
    for (int hop = 0;; ++hop) {
        const QByteArray target = url.toEncoded();
        api.curl_easy_setopt(h, CURLOPT_URL, target.constData());
        // What is left of the budget, never below 1 ms because 0 would tell libcurl to wait
        // without limit: 30000 with 29990 spent gives 10 ms, with 31000 spent gives 1 ms.
        const qint64 left = std::max<qint64>(1, request.timeoutMs - clock.elapsed());
        api.curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(left));
        // Cleared on every hop so that a switch to GET after a redirect does not keep sending the
        // earlier custom verb.
        api.curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        if (method == "GET") {
            api.curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            api.curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            if (method != "POST")
                api.curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
            const QByteArray &body = withBody ? request.body : QByteArray();
            api.curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
            api.curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        }
        transfer.redirecting = false;
        transfer.lastSeen = -1;
        transfer.idle.start();
        const CURLcode code = api.curl_easy_perform(h);
        if (code != CURLE_OK)
            fail(api, code, transfer, url);
        api.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        const QUrl next = transfer.redirecting ? url.resolved(QUrl::fromEncoded(locationOf(transfer))) : QUrl();
        if (!transfer.redirecting || next.isEmpty())
            break;
        transfer.redirecting = false;
        // Never from https down to plain http, never outside the web, and within the origin when asked.
        const bool downgrade = url.scheme() == "https"_L1 && next.scheme() != "https"_L1;
        // hop counts the redirects already followed, so the sixth one is refused; the downgrade
        // test only refuses leaving https.
        if (hop >= 5 || !isWeb(next) || downgrade) {
            transfer.discard();
            throw TransferError(TransferError::badUrl, u"Redirection refusée depuis %1."_s.arg(url.host()));
        }
        // Compared with the address the caller named, not the previous hop, so a chain cannot
        // wander off through intermediate hosts.
        if ((request.redirects == Redirects::sameOrigin || carriesSecret) && !sameOrigin(request.url, next)) {
            transfer.discard();
            throw TransferError(TransferError::badUrl,
                                u"Redirection refusée : %1 renvoie vers %2, où la requête n'a pas été envoyée."_s.arg(
                                    placeOf(request.url), placeOf(next)));
        }
        // After the first redirect, the list without credentials replaces the full one for every
        // later hop.
        if (hop == 0) {
            headers = headerList(false);
            api.curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        }
        // As browsers do: a 303, and a 301 or 302 answering a POST, continue with a GET.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            withBody = false;
        }
        url = next;
    }

    if (!request.saveTo.isEmpty()) {
        // An empty body still leaves the file the caller asked for.
        if (!transfer.file) {
            transfer.file = std::make_unique<QFile>(request.saveTo);
            if (!transfer.file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw FileSystemError(u"Impossible d'écrire « %1 »."_s.arg(request.saveTo));
        }
        // A failed flush removes the file, so the caller never finds a truncated download.
        if (!transfer.file->flush()) {
            transfer.discard();
            throw FileSystemError(u"Impossible d'écrire « %1 »."_s.arg(request.saveTo));
        }
        transfer.file->close();
    }

    Response response;
    response.status = int(status);
    response.body = std::move(transfer.body);
    response.url = url;
    response.headers = std::move(transfer.headers);
    return response;
}

} // namespace Http
