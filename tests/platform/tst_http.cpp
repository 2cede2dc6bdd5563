/*
 * Runs Http::send against local RemoteServer instances from the test support code. It covers the
 * basics of a request and response, and redirects, including the rules that keep credentials,
 * cookies and POST bodies from leaving the origin. It also covers the refusal of non-HTTP
 * addresses, size and time caps, French failure descriptions, streaming to a file with progress,
 * cancellation through RunContext, and calls made from a plain thread. Failures arrive as
 * Http::TransferError with a kind and a description; a cancellation is caught as ToolError. The
 * memory check reads the Linux file /proc/self/status.
 */
#include "core/toolengine.h"
#include "platform/http.h"
#include "support/remoteserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using namespace Qt::Literals::StringLiterals;
using TestSupport::HttpRequest;
using TestSupport::HttpResponse;
using TestSupport::RemoteServer;

namespace {

// Finds the line that starts with field, skips past the label and returns the first number after
// it. For example, "VmHWM:    12345 kB" gives 12345. If the file cannot be opened or the field is
// absent, it returns 0.
qint64 statusKilobytes(const char *field) {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// VmHWM is the peak resident size of the process, in kB.
qint64 peakKilobytes() {
    return statusKilobytes("VmHWM:");
}

// Starts a new peak at the current resident size, and returns it.
qint64 resetPeak() {
    QFile refs(u"/proc/self/clear_refs"_s);
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    // The current resident size becomes the baseline that boundsSizeAndTime subtracts from the
    // later peak.
    return statusKilobytes("VmRSS:");
}

} // namespace

// The slots are defined out of line below; each *_data slot supplies the rows for the slot of the
// same name without the suffix.
class TstHttp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsMethodHeadersAndBody();
    void statusIsAnAnswerNotAnError();
    void redirectsKeepCredentialsHome_data();
    void redirectsKeepCredentialsHome();
    void refusesWhatIsNotHttp_data();
    void refusesWhatIsNotHttp();
    void boundsSizeAndTime_data();
    void boundsSizeAndTime();
    void failuresSpeakFrench_data();
    void failuresSpeakFrench();
    void streamsToAFileWithProgress();
    void cancelStopsTheTransfer();
    void worksOnAWorkerThread();
};

void TstHttp::sendsMethodHeadersAndBody() {
    RemoteServer server;
    // The handler reads "x-token" in lower case while the client sends "X-Token", so this depends
    // on header names matching regardless of case.
    server.route("POST", u"/echo"_s, [](const HttpRequest &r) {
        return HttpResponse{201, r.headers.value("x-token") + '|' + r.body, "text/plain"};
    });
    Http::Request request;
    request.url = QUrl(server.base() + u"/echo"_s);
    request.method = "POST";
    request.headers = {{"X-Token", "abc"}, {"Content-Type", "application/json"}};
    // The body contains a non-ASCII character and must arrive byte for byte.
    request.body = R"({"é":1})";
    const Http::Response response = Http::send(request);
    QCOMPARE(response.status, 201);
    QCOMPARE(response.body, QByteArray(R"(abc|{"é":1})"));
    // response.header finds "Content-Type" when asked for the lower-case name.
    QCOMPARE(response.header("content-type"), QByteArray("text/plain"));
}

void TstHttp::statusIsAnAnswerNotAnError() {
    RemoteServer server;
    server.route("GET", u"/missing"_s, [](const HttpRequest &) { return HttpResponse{404, "nope"}; });
    // The handler captures server by reference so it can build an absolute Location from the
    // server's own address.
    server.route("GET", u"/from"_s, [&](const HttpRequest &) {
        HttpResponse r{302, {}};
        r.location = (server.base() + u"/missing"_s).toUtf8();
        return r;
    });
    Http::Request request;
    request.url = QUrl(server.base() + u"/from"_s);
    const Http::Response response = Http::send(request);
    // A 404 reached through a redirect comes back as a normal response, not an exception, and
    // response.url shows where it ended up.
    QCOMPARE(response.status, 404);
    QCOMPARE(response.body, QByteArray("nope"));
    QCOMPARE(response.url.path(), u"/missing"_s);

    // Within the origin only: another port is another origin.
    RemoteServer elsewhere;
    elsewhere.route("GET", u"/away"_s, [](const HttpRequest &) { return HttpResponse{200, "away"}; });
    server.route("GET", u"/leave"_s, [&](const HttpRequest &) {
        HttpResponse r{307, {}};
        r.location = (elsewhere.base() + u"/away"_s).toUtf8();
        return r;
    });
    request.url = QUrl(server.base() + u"/leave"_s);
    // With the default redirect setting, a plain GET with no credentials follows a redirect to
    // another port.
    QCOMPARE(Http::send(request).body, QByteArray("away"));
    // Under sameOrigin the same redirect throws. elsewhere still shows only the one request from
    // the line above.
    request.redirects = Http::Redirects::sameOrigin;
    QVERIFY_THROWS_EXCEPTION(Http::TransferError, Http::send(request));
    QVERIFY(elsewhere.requests().size() == 1);
}

