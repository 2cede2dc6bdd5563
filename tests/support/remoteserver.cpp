/*
 * Serves JSON documents and custom routes over loopback HTTP from a worker on its own thread, for
 * tests that need a remote peer. State is shared between the test thread and the Worker through a
 * shared_ptr and a mutex: setters fill documents, faults, routes and limits, and respond records
 * each request and builds the HttpResponse. The Worker parses one request per connection, asks
 * State for the response, and send writes it, optionally delayed, truncated, trickled one byte per
 * tick, or padded with spaces up to a set size. The constructor blocks until the port is known and
 * the destructor until the sockets are gone.
 */
#include "remoteserver.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>

namespace TestSupport {

// Everything the test thread and the worker thread both touch; the mutex guards all but
// paddingSent, which is atomic so it can be read while padding is being written.
struct RemoteServer::State {
    mutable QMutex mutex;
    QHash<QString, QHash<QString, QByteArray>> documents; // name → channel → body ("" = any channel)
    QHash<QString, Fault> faults;                         // name → fault ("" = every document)
    QHash<QString, HttpHandler> routes;                   // "METHOD path" → handler
    QList<HttpRequest> requests;
    // Defaults: 1500 ms for slow, 100 MiB (104857600 bytes) for the huge faults, 300 ms per
    // trickled byte.
    int slowDelayMs = 1500;
    qint64 hugeBytes = 100LL * 1024 * 1024;
    int trickleMs = 300;
    std::atomic<qint64> paddingSent{0};

    // The response for one request, decided under the lock; handlers run outside it.
    HttpResponse respond(const HttpRequest &request);
};

namespace {

// Status line text; any status outside this list is sent as "Status".
QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Takes the first "channel=" pair of the query and percent-decodes it, e.g. "a=1&channel=b%20c"
// gives "b c"; with no such pair the result is empty, which selects the any-channel body.
QString channelOf(const HttpRequest &r) {
    for (const QString &pair : r.query.split(u'&'))
        if (pair.startsWith(QLatin1String("channel=")))
            return QUrl::fromPercentEncoding(pair.mid(8).toUtf8());
    return {};
}

} // namespace

HttpResponse RemoteServer::State::respond(const HttpRequest &request) {
    HttpHandler handler;
    {
        QMutexLocker lock(&mutex);
        // Every request is recorded before routing, including those that end up 404.
        requests << request;
        handler = routes.value(QString::fromLatin1(request.method) + u' ' + request.path);
    }
    // The handler is called after the lock is released, so it may call back into the server, such
    // as requests() or setDocument, without deadlocking.
    if (handler)
        return handler(request);

    HttpResponse response;
    // Without a route, only GET of "/<name>.php" is served: "/catalog.php" gives "catalog" (mid(1)
    // drops the slash, chopped(4) drops ".php"), while "/a/b.php" gives "a/b", which is not listed
    // and gets 404.
    if (request.method != "GET" || !request.path.endsWith(QLatin1String(".php"))) {
        response.status = 404;
        return response;
    }
    const QString name = request.path.mid(1).chopped(4);
    if (!documentNames().contains(name)) {
        response.status = 404;
        return response;
    }
    const QString channel = channelOf(request);
    QMutexLocker lock(&mutex);
    const auto &perChannel = documents.value(name);
    // Lookup order is the exact channel, then the any-channel body, then the built-in document,
    // the same as document().
    response.body = perChannel.contains(channel)     ? perChannel.value(channel)
                    : perChannel.contains(QString()) ? perChannel.value(QString())
                                                     : defaultDocument(name, channel);
    // A fault set for this name overrides one set for "", which applies to every document.
    const Fault fault = faults.value(name, faults.value(QString(), Fault::none));
    switch (fault) {
    case Fault::none:
        break;
    case Fault::serverError:
        response.status = 500;
        break;
    case Fault::malformed:
    case Fault::missingMember:
        // These two replace even a body given through setDocument with a damaged built-in
        // document.
        response.body = faultyDocument(name, channel, fault);
        break;
    case Fault::huge:
        response.padToBytes = hugeBytes;
        break;
    case Fault::hugeUnannounced:
        response.padToBytes = hugeBytes;
        response.announceLength = false;
        break;
    case Fault::slow:
        response.delayMs = slowDelayMs;
        break;
    case Fault::truncated:
        response.truncate = true;
        break;
    case Fault::hugeChunked:
        response.padToBytes = hugeBytes;
        response.chunked = true;
        break;
    case Fault::trickle:
        response.trickleMs = trickleMs;
        break;
    }
    return response;
}

// Lives on the server's thread: accepts connections, reads requests, writes answers.
class RemoteServer::Worker : public QObject {
public:
    // Built on the test thread and moved to the server thread by the constructor; listen and stop
    // run there.
    explicit Worker(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    quint16 listen() {
        m_server = std::make_unique<QTcpServer>();
        QObject::connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                accept(socket);
        });
        // Port 0 lets the system pick a free port, which serverPort then reports.
        m_server->listen(QHostAddress::LocalHost, 0);
        return m_server->serverPort();
    }

