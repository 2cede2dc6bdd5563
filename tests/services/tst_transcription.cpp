// The transcription service with the real recogniser and a tiny random model: the pipeline from
// a media file to timed segments, loading once and reloading when the setting changes, and the
// model download from a loopback server (progress, truncated or corrupt files, no network).

#include "platform/defaults.h"
#include "services/transcriptionservice.h"
#include "services/whispermodels.h"
#include "support/remoteserver.h"
#include "support/testsupport.h"
#include "support/whispertestmodel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace {

// Any failure or a run over 120 s stops the whole test run through qFatal with the tool's error
// output, since every test needs the media made here.
void run(const QString &program, const QStringList &arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
}

// ffprobe prints the container's duration in seconds alone, csv=p=0 dropping the key; if it fails,
// the empty output parses as 0.
double durationOf(const QString &path) {
    QProcess p;
    p.start(u"ffprobe"_s,
            {u"-v"_s, u"error"_s, u"-show_entries"_s, u"format=duration"_s, u"-of"_s, u"csv=p=0"_s, path});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().trimmed().toDouble();
}

// Writes the model name to the settings file, or removes it, and syncs so the service reads the
// new value; with no name the service loads "base", as modelLoadedOnceReloadedOnChange checks.
void setModel(const std::optional<QString> &name) {
    Defaults defaults;
    if (name)
        defaults.setString(u"tobrix.whisper.model"_s, *name);
    else
        defaults.remove(u"tobrix.whisper.model"_s);
    defaults.sync();
}

} // namespace

class TestTranscription : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_media;

    // Temporary files of the service in the private TMPDIR; each transcription must remove its
    // own.
    QStringList leftovers() const { return QDir(m_home.path() + u"/tmp"_s).entryList({u"tobrix_tr_*"_s}, QDir::Files); }