void TstHttp::redirectsKeepCredentialsHome_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("leavesOrigin");
    QTest::addColumn<bool>("followed");
    // For every credential header and for a POST body, a redirect within the origin is followed
    // and one to another port is refused. A plain GET is followed in both cases.
    for (const bool away : {false, true}) {
        const char *where = away ? "to another port" : "within the origin";
        QTest::addRow("bearer %s", where) << QByteArray("GET") << QByteArray("Authorization") << away << !away;
        QTest::addRow("api key %s", where) << QByteArray("GET") << QByteArray("X-Api-Key") << away << !away;
        QTest::addRow("cookie %s", where) << QByteArray("GET") << QByteArray("Cookie") << away << !away;
        QTest::addRow("posted text %s", where) << QByteArray("POST") << QByteArray() << away << !away;
        QTest::addRow("plain get %s", where) << QByteArray("GET") << QByteArray() << away << true;
    }
}

// A 307 keeps the method and the body: the place it names would receive the user's key and text.
void TstHttp::redirectsKeepCredentialsHome() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, header);
    QFETCH(bool, leavesOrigin);
    QFETCH(bool, followed);
    RemoteServer home, elsewhere;
    // The landing echoes the method, the three credential headers and the body, so the test can
    // see what crossed the redirect.
    const auto landing = [](const HttpRequest &r) {
        return HttpResponse{200,
                            r.method + '|' + r.headers.value("authorization") + r.headers.value("x-api-key") +
                                r.headers.value("cookie") + '|' + r.body,
                            "text/plain"};
    };
    // Both verbs get routes so the same servers serve the GET and the POST rows.
    for (const QByteArray &verb : {QByteArray("GET"), QByteArray("POST")}) {
        home.route(verb, u"/landing"_s, landing);
        elsewhere.route(verb, u"/landing"_s, landing);
        home.route(verb, u"/chat"_s, [&](const HttpRequest &) {
            HttpResponse r{307, {}};
            // Only the port tells the two servers apart, and that is enough to count as leaving
            // the origin.
            r.location = ((leavesOrigin ? elsewhere.base() : home.base()) + u"/landing"_s).toUtf8();
            return r;
        });
    }
    Http::Request request;
    request.url = QUrl(home.base() + u"/chat"_s);
    request.method = method;
    if (method == "POST")
        request.body = "texte de l'utilisateur";
    if (!header.isEmpty())
        request.headers = {{header, "sk-secret"}};
    try {
        const Http::Response response = Http::send(request);
        QVERIFY2(followed, "a redirect carried a credential or the user's text away");
        // Followed: the credential stayed behind, the method and body went on.
        QCOMPARE(response.body, method + "||" + request.body);
    } catch (const Http::TransferError &e) {
        QVERIFY2(!followed, qPrintable(e.description()));
        // A refused redirect is reported as badUrl, and the message names the other server's port.
        QCOMPARE(e.kind(), Http::TransferError::badUrl);
        QVERIFY2(e.description().contains(u":%1"_s.arg(elsewhere.port())), qPrintable(e.description()));
    }
    // elsewhere is reached only by the plain GET that leaves the origin; each refused row must
    // leave it untouched.
    QCOMPARE(elsewhere.requests().size(), leavesOrigin && followed ? 1 : 0);
}

void TstHttp::refusesWhatIsNotHttp_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("no scheme") << u"exemple.fr/page"_s;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s;
    QTest::newRow("file") << u"file:///etc/passwd"_s;
    QTest::newRow("ftp") << u"ftp://exemple.fr/x"_s;
    // A scheme that merely starts with "http" is refused like any other non-HTTP scheme.
    QTest::newRow("near http") << u"httpx://127.0.0.1:9/x"_s;
    QTest::newRow("empty") << QString();
}

