#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QThread;

namespace TestSupport {

// One request as the server received it.
struct HttpRequest {
    QByteArray method;
    QString path;                          // "/catalog.php"
    QString query;                         // "channel=beta", without the "?"
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QString target() const { return query.isEmpty() ? path : path + u'?' + query; }
};

// What the server answers.
struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;            // wait this long before the first byte
    qint64 padToBytes = 0;      // announce and send this many bytes: the body, then spaces
    bool truncate = false;      // announce the whole body, send half of it, close
    bool announceLength = true; // false: no Content-Length, the body ends when the connection closes
    bool chunked = false;       // chunked transfer encoding, no Content-Length
    int trickleMs = 0;          // send the body one byte at a time, this long apart
    QByteArray location;        // a Location header (with a 3xx status: a redirect)
};

using HttpHandler = std::function<HttpResponse(const HttpRequest &)>;

// A loopback HTTP/1.1 server standing in for the maker's web API, on 127.0.0.1 and a free port,
// with its own thread (so a client blocking the test's thread still gets answers).
// Out of the box it serves the four remote documents for every channel ("/catalog.php",
// "/flags.php", "/config.php", "/whatsnew.php" with ?channel=…); each can be replaced per channel
// or made to fail. Other endpoints (tool requests…) are added with route(). Every request is
// recorded. Unknown paths answer 404.
class RemoteServer {
public:
    enum class Fault {
        none,
        serverError,     // status 500 with the good body
        malformed,       // the good body cut in the middle: not JSON
        missingMember,   // valid JSON that misses a required member or has a wrong member type
        huge,            // the good body padded with spaces to hugeBytes() (still valid JSON)
        hugeUnannounced, // the same without a Content-Length: only the bytes received tell
        slow,            // the good body after slowDelayMs()
        truncated,       // the good body's length announced, half of it sent, connection closed
        hugeChunked,     // the good body padded to hugeBytes() in chunked encoding: no length at all
        trickle,         // the good body one byte at a time, trickleMs() apart
    };

    // "catalog", "flags", "config", "whatsnew"
    static const QStringList &documentNames();
    // The document served by default: it names its channel so tests can tell channels apart.
    // The catalog holds a ready web tool "remote-<channel>" and a soon freelance tool "remote-soon".
    static QByteArray defaultDocument(const QString &name, const QString &channel);
    // The body a fault sends for `name` on `channel` (for missingMember and malformed).
    static QByteArray faultyDocument(const QString &name, const QString &channel, Fault fault);

    RemoteServer();
    ~RemoteServer();
    RemoteServer(const RemoteServer &) = delete;
    RemoteServer &operator=(const RemoteServer &) = delete;

    // "http://127.0.0.1:<port>", no trailing slash.
    QString base() const;
    quint16 port() const;

    // Replaces the body of a document; an empty channel sets it for every channel.
    void setDocument(const QString &name, const QByteArray &body, const QString &channel = {});
    // The body served for `name` on `channel` when no fault is set.
    QByteArray document(const QString &name, const QString &channel) const;
    // Makes a document fail; an empty name makes every document fail.
    void setFault(const QString &name, Fault fault);
    void clearFaults();
    void setSlowDelayMs(int ms);
    int slowDelayMs() const;
    void setHugeBytes(qint64 bytes);
    qint64 hugeBytes() const;
    void setTrickleMs(int ms);
    // Padding bytes handed to the sockets so far, over every answer: how much of a huge body a
    // client actually drew before it closed the connection.
    qint64 paddingSent() const;

    // Answers `method` `path` (exact, without the query) with `handler`, run on the server's thread.
    void route(const QByteArray &method, const QString &path, HttpHandler handler);

    QList<HttpRequest> requests() const;
    // The targets ("/flags.php?channel=beta") of the requests received so far, in order.
    QStringList targets() const;
    void clearRequests();

private:
    struct State;
    class Worker;
    std::shared_ptr<State> m_state;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<Worker> m_worker;
    quint16 m_port = 0;
};

} // namespace TestSupport