private Q_SLOTS:
    void initTestCase() {
        TestSupport::isolateUserFolders(m_home);
        // TMPDIR is set before any transcription so that leftovers() looks where the service
        // writes its files.
        qputenv("TMPDIR", (m_home.path() + u"/tmp"_s).toLocal8Bit());
        QDir().mkpath(m_home.path() + u"/tmp"_s);
        m_media = m_home.path() + u"/media"_s;
        QDir().mkpath(m_media);
        QDir().mkpath(WhisperModels::folder());
        QVERIFY(WhisperTestModel::write(WhisperModels::path(u"base"_s), 1));
        // Two distinct model files, "base" and "other", for the reload test.
        QVERIFY(WhisperTestModel::write(WhisperModels::path(u"other"_s), 2));
        run(u"espeak-ng"_s, {u"-v"_s, u"fr"_s, u"-w"_s, m_media + u"/speech.wav"_s,
                             u"Bonjour à tous. Nous commençons la réunion de ce matin par le budget."_s});
        // The same speech as the sound of a video, in another container and codec.
        run(u"ffmpeg"_s,
            {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=10:duration=6"_s,
             u"-i"_s, m_media + u"/speech.wav"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-c:a"_s,
             u"aac"_s, m_media + u"/meeting.mp4"_s});
    }

    // Whatever the random model says, the segments are in order, inside the audio, and the text
    // is made of them.
    void fileToTimedSegments_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("wav") << u"speech.wav"_s;
        QTest::newRow("video's sound") << u"meeting.mp4"_s;
    }
    void fileToTimedSegments() {
        QFETCH(QString, file);
        const QString path = m_media + u'/' + file;
        const Transcript t = TranscriptionService::shared().transcribeFile(path, false, u"auto"_s);
        // The file's own duration bounds every segment's end, with 0.05 s of slack.
        const double length = durationOf(path);
        double previous = 0;
        for (const TranscriptSegment &s : t.segments) {
            // Starts never go back (1e-6 allows for rounding) and no segment ends before it
            // starts.
            QVERIFY2(s.start >= previous - 1e-6 && s.start <= s.end && s.end <= length + 0.05,
                     qPrintable(u"%1 → %2 of %3"_s.arg(s.start).arg(s.end).arg(length)));
            previous = s.start;
            // Each segment is trimmed and appears in the full text, which itself has no space at
            // either end.
            QCOMPARE(s.text, s.text.trimmed());
            QVERIFY(t.text.contains(s.text));
        }
        QVERIFY(!t.text.startsWith(u' ') && !t.text.endsWith(u' '));
        // The conversion's temporary files are gone once transcribeFile returns.
        QVERIFY(leftovers().isEmpty());
    }

    void framesGiveTrimmedText() {
        // Two seconds of a 440 Hz sine sampled at 16 kHz: 32000 samples at amplitude 0.3.
        std::vector<float> tone(16000 * 2);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * std::sin(2 * M_PI * 440 * double(i) / 16000);
        const QString text = TranscriptionService::shared().transcribeFrames(tone, false, u"fr"_s);
        QCOMPARE(text, text.trimmed());
        // No frames give an empty text.
        QCOMPARE(TranscriptionService::shared().transcribeFrames({}, true, u"auto"_s), QString());
    }

    void modelLoadedOnceReloadedOnChange() {
        TranscriptionService &service = TranscriptionService::shared();
        setModel(std::nullopt);
        service.ensureLoaded();
        // loads() counts model loads, so its difference from before shows whether a reload
        // happened.
        const int before = service.loads();
        QCOMPARE(service.loadedModel(), std::optional(u"base"_s));
        service.transcribeFile(m_media + u"/speech.wav"_s, false, u"auto"_s);
        service.ensureLoaded();
        // Neither a transcription nor a second ensureLoaded reloads an unchanged model.
        QCOMPARE(service.loads(), before);

        setModel(u"other"_s);
        // The new setting is picked up by the next transcription, which loads "other" once; a
        // later ensureLoaded keeps it.
        service.transcribeFile(m_media + u"/speech.wav"_s, false, u"auto"_s);
        QCOMPARE(service.loadedModel(), std::optional(u"other"_s));
        QCOMPARE(service.loads(), before + 1);
        service.ensureLoaded();
        QCOMPARE(service.loads(), before + 1);
        // Back to the default so later tests start from "base".
        setModel(std::nullopt);
    }

    void failuresKeepTheLoadedModel_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a model") << u"broken"_s << QByteArray("not a ggml file")
                                     << u"Modèle Whisper « broken » endommagé : supprimez-le ou retéléchargez-le."_s;
        QTest::newRow("path in the name")
            << u"../base"_s << QByteArray() << u"Nom de modèle Whisper invalide : « ../base »."_s;
    }
    // Damaged copies of a good model, placed by hand: each is refused before whisper.cpp reads
    // it (some would abort the process on an assertion, fill the memory, or load as an empty
    // model that transcribes nothing), and the model loaded before stays.
    void damagedModelsAreRefused_data() {
        QTest::addColumn<QByteArray>("content");
        // The good model is read into memory before tmp is deleted at the end of this function.
        QTemporaryDir tmp;
        QVERIFY(WhisperTestModel::write(tmp.filePath(u"m.bin"_s), 5));
        const QByteArray good = TestSupport::readAll(tmp.filePath(u"m.bin"_s));
        // Offsets of whisper.cpp's layout: the magic, eleven counts, then the mel filters and the
        // vocabulary; the first tensor's header sits 20 bytes before its name.
        constexpr int kVocabCount = 48 + 8 + 80 * 201 * 4;
        // indexOf gives -1 when the name is missing, making tensor -21 so the check below fails.
        const qsizetype tensor = good.indexOf("encoder.positional_embedding") - 20;
        QVERIFY(tensor > kVocabCount);
        // Copies the good model and overwrites 4 bytes at the given offset with the value in the
        // host's byte order.
        const auto with = [&good](qsizetype at, qint32 value) {
            QByteArray b = good;
            std::memcpy(b.data() + at, &value, 4);
            return b;
        };
        // Cuts at several depths first, then single header counts, the vocabulary's word count and
        // the first tensor's header fields set out of range.
        QTest::newRow("magic only") << good.left(4);
        QTest::newRow("magic and header") << good.left(48);
        QTest::newRow("cut in the vocabulary") << good.left(kVocabCount + 4000);
        QTest::newRow("cut in the weights") << good.left(good.size() - 1000);
        QTest::newRow("trailing bytes") << good + QByteArray(7, '\x01');
        QTest::newRow("2^31-1 words") << with(kVocabCount, std::numeric_limits<qint32>::max());
        QTest::newRow("vocabulary of 2^31-1") << with(4, std::numeric_limits<qint32>::max());
        QTest::newRow("tiny vocabulary") << with(4, 100);
        QTest::newRow("no attention head") << with(16, 0);
        QTest::newRow("heads not dividing the state") << with(32, 3);
        QTest::newRow("negative layers") << with(20, -1);
        QTest::newRow("other audio context") << with(8, 1499);
        QTest::newRow("unknown weight type") << with(44, 5);
        QTest::newRow("no mel band") << with(40, 0);
        QTest::newRow("tensor of nine dimensions") << with(tensor, 9);
        QTest::newRow("tensor name of 1 GB") << with(tensor + 4, 1 << 30);
        QTest::newRow("unknown tensor type") << with(tensor + 8, 99);
        QTest::newRow("negative extent") << with(tensor + 12, -4);
        QTest::newRow("extent 0") << with(tensor + 12, 0);
    }
    void damagedModelsAreRefused() {
        QFETCH(QByteArray, content);
        TranscriptionService &service = TranscriptionService::shared();
        // "base" is loaded first so the test can see it is still loaded after the refusal.
        setModel(std::nullopt);
        service.ensureLoaded();
        const QString file = WhisperModels::path(u"damaged"_s);
        // Removed before writing so no earlier row's file is left.
        QFile::remove(file);
        TestSupport::writeFile(file, content);
        setModel(u"damaged"_s);
        QString error;
        try {
            service.ensureLoaded();
        } catch (const TranscriptionError &e) {
            error = e.description();
        }
        // The setting is reset before the comparisons, which return at the first failure and would
        // otherwise leave "damaged" selected for later tests.
        setModel(std::nullopt);
        QCOMPARE(error, u"Modèle Whisper « damaged » endommagé : supprimez-le ou retéléchargez-le."_s);
        QCOMPARE(service.loadedModel(), std::optional(u"base"_s));
    }

    // The check refuses nothing whisper.cpp's own models are made of: other shapes of the good
    // model load and transcribe.
    void goodModelsPassTheCheck_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("heads");
        QTest::addColumn<int>("layers");
        QTest::newRow("one layer") << 4 << 1 << 1;
        QTest::newRow("two heads, two layers") << 8 << 2 << 2;
    }
    void goodModelsPassTheCheck() {
        QFETCH(int, state);
        QFETCH(int, heads);
        QFETCH(int, layers);
        const QString name = u"shape-%1-%2-%3"_s.arg(state).arg(heads).arg(layers);
        // state, heads and layers are passed to the writer as the model's shape.
        QVERIFY(WhisperTestModel::write(WhisperModels::path(name), 6, {state, heads, layers}));
        setModel(name);
        TranscriptionService &service = TranscriptionService::shared();
        service.ensureLoaded();
        QCOMPARE(service.loadedModel(), std::optional(name));
        // One second of constant samples must transcribe to trimmed text with this shape.
        const QString text = service.transcribeFrames(std::vector<float>(16000, 0.1f), false, u"fr"_s);
        QCOMPARE(text, text.trimmed());
        setModel(std::nullopt);
    }

    void failuresKeepTheLoadedModel() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        TranscriptionService &service = TranscriptionService::shared();
        setModel(std::nullopt);
        service.ensureLoaded();
        if (!content.isEmpty())
            TestSupport::writeFile(WhisperModels::path(name), content);
        setModel(name);
        try {
            service.ensureLoaded();
            // Reached only if ensureLoaded returned instead of throwing.
            QFAIL("a bad model was accepted");
        } catch (const TranscriptionError &e) {
            QCOMPARE(e.description(), error);
        }
        QCOMPARE(service.loadedModel(), std::optional(u"base"_s));
        setModel(std::nullopt);
    }

    // A missing model comes from TOBRIX_WHISPER_MODEL_URL, with its progress, into the models
    // folder; then it is loaded like any other.
    void missingModelIsDownloaded() {
        TestSupport::RemoteServer server;
        const QString source = m_home.filePath(u"served.bin"_s);
        QVERIFY(WhisperTestModel::write(source, 3));
        const QByteArray bytes = TestSupport::readAll(source);
        // The model is served under its ggml-<name>.bin file name below the base URL.
        server.route("GET", u"/models/ggml-served.bin"_s, [bytes](const TestSupport::HttpRequest &) {
            return TestSupport::HttpResponse{200, bytes, "application/octet-stream"};
        });
        const QByteArray sha1 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
        server.route("GET", u"/models/ggml-served.bin.sha1"_s, [sha1](const TestSupport::HttpRequest &) {
            // The checksum file holds the hash, two spaces and the file name, in sha1sum's layout.
            return TestSupport::HttpResponse{200, sha1 + "  ggml-served.bin\n", "text/plain"};
        });
        // The base ends in a slash here but not in failedDownloadsKeepNothing, so both forms are
        // used.
        qputenv("TOBRIX_WHISPER_MODEL_URL", (server.base() + u"/models/"_s).toUtf8());
        setModel(u"served"_s);
        QList<double> progress;
        // Progress values are appended under a lock, so calls from any thread cannot race on the
        // list.
        std::mutex lock;
        const RunContext context(
            [&](double v) {
                std::lock_guard guard(lock);
                progress.append(v);
            },
            {});
        TranscriptionService::shared().ensureLoaded(context);
        qunsetenv("TOBRIX_WHISPER_MODEL_URL");
        setModel(std::nullopt);
        QCOMPARE(TranscriptionService::shared().loadedModel(), std::optional(u"served"_s));
        // The downloaded file is byte for byte the one served, and the progress rises to exactly
        // 1.0.
        QCOMPARE(TestSupport::readAll(WhisperModels::path(u"served"_s)), bytes);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        // No partial download file is left in the models folder.
        QCOMPARE(QDir(WhisperModels::folder()).entryList({u"*.part-*"_s}).size(), 0);
    }

    // A download that fails keeps nothing, tells why in French, and the loaded model stays.
    void failedDownloadsKeepNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated") << u"cut"_s << u"truncate"_s << QString();
        QTest::newRow("corrupt") << u"flipped"_s << u"corrupt"_s << u"fichier corrompu (empreinte SHA-1 inattendue)."_s;
        // The served bytes match the served checksum, yet for the name "tiny" the download is
        // refused with the SHA-1 reason.
        QTest::newRow("published name, other content")
            << u"tiny"_s << u"none"_s << u"fichier corrompu (empreinte SHA-1 inattendue)."_s;
        QTest::newRow("no checksum beside it") << u"bare"_s << u"nosha"_s << QString();
        QTest::newRow("missing on the server") << u"gone"_s << u"404"_s << u"le serveur a répondu 404."_s;
        QTest::newRow("no network") << u"offline"_s << u"offline"_s << QString();
    }
    void failedDownloadsKeepNothing() {
        QFETCH(QString, name);
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        TestSupport::RemoteServer server;
        const QString source = m_home.filePath(u"fault.bin"_s);
        QVERIFY(WhisperTestModel::write(source, 4));
        const QByteArray bytes = TestSupport::readAll(source);
        QByteArray served = bytes;
        if (fault == u"corrupt"_s)
            served[served.size() / 2] = char(served[served.size() / 2] ^ 0x5a);
        const QString file = u"/m/ggml-"_s + name + u".bin"_s;
        // The "404" row has no route for the model file.
        if (fault != u"404"_s)
            server.route("GET", file, [served, fault](const TestSupport::HttpRequest &) {
                TestSupport::HttpResponse r{200, served, "application/octet-stream"};
                r.truncate = fault == u"truncate"_s;
                return r;
            });
        // The "nosha" row serves the model with no checksum file beside it.
        if (fault != u"nosha"_s) {
            const QByteArray sha1 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
            server.route("GET", file + u".sha1"_s, [sha1](const TestSupport::HttpRequest &) {
                return TestSupport::HttpResponse{200, sha1, "text/plain"};
            });
        }
        // The "offline" row points at a loopback port where no RemoteServer runs.
        const QString base = fault == u"offline"_s ? u"http://127.0.0.1:9/m"_s : server.base() + u"/m"_s;
        qputenv("TOBRIX_WHISPER_MODEL_URL", base.toUtf8());
        TranscriptionService &service = TranscriptionService::shared();
        setModel(std::nullopt);
        // "base" is loaded first so the failure can be shown not to replace it.
        service.ensureLoaded();
        setModel(name);
        QString error;
        try {
            service.ensureLoaded();
        } catch (const TranscriptionError &e) {
            error = e.description();
        }
        qunsetenv("TOBRIX_WHISPER_MODEL_URL");
        setModel(std::nullopt);
        const QString prefix = u"Modèle Whisper « %1 » absent et téléchargement impossible : "_s.arg(name);
        // Rows with no reason check only the prefix and that more text follows it.
        QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size() + 1, qPrintable(error));
        if (!reason.isEmpty())
            QCOMPARE(error.mid(prefix.size()), reason);
        // Neither the model nor a partial file remains after a failure.
        QVERIFY(!QFileInfo::exists(WhisperModels::path(name)));
        QCOMPARE(QDir(WhisperModels::folder()).entryList({u"*.part-*"_s}).size(), 0);
        QCOMPARE(service.loadedModel(), std::optional(u"base"_s));
    }

    // A mirror that stops sending is given up after the idle limit, not after the two hours the
    // whole transfer may take; nothing of it is kept.
    void stalledDownloadIsGivenUp() {
        TestSupport::RemoteServer server;
        server.route("GET", u"/m/ggml-stalled.bin"_s, [](const TestSupport::HttpRequest &) {
            // A one-MiB body served with trickleMs set to 5000, while the idle limit below is 800
            // ms.
            TestSupport::HttpResponse r{200, QByteArray(1 << 20, 'x'), "application/octet-stream"};
            r.trickleMs = 5000;
            return r;
        });
        server.route("GET", u"/m/ggml-stalled.bin.sha1"_s, [](const TestSupport::HttpRequest &) {
            // Any 40-character checksum will do, as the body is never completed.
            return TestSupport::HttpResponse{200, QByteArray(40, 'a'), "text/plain"};
        });
        qputenv("TOBRIX_WHISPER_MODEL_URL", (server.base() + u"/m"_s).toUtf8());
        WhisperModels::DownloadLimits limits;
        limits.idleMs = 800;
        QElapsedTimer clock;
        clock.start();
        QString error;
        try {
            WhisperModels::download(u"stalled"_s, {}, limits);
        } catch (const TranscriptionError &e) {
            error = e.description();
        }
        qunsetenv("TOBRIX_WHISPER_MODEL_URL");
        // The 800 ms limit is shown rounded to 1 s.
        QCOMPARE(error, u"Modèle Whisper « stalled » absent et téléchargement impossible : Délai dépassé : 127.0.0.1 "
                        "n'envoie plus rien depuis 1 s."_s);
        // Under 4500 ms, below the 5000 ms pace, so the download was dropped for idleness rather
        // than finishing.
        QVERIFY2(clock.elapsed() < 4500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!QFileInfo::exists(WhisperModels::path(u"stalled"_s)));
        QCOMPARE(QDir(WhisperModels::folder()).entryList({u"*.part-*"_s}).size(), 0);
        // Out of the box the limit is a minute.
        QCOMPARE(WhisperModels::DownloadLimits().idleMs, 60000);
    }

    void conversionErrorsAreFrench() {
        // A text file under a .wav name, which ffmpeg cannot decode.
        const QString text = TestSupport::writeFile(m_media + u"/notes.wav"_s, "pas du son\n");
        try {
            TranscriptionService::shared().transcribeFile(text, false, u"auto"_s);
            QFAIL("a text file was transcribed");
        } catch (const TobrixError &e) {
            QVERIFY2(e.description().startsWith(u"ffmpeg a échoué"_s), qPrintable(e.description()));
        }
    }
};

QTEST_GUILESS_MAIN(TestTranscription)
#include "tst_transcription.moc"