    void stop() {
        // Closes the listener first so no new connection arrives while the sockets are torn down.
        m_server.reset();
        const auto sockets = findChildren<QTcpSocket *>();
        for (QTcpSocket *s : sockets) {
            // Disconnecting the socket's signals first keeps abort from triggering deleteLater or
            // the read handler before the explicit delete.
            s->disconnect();
            s->abort();
            delete s;
        }
    }

private:
    void accept(QTcpSocket *socket) {
        // Parenting to the worker is what lets stop find and delete open sockets.
        socket->setParent(this);
        // Bytes accumulate per connection until the header end and the announced body length have
        // both arrived; answered gives each connection one reply, later bytes being read and
        // dropped.
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            if (*answered)
                return;
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            HttpRequest request;
            // Lines are split on LF and trimmed, so CRLF endings parse the same; header names are
            // lowercased for lookup.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            const QString target = QString::fromUtf8(first.value(1));
            const qsizetype q = target.indexOf(u'?');
            request.path = q < 0 ? target : target.left(q);
            request.query = q < 0 ? QString() : target.mid(q + 1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            // A missing Content-Length counts as 0. With the header end at 100 and a length of 20,
            // the handler waits until the buffer holds at least 124 bytes.
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer->size() - (end + 4) < length)
                return;
            request.body = buffer->mid(end + 4, length);
            *answered = true;
            const HttpResponse response = m_state->respond(request);
            const auto state = m_state;
            // The delay timer uses the socket as context, so it is dropped if the socket goes
            // first; response and state are captured by value.
            if (response.delayMs > 0)
                QTimer::singleShot(response.delayMs, socket,
                                   [socket, response, state] { send(socket, response, state); });
            else
                send(socket, response, state);
        });
    }

    static void send(QTcpSocket *socket, const HttpResponse &r, const std::shared_ptr<State> &state) {
        // With padding the announced length is the padded size, never less than the body: a
        // 500-byte body with padToBytes 104857600 announces 104857600 and pads 104857100 bytes.
        const qint64 announced = r.padToBytes > 0 ? qMax<qint64>(r.padToBytes, r.body.size()) : r.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
        head += "Content-Type: " + r.contentType + "\r\n";
        if (!r.location.isEmpty())
            head += "Location: " + r.location + "\r\n";
        if (r.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (r.announceLength)
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        // In chunked encoding every piece goes out as one chunk.
        const auto piece = [socket, chunked = r.chunked](const char *data, qint64 size) {
            if (chunked)
                socket->write(QByteArray::number(size, 16) + "\r\n");
            socket->write(data, size);
            if (chunked)
                socket->write("\r\n");
        };
        const auto end = [socket, chunked = r.chunked] {
            if (chunked)
                socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        };
        // Truncation sends the first half of the body and closes, while Content-Length still
        // announces the whole body.
        if (r.truncate) {
            socket->write(r.body.left(r.body.size() / 2));
            socket->disconnectFromHost();
            return;
        }
        // Trickling writes one body byte per tick from a timer owned by the socket and ignores any
        // padding; after the last byte the timer stops and end runs.
        if (r.trickleMs > 0) {
            auto next = std::make_shared<qsizetype>(0);
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [r, next, piece, end, timer] {
                if (*next >= r.body.size()) {
                    timer->stop();
                    end();
                    return;
                }
                piece(r.body.constData() + *next, 1);
                ++*next;
            });
            timer->start(r.trickleMs);
            return;
        }
        if (!r.body.isEmpty())
            piece(r.body.constData(), r.body.size());
        // Without padding, or when the body already reaches padToBytes, the response ends here.
        if (r.padToBytes <= r.body.size()) {
            end();
            return;
        }
        // The padding is written as the client reads it, never held whole in memory.
        auto left = std::make_shared<qint64>(announced - r.body.size());
        // Keeps at most about four 64 KiB chunks (262144 bytes) queued; bytesWritten reruns it as
        // the client reads, and a socket that is no longer connected stops the loop.
        auto pump = [socket, left, piece, end, state] {
            static const QByteArray chunk(64 * 1024, ' ');
            while (*left > 0 && socket->bytesToWrite() < 4 * chunk.size() &&
                   socket->state() == QAbstractSocket::ConnectedState) {
                const qint64 n = qMin<qint64>(*left, chunk.size());
                piece(chunk.constData(), n);
                *left -= n;
                state->paddingSent += n;
            }
            if (*left == 0) {
                *left = -1;
                end();
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    std::shared_ptr<State> m_state;
    std::unique_ptr<QTcpServer> m_server;
};

const QStringList &RemoteServer::documentNames() {
    // The four names respond serves without a route; any other .php path gets 404.
    static const QStringList names{"catalog", "flags", "config", "whatsnew"};
    return names;
}

// Builds the built-in JSON for one name with the channel spliced into some texts; e.g. channel
// "beta" gives the first tool the id "remote-beta" and the flags a key "channel_beta".
QByteArray RemoteServer::defaultDocument(const QString &name, const QString &channel) {
    // Texts that name the channel, built before they go into the JSON initialisers.
    auto with = [&channel](const char *before, const char *after = "") {
        return QString(QString::fromUtf8(before) + channel + QString::fromUtf8(after));
    };
    QJsonDocument doc;
    if (name == QLatin1String("catalog")) {
        doc = QJsonDocument(QJsonObject{
            {"version", "2026.12"},
            {"tools", QJsonArray{QJsonObject{{"id", with("remote-")},
                                             {"name", with("Outil distant ")},
                                             {"category", "web"},
                                             {"summary", with("Un outil du canal ", ".")},
                                             {"systemImage", "globe"},
                                             {"accepts", QJsonArray{"txt"}},
                                             {"outputs", QJsonArray{"txt"}},
                                             {"execution", "cloud"},
                                             {"status", "ready"},
                                             {"source", "community"},
                                             {"isNew", false}},
                                 QJsonObject{{"id", "remote-soon"},
                                             {"name", "Bientôt"},
                                             {"category", "freelance"},
                                             {"summary", "Arrive bientôt."},
                                             {"systemImage", "clock"}}}},
        });
    } else if (name == QLatin1String("flags")) {
        doc = QJsonDocument(QJsonObject{{with("channel_"), true}, {"newHome", false}});
    } else if (name == QLatin1String("config")) {
        doc = QJsonDocument(QJsonObject{{"marketing_message", with("Bienvenue sur le canal ", ".")}});
    } else if (name == QLatin1String("whatsnew")) {
        doc = QJsonDocument(QJsonArray{QJsonObject{{"date", "2026-12-01"},
                                                   {"title", with("Nouveautés ")},
                                                   {"kind", "new"},
                                                   {"detail", with("Le canal ", " s'enrichit.")}}});
    }
    return doc.toJson(QJsonDocument::Compact);
}

// malformed keeps the first half of the default bytes so parsing fails; missingMember alters one
// member per name; any other fault returns the default unchanged.
QByteArray RemoteServer::faultyDocument(const QString &name, const QString &channel, Fault fault) {
    const QByteArray good = defaultDocument(name, channel);
    if (fault == Fault::malformed)
        return good.left(good.size() / 2);
    if (fault != Fault::missingMember)
        return good;
    QJsonDocument doc = QJsonDocument::fromJson(good);
    if (name == QLatin1String("catalog")) {
        QJsonObject o = doc.object();
        o.remove(QStringLiteral("version"));
        doc.setObject(o);
    } else if (name == QLatin1String("whatsnew")) {
        QJsonArray a = doc.array();
        QJsonObject e = a.at(0).toObject();
        e.remove(QStringLiteral("detail"));
        a.replace(0, e);
        doc.setArray(a);
    } else if (name == QLatin1String("flags")) {
        QJsonObject o = doc.object();
        o.insert(QStringLiteral("newHome"), QStringLiteral("yes")); // a text where a Boolean belongs
        doc.setObject(o);
    } else {
        QJsonObject o = doc.object();
        o.insert(QStringLiteral("marketing_message"), 42); // a number where a text belongs
        doc.setObject(o);
    }
    return doc.toJson(QJsonDocument::Compact);
}

RemoteServer::RemoteServer()
    : m_state(std::make_shared<State>()), m_thread(std::make_unique<QThread>()),
      m_worker(std::make_unique<Worker>(m_state)) {
    // The worker moves before the thread starts so its slots, and the QTcpServer it creates, live
    // on the server thread.
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    // Blocks until listen has run, so m_port is set before the constructor returns.
    QMetaObject::invokeMethod(
        m_worker.get(), [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

RemoteServer::~RemoteServer() {
    // Stop runs on the server thread, where the sockets live, and finishes before the thread is
    // told to quit.
    QMetaObject::invokeMethod(
        m_worker.get(), [this] { m_worker->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QString RemoteServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

quint16 RemoteServer::port() const {
    return m_port;
}

// An empty channel sets the body served to any channel without its own.
void RemoteServer::setDocument(const QString &name, const QByteArray &body, const QString &channel) {
    QMutexLocker lock(&m_state->mutex);
    m_state->documents[name].insert(channel, body);
}

QByteArray RemoteServer::document(const QString &name, const QString &channel) const {
    QMutexLocker lock(&m_state->mutex);
    const auto &perChannel = m_state->documents.value(name);
    if (perChannel.contains(channel))
        return perChannel.value(channel);
    if (perChannel.contains(QString()))
        return perChannel.value(QString());
    return defaultDocument(name, channel);
}

void RemoteServer::setFault(const QString &name, Fault fault) {
    QMutexLocker lock(&m_state->mutex);
    m_state->faults.insert(name, fault);
}

void RemoteServer::clearFaults() {
    QMutexLocker lock(&m_state->mutex);
    m_state->faults.clear();
}

void RemoteServer::setSlowDelayMs(int ms) {
    QMutexLocker lock(&m_state->mutex);
    m_state->slowDelayMs = ms;
}

int RemoteServer::slowDelayMs() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->slowDelayMs;
}

void RemoteServer::setHugeBytes(qint64 bytes) {
    QMutexLocker lock(&m_state->mutex);
    m_state->hugeBytes = bytes;
}

qint64 RemoteServer::hugeBytes() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->hugeBytes;
}

void RemoteServer::setTrickleMs(int ms) {
    QMutexLocker lock(&m_state->mutex);
    m_state->trickleMs = ms;
}

// Read without the mutex; a running total over every padded response.
qint64 RemoteServer::paddingSent() const {
    return m_state->paddingSent.load();
}

// Registering the same method and path again replaces the earlier handler.
void RemoteServer::route(const QByteArray &method, const QString &path, HttpHandler handler) {
    QMutexLocker lock(&m_state->mutex);
    m_state->routes.insert(QString::fromLatin1(method) + u' ' + path, std::move(handler));
}

// Returns a copy, so callers can iterate while the server keeps recording.
QList<HttpRequest> RemoteServer::requests() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

QStringList RemoteServer::targets() const {
    QStringList list;
    for (const auto &r : requests())
        list << r.target();
    return list;
}

void RemoteServer::clearRequests() {
    QMutexLocker lock(&m_state->mutex);
    m_state->requests.clear();
}

} // namespace TestSupport