void TstHttp::refusesWhatIsNotHttp() {
    QFETCH(QString, url);
    Http::Request request;
    request.url = QUrl(url);
    try {
        Http::send(request);
        QFAIL("accepted");
    } catch (const Http::TransferError &e) {
        QCOMPARE(e.kind(), Http::TransferError::badUrl);
        // Every refusal, the empty URL included, gives the same "Adresse invalide" opening.
        QVERIFY(e.description().startsWith(u"Adresse invalide"_s));
    }
}

void TstHttp::boundsSizeAndTime_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("kind");
    QTest::newRow("announced too large") << int(RemoteServer::Fault::huge) << int(Http::TransferError::tooLarge);
    QTest::newRow("unannounced too large")
        << int(RemoteServer::Fault::hugeUnannounced) << int(Http::TransferError::tooLarge);
    QTest::newRow("chunked too large") << int(RemoteServer::Fault::hugeChunked) << int(Http::TransferError::tooLarge);
    QTest::newRow("never ends") << int(RemoteServer::Fault::trickle) << int(Http::TransferError::timeout);
    // A body cut short is reported as a network failure, not as a timeout.
    QTest::newRow("truncated") << int(RemoteServer::Fault::truncated) << int(Http::TransferError::network);
}

void TstHttp::boundsSizeAndTime() {
    QFETCH(int, fault);
    QFETCH(int, kind);
    RemoteServer server;
    // The server offers 200 MiB (209,715,200 bytes) while the client caps the body at 1 MiB
    // (1,048,576 bytes).
    server.setHugeBytes(qint64(200) << 20);
    server.setTrickleMs(100);
    server.setFault(u"flags"_s, RemoteServer::Fault(fault));
    Http::Request request;
    request.url = QUrl(server.base() + u"/flags.php?channel=stable"_s);
    request.maxBytes = 1 << 20;
    // The overall limit of 1500 ms is what ends the trickle row.
    request.timeoutMs = 1500;
    // The peak is reset just before sending, so the growth measured below belongs to this
    // transfer.
    const qint64 before = resetPeak();
    QElapsedTimer clock;
    clock.start();
    try {
        Http::send(request);
        QFAIL("accepted");
    } catch (const Http::TransferError &e) {
        QCOMPARE(int(e.kind()), kind);
        QVERIFY(!e.description().isEmpty());
    }
    QVERIFY(clock.elapsed() < 10000);
    // Whatever the server manages to push, the client holds little more than the cap.
    const qint64 grown = peakKilobytes() - before;
    // 48 × 1024 KiB is 48 MiB, about a quarter of the 200 MiB the server could push, so reading
    // the whole body into memory would fail this check.
    QVERIFY2(grown < 48 * 1024,
             qPrintable(u"peak grew by %1 KiB, server sent %2 bytes"_s.arg(grown).arg(server.paddingSent())));
}

void TstHttp::failuresSpeakFrench_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<QString>("message");
    // For this row the server is destroyed before sending, so nothing listens on its port.
    QTest::newRow("nobody listening")
        << u"/flags.php?channel=stable"_s << true << 0
        << u"Connexion impossible à 127.0.0.1 : le serveur ne répond pas ou refuse la connexion."_s;
    QTest::newRow("cut short") << u"/cut"_s << false << 0
                               << u"Réponse incomplète de 127.0.0.1 : la connexion a été coupée avant la fin."_s;
    // The idle limit is 400 ms while the server waits 3000 ms; the message gives the limit as "1
    // s".
    QTest::newRow("silent") << u"/silent"_s << false << 400
                            << u"Délai dépassé : 127.0.0.1 n'envoie plus rien depuis 1 s."_s;
}

