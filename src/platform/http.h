#pragma once

#include "core/runcontext.h"
#include "core/tobrixerror.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

// A small blocking HTTP client for worker threads and the command line: the tools and services
// that talk to a server (AI providers, pages, caption tracks, model downloads) wait for one
// answer at a time and want it bounded in time and in size.
namespace Http {

// Which redirects a request follows (at most 5, never from https down to http).
enum class Redirects { any, sameOrigin };

struct Request {
    QUrl url;
    QByteArray method = "GET";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The whole transfer, whatever arrives: a server that trickles bytes cannot hold a run.
    int timeoutMs = 30000;
    // When above 0: the transfer fails as timed out after this long without a byte arriving
    // (noticed within about a second).
    int idleTimeoutMs = 0;
    // A body above this is aborted as soon as that many bytes arrived, announced or not.
    qint64 maxBytes = qint64(8) << 20;
    // Polled while waiting: a cancelled run aborts the transfer (ToolError::cancelled).
    RunContext context;
    // Optional; `total` is -1 when the server does not announce it.
    std::function<void(qint64 received, qint64 total)> progress;
    // Optional: the body is written to this file instead of being kept in memory. The file is
    // created (truncated) at the first byte; on any failure it is removed.
    QString saveTo;
    // `sameOrigin`: a redirect to another scheme, host or port fails the transfer (badUrl).
    // A request that carries a credential header (Authorization, Cookie, an API key) or a body
    // is always held to its origin; and no redirect, even within it, carries the credentials.
    Redirects redirects = Redirects::any;
};

struct Response {
    int status = 0;
    QByteArray body;
    // The address that answered, after redirects.
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first header of that name (case-insensitive), or an empty array.
    QByteArray header(const QByteArray &name) const;
};

// A failure of the transfer itself, with a French description. An HTTP status is not one.
class TransferError : public TobrixError {
public:
    enum Kind { network, timeout, tooLarge, badUrl };
    TransferError(Kind kind, QString message, QString detail = {})
        : m_kind(kind), m_message(std::move(message)), m_detail(std::move(detail)) {}
    QString description() const override { return m_message; }
    Kind kind() const { return m_kind; }
    // The transport's own words (Qt's error string), for logs and callers that pass it on.
    QString detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_message;
    QString m_detail;
};

// Same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b);

// Sends the request and waits for the whole answer, blocking the calling thread (no event loop
// runs: call it from a worker thread or the command line). Safe on any thread. Follows up to 5
// redirects, never from https to http. Only http and https addresses are accepted. Compressed
// answers are unpacked; maxBytes counts the unpacked bytes. A cancelled context stops the
// transfer within about a second.
Response send(const Request &request);

} // namespace Http