void TstHttp::failuresSpeakFrench() {
    QFETCH(QString, path);
    QFETCH(bool, closedPort);
    QFETCH(int, idleMs);
    QFETCH(QString, message);
    // Held by pointer so the server can be destroyed before the request is sent, which closes its
    // port.
    auto server = std::make_unique<RemoteServer>();
    server->route("GET", u"/cut"_s, [](const HttpRequest &) {
        HttpResponse r{200, QByteArray(4096, 'x')};
        r.truncate = true;
        return r;
    });
    server->route("GET", u"/silent"_s, [](const HttpRequest &) {
        HttpResponse r{200, "tard"};
        r.delayMs = 3000;
        return r;
    });
    Http::Request request;
    request.url = QUrl(server->base() + path);
    // 0 for the rows that do not test silence.
    request.idleTimeoutMs = idleMs;
    if (closedPort)
        server.reset();
    QElapsedTimer clock;
    clock.start();
    try {
        Http::send(request);
        QFAIL("accepted");
    } catch (const Http::TransferError &e) {
        QCOMPARE(e.description(), message);
    }
    // 2900 ms is below the 3000 ms delay of "/silent", so send must give up before the server
    // would have answered.
    QVERIFY(clock.elapsed() < 2900);
}

void TstHttp::streamsToAFileWithProgress() {
    RemoteServer server;
    // The payload is 3 MiB (3,145,728 bytes), larger than the cap set further down.
    const QByteArray payload(3 << 20, 'x');
    server.route("GET", u"/model.bin"_s, [&](const HttpRequest &) {
        return HttpResponse{200, payload, "application/octet-stream"};
    });
    QTemporaryDir dir;
    Http::Request request;
    request.url = QUrl(server.base() + u"/model.bin"_s);
    // With saveTo set, the body goes to that file and response.body stays empty.
    request.saveTo = dir.filePath(u"model.part"_s);
    qint64 last = 0, total = 0;
    // The received count must never go down, and both values must end at the payload size.
    request.progress = [&](qint64 got, qint64 all) {
        QVERIFY(got >= last);
        last = got;
        total = all;
    };
    const Http::Response response = Http::send(request);
    QCOMPARE(response.status, 200);
    QVERIFY(response.body.isEmpty());
    QCOMPARE(QFileInfo(request.saveTo).size(), payload.size());
    QCOMPARE(last, payload.size());
    QCOMPARE(total, payload.size());

    // Past the cap the partial file goes away.
    request.maxBytes = 1 << 20;
    request.saveTo = dir.filePath(u"capped.part"_s);
    QVERIFY_THROWS_EXCEPTION(Http::TransferError, Http::send(request));
    QVERIFY(!QFile::exists(request.saveTo));
}

void TstHttp::cancelStopsTheTransfer() {
    RemoteServer server;
    // The server trickles its answer 200 ms at a time, so the transfer is still running when the
    // flag is set.
    server.setTrickleMs(200);
    server.setFault(u"flags"_s, RemoteServer::Fault::trickle);
    // Atomic because the flag is written on another thread while send reads it through the
    // context.
    std::atomic<bool> cancelled = false;
    Http::Request request;
    request.url = QUrl(server.base() + u"/flags.php?channel=stable"_s);
    // The second argument tells the transfer whether the run has been cancelled.
    request.context = RunContext({}, [&] { return cancelled.load(); });
    // The transfer blocks this thread: the user's click comes from another one.
    std::unique_ptr<QThread> user(QThread::create([&] {
        // The flag is set only after 300 ms, so send has started and must notice the cancellation
        // while it is running.
        QThread::msleep(300);
        cancelled = true;
    }));
    user->start();
    QElapsedTimer clock;
    clock.start();
    try {
        Http::send(request);
        QFAIL("not cancelled");
    } catch (const ToolError &e) {
        QCOMPARE(e.description(), u"Traitement annulé."_s);
    }
    QVERIFY(clock.elapsed() < 5000);
    // The lambda captures locals by reference, so the thread has to finish before they go out of
    // scope.
    user->wait();
}

void TstHttp::worksOnAWorkerThread() {
    RemoteServer server;
    server.route("GET", u"/a"_s, [](const HttpRequest &) { return HttpResponse{200, "A"}; });
    QByteArray got;
    // QThread::create runs only the lambda, with no event loop, so send must work on a thread that
    // has none. Two calls in a row check it works again after the first.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        Http::Request request;
        request.url = QUrl(server.base() + u"/a"_s);
        got = Http::send(request).body + Http::send(request).body;
    }));
    worker->start();
    // A hang would fail here after 10 seconds instead of blocking the run.
    QVERIFY(worker->wait(10000));
    QCOMPARE(got, QByteArray("AA"));
}

QTEST_GUILESS_MAIN(TstHttp)
#include "tst_http.moc"
