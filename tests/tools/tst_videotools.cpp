// The video and audio-signal tools against the real ffmpeg, on tiny clips made here, and against a
// stand-in ffmpeg that records its arguments, for the exact recipes.

#include "core/fileinspector.h"
#include "core/formats.h"
#include "core/toolregistry.h"
#include "services/ffmpegservice.h"
#include "support/testsupport.h"
#include "tools/toolrunner.h"
#include "tools/videotools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <future>
#include <mutex>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using Doubles = QList<double>;

// Exercises the video and audio tools and the ffmpeg service in three ways: against the real
// ffmpeg on short clips generated once in initTestCase, against a shell script from standIn() that
// logs each call's arguments to a record file so whole recipes compare as text, and through pure
// helpers such as the progress parser and crop reader. Each test function gets a fresh case folder
// from init(), and the TOBRIX_FFMPEG and TOBRIX_FFPROBE overrides are cleared there, so only tests
// that set them see the scripts. Tools run through run(), which inspects the paths and hands them
// to ToolRunner, while Recorder captures progress and can request a cancel. ToolOptions is
// registered here so it can be a QTest data column.
Q_DECLARE_METATYPE(ToolOptions)

namespace {

// Makes a media file with the real ffmpeg from lavfi sources.
void make(const QString &path, const QStringList &arguments) {
    // Every call adds "-v error -y" before the given inputs and puts the path last. qFatal stops
    // the whole run, since each later test depends on these clips existing.
    QProcess p;
    p.start(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-y"_s} + arguments + QStringList{path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("cannot make %s: %s", qPrintable(path), p.readAllStandardError().constData());
}

// For a video and an audio source this yields "-f lavfi -i VIDEO -f lavfi -i AUDIO -shortest", so
// the file ends with the shorter of the two sources. A video-only source gives just the first four
// arguments.
QStringList source(const QString &video, const QString &audio = {}) {
    QStringList args{u"-f"_s, u"lavfi"_s, u"-i"_s, video};
    if (!audio.isEmpty())
        args += QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s, audio, u"-shortest"_s};
    return args;
}

// -count_packets makes ffprobe add nb_read_packets to each stream, which realOutputs compares with
// frame counts. The wait's result is ignored: if ffprobe fails or times out, the unparsable output
// gives an empty object, and every lookup then reads as empty or zero.
QJsonObject probe(const QString &path) {
    QProcess p;
    p.start(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-count_packets"_s, u"-show_streams"_s, u"-show_format"_s, u"-of"_s,
                           u"json"_s, path});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Returns the first stream of the given codec_type. If there is none, the empty object makes
// codec_name read as "", which is how realOutputs expresses "no picture" or "no sound".
QJsonObject stream(const QJsonObject &info, const QString &type) {
    for (const QJsonValue &s : info.value(u"streams"_s).toArray())
        if (s.toObject().value(u"codec_type"_s).toString() == type)
            return s.toObject();
    return {};
}

// ffprobe writes the format duration as a JSON string, so it is read as text and converted. A
// missing duration converts to 0.
double durationOf(const QJsonObject &info) {
    return info.value(u"format"_s).toObject().value(u"duration"_s).toString().toDouble();
}

// The ids of the live processes whose parent is `parent`.
QList<int> childrenOf(qint64 parent) {
    // Reads Linux's /proc directly. Entries that are not numbers, or whose stat file cannot be
    // opened because the process ended in between, are skipped.
    QList<int> found;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid …": the command may hold spaces, the fields after ")" do not.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The first field after the command is the state and the second is the parent id. For
        // "1234 (my prog) S 1000 …" the fields are "S" and "1000". Zombies ("Z") are left out, so
        // a killed child that has not yet been reaped does not count as alive.
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1).toLongLong() == parent)
            found << pid;
    }
    return found;
}

// QDir::tempPath() follows TMPDIR, which initTestCase points at this test's own tmp folder, so
// only scratch files from runs made here are listed.
QStringList temporaryLeftovers() {
    return QDir(QDir::tempPath()).entryList({u"tobrix_*"_s}, QDir::Files);
}

// Records every progress value a run reports and can be told to cancel.
struct Recorder {
    // The progress callback can fire on the thread running the tool while the test thread calls
    // taken(), so both sides lock this mutex.
    std::mutex mutex;
    Doubles values;
    // Read by the run's cancel callback without the lock. Once it is set it is never cleared, so
    // every later check asks the run to stop.
    std::atomic<bool> cancel{false};
    // An optional predicate tried on each reported value. The first value for which it returns
    // true sets cancel.
    std::function<bool(double)> cancelWhen;

    // Both lambdas capture this, so the Recorder must outlive any run that was given this context.
    RunContext context() {
        return RunContext(
            [this](double v) {
                const std::lock_guard lock(mutex);
                values << v;
                if (cancelWhen && cancelWhen(v))
                    cancel = true;
            },
            [this] { return cancel.load(); });
    }
    // Returns a copy taken under the lock, so the caller can read it while the run keeps
    // appending.
    Doubles taken() {
        const std::lock_guard lock(mutex);
        return values;
    }
};

} // namespace

// Every test function and every data row starts from init(). Clips live in m_media for the whole
// run, while outputs and the scripts go into m_dir, a folder that is new each time.
class TestVideoTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_media; // clips made once
    QString m_dir;   // a fresh folder per test
    // The file the standIn() script appends arguments to. Its path reaches the script through
    // TOBRIX_TEST_RECORD.
    QString m_record;

    QString media(const QString &name) const { return m_media + u'/' + name; }

    // A copy of a clip in this test's folder, under `as` (the clip's own name by default).
    QString copyIn(const QString &name, const QString &as = {}) const {
        // QFile::copy refuses to overwrite an existing file, so copying to the same name twice
        // within one case is fatal.
        const QString to = m_dir + u'/' + (as.isEmpty() ? name : as);
        if (!QFile::copy(media(name), to))
            qFatal("cannot copy %s", qPrintable(name));
        return to;
    }

    // Each path is inspected into a DroppedFile first, so the tool sees the same classification
    // the application would give it. Then the tool is looked up by id and run with the given
    // options and context.
    static ToolResult run(const QString &id, const QStringList &paths, const ToolOptions &options = {},
                          const RunContext &context = {}) {
        QList<DroppedFile> files;
        for (const QString &p : paths)
            files << FileInspector::inspect(p);
        return ToolRunner::run(*ToolRegistry::tool(id), files, options, context);
    }

    // Returns the TobrixError description, or the "<no error>" marker when the run succeeds. The
    // marker makes a wrong success show up plainly in a failed comparison. Other exception types
    // are not caught here.
    static QString errorOf(const QString &id, const QStringList &paths, const ToolOptions &options = {}) {
        try {
            run(id, paths, options);
        } catch (const TobrixError &e) {
            return e.description();
        }
        return u"<no error>"_s;
    }

    // A stand-in ffmpeg: records its arguments (one per line, "@@" after each call), prints a
    // progress stream reaching 1 s, answers the black-bar detection and writes a dummy output
    // (a real one-pixel PNG for images).
    QString standIn(const QString &extra = {}) const {
        // The script is saved as "ffmpeg" in the case folder. The head logs the call before
        // anything else, then the caller's extra text runs, and it may exit or write first. The
        // tail handles the rest. A cropdetect call gets a fixed crop of 320:176:0:32 on stderr.
        // For the first -i input, the real ffmpeg's Duration line is copied to stderr. Two
        // progress lines are printed, one N/A and one of 1 s. Finally the script writes to its
        // last argument according to that argument's shape.
        const QString script = m_dir + u"/ffmpeg"_s;
        const QString head =
            u"#!/bin/sh\n"
            u"{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo @@; } >> \"$TOBRIX_TEST_RECORD\"\n"_s;
        // Output cases: "-" (the null muxer) writes nothing. A frame_%04d.png pattern gets one
        // copied PNG named frame_0001.png. A .png path gets the PNG itself. Any other path gets
        // the single byte "x", which probeStandIn treats as a valid one-second video.
        const QString tail =
            u"case \"$*\" in *cropdetect*)\n"
            u"  echo '[Parsed_cropdetect_0 @ 0x1] x1:0 x2:319 y1:32 y2:207 w:320 h:176 x:0 y:32 pts:19 t:1.9 "
            u"crop=320:176:0:32' >&2\n"
            u"  exit 0;;\n"
            u"esac\n"
            // Like ffmpeg, it describes its first input (with its duration) on its error stream.
            u"prev=; for a; do if [ \"$prev\" = -i ]; then\n"
            u"  /usr/bin/ffmpeg -hide_banner -i \"$a\" 2>&1 | grep -m1 ' Duration:' >&2; break; fi; prev=$a; done\n"
            u"printf 'out_time_ms=N/A\\nprogress=continue\\nout_time_ms=1000000\\nprogress=continue\\n'\n"
            u"for last; do :; done\n"
            u"case \"$last\" in\n"
            u"  -) ;;\n"
            u"  */frame_%04d.png) cp \"$TOBRIX_TEST_PNG\" \"${last%/*}/frame_0001.png\" ;;\n"
            u"  *.png) cp \"$TOBRIX_TEST_PNG\" \"$last\" ;;\n"
            u"  *) printf x > \"$last\" ;;\n"
            u"esac\n"_s;
        // A newline follows the extra text, so a fragment without a final newline does not run
        // into the tail's first line.
        TestSupport::writeFile(script, (head + extra + u"\n"_s + tail).toUtf8());
        // Without the owner execute bit the service could not start the script, and the test would
        // measure a launch failure instead.
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return script;
    }

    // A stand-in ffprobe: it vouches for the stand-in ffmpeg's one-byte outputs (a picture stream
    // of one second) and hands every other file to the real ffprobe.
    QString probeStandIn() const {
        // Only files whose whole content is "x" get the fixed answer: one video stream, one
        // second, mov. Any other path is passed to the ffprobe found on PATH, so real inputs such
        // as clip.mp4 are still probed for real.
        const QString script = m_dir + u"/ffprobe"_s;
        TestSupport::writeFile(script, "#!/bin/sh\n"
                                       "for last; do :; done\n"
                                       "if [ \"$(cat \"$last\")\" = x ]; then\n"
                                       "  echo '{\"streams\":[{\"codec_type\":\"video\"}],"
                                       "\"format\":{\"duration\":\"1.000000\",\"format_name\":\"mov\"}}'\n"
                                       "  exit 0\n"
                                       "fi\n"
                                       "exec ffprobe \"$@\"\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return script;
    }

    // Each "@@" closes one call and opens the next, and blank lines are dropped. For
    // "a\nb\n@@\nc\n@@\n" the list grows to [[a,b],[c],[]], and removeLast leaves [[a,b],[c]].
    // When the script was never run, only the starting empty list exists, and removing it gives
    // the empty list that heavySubtitlesAreRefused expects.
    QList<QStringList> recordedCalls() const {
        QList<QStringList> calls{{}};
        for (const QString &line : QString::fromUtf8(TestSupport::readAll(m_record)).split(u'\n')) {
            if (line == u"@@")
                calls << QStringList();
            else if (!line.isEmpty())
                calls.last() << line;
        }
        calls.removeLast();
        return calls;
    }

private Q_SLOTS:
    void initTestCase() {
        TestSupport::isolateUserFolders(m_home);
        // Scratch files of this test alone: other tests running beside it use the system's folder.
        qputenv("TMPDIR", (m_home.path() + u"/tmp"_s).toLocal8Bit());
        // tempPath() is set to this folder through TMPDIR, so the folder must exist before any run
        // creates scratch files in it.
        QDir().mkpath(m_home.path() + u"/tmp"_s);
        m_media = m_home.path() + u"/media"_s;
        m_record = m_home.path() + u"/record.txt"_s;
        QDir().mkpath(m_media);
        // %1 is the length in seconds, so each clip's sound lasts as long as its picture.
        const QString tone = u"sine=frequency=440:duration=%1"_s;
        // Two seconds at 10 fps gives 20 frames at 320×240, the frame count and size that
        // realOutputs expects for most rows.
        make(media(u"clip.mp4"_s),
             source(u"testsrc=size=320x240:rate=10:duration=2"_s, tone.arg(2)) +
                 QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-c:a"_s, u"aac"_s});
        // Six seconds at 160×120, long enough for the trim ranges and the 2-second frame interval.
        // No audio codec is chosen here.
        make(media(u"six.mp4"_s), source(u"testsrc=size=160x120:rate=10:duration=6"_s, tone.arg(6)) +
                                      QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s});
        // 320×176 picture between two black bands of 32 lines.
        make(media(u"box.mp4"_s), source(u"testsrc=size=320x176:rate=10:duration=2,pad=320:240:0:32:black"_s) +
                                      QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s});
        // The 320×240 crop window moves by a different sine and cosine offset on each frame n.
        // This gives the stabilizer real shake to detect.
        make(media(u"shaky.mp4"_s),
             source(u"testsrc=size=400x300:rate=10:duration=2,crop=320:240:'40+20*sin(n*1.7)':'30+15*cos(n*2.3)'"_s,
                    tone.arg(2)) +
                 QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s});
        // PCM audio in a mov container. It feeds the rows where a recipe must re-encode the sound
        // as aac instead of copying it into an mp4.
        make(media(u"pcm.mov"_s),
             source(u"testsrc=size=320x240:rate=10:duration=2"_s, tone.arg(2)) +
                 QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-c:a"_s, u"pcm_s16le"_s});
        // Picture only, so audio-extract has no track to take.
        make(media(u"silent.mp4"_s), source(u"testsrc=size=320x240:rate=10:duration=2"_s) +
                                         QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s});
        make(media(u"tone.wav"_s), source(tone.arg(2)));
        // Long and heavy enough for a run to be stopped halfway.
        make(media(u"slow.mp4"_s), source(u"testsrc=size=640x360:rate=25:duration=20"_s, tone.arg(20)) +
                                       QStringList{u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s});
        // The accented French cue checks that UTF-8 subtitle text passes through unharmed.
        TestSupport::writeFile(media(u"subs.srt"_s), "1\n00:00:00,000 --> 00:00:02,000\nBonjour l'été\n");
        // A text file with a video extension. FileInspector classifies it by name, but ffmpeg
        // cannot read it.
        TestSupport::writeFile(media(u"notes.mp4"_s), "ceci n'est pas une vidéo\n");
        TestSupport::writeFile(media(u"empty.mp4"_s), {});
        const QByteArray clip = TestSupport::readAll(media(u"clip.mp4"_s));
        // Keeping only the first third of clip.mp4's bytes gives a file that starts like an mp4
        // but whose data ends early.
        TestSupport::writeFile(media(u"cut.mp4"_s), clip.left(clip.size() / 3));
        TestSupport::writeFile(media(u"doc.pdf"_s), "%PDF-1.4\n");
        // A real one-pixel gray PNG. The script copies it for image outputs, so code that decodes
        // the result finds a valid picture.
        QImage pixel(1, 1, QImage::Format_RGB32);
        pixel.fill(Qt::gray);
        QVERIFY(pixel.save(media(u"pixel.png"_s)));
        qputenv("TOBRIX_TEST_PNG", media(u"pixel.png"_s).toLocal8Bit());
    }

    void init() {
        // The static counter gives case1, case2, and so on. Each data row calls init again, so
        // every row gets its own folder too.
        static int n = 0;
        m_dir = m_home.path() + u"/case%1"_s.arg(++n);
        QVERIFY(QDir().mkpath(m_dir));
        // Removing the record file means recordedCalls only sees calls made by the current case.
        QFile::remove(m_record);
        qputenv("TOBRIX_TEST_RECORD", m_record.toLocal8Bit());
        // Clearing both overrides makes the default the real ffmpeg and ffprobe that the service
        // locates.
        qunsetenv("TOBRIX_FFMPEG");
        qunsetenv("TOBRIX_FFPROBE");
    }

    // ---- The service ------------------------------------------------------------------------

    void progressParser_data() {
        // The out_time_ms values are treated as microseconds. 5000000 is 5 s, which is 0.5 of a
        // 10-second total.
        QTest::addColumn<double>("total");
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<Doubles>("fractions");
        QTest::newRow("half") << 10.0 << QByteArrayList{"out_time_ms=5000000\n"} << Doubles{0.5};
        // 20000000 is 20 s, twice the total, and is clamped to 1.0.
        QTest::newRow("past the end") << 10.0 << QByteArrayList{"out_time_ms=20000000\n"} << Doubles{1.0};
        QTest::newRow("N/A") << 10.0 << QByteArrayList{"out_time_ms=N/A\nprogress=continue\n"} << Doubles{};
        // Only the out_time_ms key counts, even when other keys carry the same time.
        QTest::newRow("other keys") << 10.0 << QByteArrayList{"out_time=00:00:05.000000\nout_time_us=5000000\n"}
                                    << Doubles{};
        // The parser must keep incomplete lines between reads. Joined, the chunks give
        // out_time_ms=2500000, which is 0.25 of 10 s, and 7500000, which is 0.75. The "frame" and
        // "progress" lines produce nothing.
        QTest::newRow("split across reads")
            << 10.0 << QByteArrayList{"frame=3\nout_time_ms=25", "00000\nprogress=con", "tinue\nout_time_ms=7500000\n"}
            << Doubles{0.25, 0.75};
        // Without its newline the line may still be growing, so no fraction is reported yet.
        QTest::newRow("line not ended yet") << 10.0 << QByteArrayList{"out_time_ms=5000000"} << Doubles{};
        // A zero total produces no fractions instead of dividing by zero.
        QTest::newRow("total of zero") << 0.0 << QByteArrayList{"out_time_ms=5000000\n"} << Doubles{};
    }
    void progressParser() {
        QFETCH(double, total);
        QFETCH(QByteArrayList, chunks);
        QFETCH(Doubles, fractions);
        FFmpegService::ProgressParser parser(total);
        Doubles seen;
        for (const QByteArray &chunk : chunks)
            seen += parser.feed(chunk);
        QCOMPARE(seen, fractions);
    }

    void durationText_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<std::optional<double>>("seconds");
        // Only a bare finite number on its own line is accepted. Text after the number, N/A, empty
        // output and inf all give no value.
        QTest::newRow("ffprobe") << QByteArray("12.345000\n") << std::optional(12.345);
        QTest::newRow("empty") << QByteArray() << std::optional<double>();
        QTest::newRow("N/A") << QByteArray("N/A\n") << std::optional<double>();
        QTest::newRow("trailing text") << QByteArray("12.3 s\n") << std::optional<double>();
        QTest::newRow("not finite") << QByteArray("inf\n") << std::optional<double>();
    }
    void durationText() {
        QFETCH(QByteArray, output);
        QFETCH(std::optional<double>, seconds);
        QCOMPARE(FFmpegService::parseSeconds(output), seconds);
    }

    // ffmpeg's closing report, which spares an ffprobe of the output when it counts media data.
    void closingReport_data() {
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("written");
        QTest::newRow("audio") << u"Output #0, ipod, to 'o.m4a':\nvideo:0kB audio:120kB subtitle:0kB other streams:0kB "
                                  u"global headers:0kB muxing overhead: 2.06%\n"_s
                               << true;
        QTest::newRow("nothing through the filter")
            << u"video:0kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n"_s
            << false;
        // Only the final report line decides the answer: 12kB of video earlier does not count once
        // the last line shows nothing.
        QTest::newRow("the last report counts")
            << u"video:12kB audio:0kB subtitle:0kB\nvideo:0kB audio:0kB subtitle:0kB\n"_s << false;
        QTest::newRow("no report") << u"Conversion failed!\n"_s << false;
    }
    void closingReport() {
        QFETCH(QString, said);
        QFETCH(bool, written);
        QCOMPARE(FFmpegService::reportsWrittenMedia(said), written);
    }

    void durationOfRealFiles() {
        // Six seconds within 0.2 s. The text file gives no duration instead of an error.
        QVERIFY(qAbs(*FFmpegService::duration(media(u"six.mp4"_s)) - 6.0) < 0.2);
        QVERIFY(!FFmpegService::duration(media(u"notes.mp4"_s)));
        const FFmpegService::MediaFacts pcm = FFmpegService::facts(media(u"pcm.mov"_s));
        QCOMPARE(pcm.audioCodec, std::optional(u"pcm_s16le"_s));
        QVERIFY(qAbs(*pcm.duration - 2.0) < 0.2);
        // An empty codec name inside the optional means the file was probed and has no audio. The
        // empty optional for notes.mp4 means no facts could be read at all.
        QCOMPARE(FFmpegService::facts(media(u"silent.mp4"_s)).audioCodec, std::optional(QString()));
        QVERIFY(!FFmpegService::facts(media(u"notes.mp4"_s)).audioCodec);
        // One ffprobe per file as it stands: the same file is answered from memory, a copy or a
        // file changed since is probed again (here, with no ffprobe, to nothing).
        const QString copy = m_dir + u"/six-copy.mp4"_s;
        QVERIFY(QFile::copy(media(u"six.mp4"_s), copy));
        QVERIFY(FFmpegService::duration(copy));
        // Pointing TOBRIX_FFPROBE at a missing program shows which answers come from memory:
        // six.mp4 and its copy were probed before this point, so both still answer.
        qputenv("TOBRIX_FFPROBE", "/nowhere/ffprobe");
        QVERIFY(FFmpegService::duration(media(u"six.mp4"_s)));
        QVERIFY(FFmpegService::duration(copy));
        {
            QFile grow(copy);
            QVERIFY(grow.open(QIODevice::Append));
            // Appending one byte changes the file, so its earlier answer no longer applies. The
            // fresh probe cannot run, and the result is empty.
            grow.write("x");
        }
        QVERIFY(!FFmpegService::duration(copy));
        const QString other = m_dir + u"/six-other.mp4"_s;
        QVERIFY(QFile::copy(media(u"six.mp4"_s), other));
        // A new copy with identical bytes but never probed gets no answer, so remembered answers
        // are per file, not per content.
        QVERIFY(!FFmpegService::duration(other));
    }

    void locateHonoursOverride() {
        // With no override, this expects ffmpeg to be installed at /usr/bin.
        QCOMPARE(FFmpegService::locate(), std::optional(u"/usr/bin/ffmpeg"_s));
        const QString script = standIn();
        qputenv("TOBRIX_FFMPEG", script.toLocal8Bit());
        QCOMPARE(FFmpegService::locate(), std::optional(script));
        // An override naming a missing program gives no result, rather than falling back to the
        // default.
        qputenv("TOBRIX_FFMPEG", "/nowhere/ffmpeg");
        QVERIFY(!FFmpegService::locate());
    }

    void missingFfmpegStartsNothing() {
        const QString in = copyIn(u"clip.mp4"_s);
        qputenv("TOBRIX_FFMPEG", "/nowhere/ffmpeg");
        QCOMPARE(errorOf(u"video-compress"_s, {in}),
                 u"ffmpeg introuvable. Installez-le avec : sudo apt install ffmpeg"_s);
        // The folder still holds only the input, so the missing program was detected before any
        // output file was created.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{u"clip.mp4"_s});
    }

    void launchFailureIsReported() {
        // Executable, but the system cannot start it: its interpreter does not exist.
        const QString broken = TestSupport::writeFile(m_dir + u"/ffmpeg"_s, "#!/nowhere/sh\n");
        QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        qputenv("TOBRIX_FFMPEG", broken.toLocal8Bit());
        const QString message = errorOf(u"video-compress"_s, {copyIn(u"clip.mp4"_s)});
        // Only the prefix is compared, because the rest of the message is the system's own reason
        // for the failure.
        QVERIFY2(message.startsWith(u"Lancement de ffmpeg impossible : "_s), qPrintable(message));
    }

    void failureKeepsTheTailOfStderr() {
        // 3000 characters on the error stream, then status 1.
        qputenv("TOBRIX_FFMPEG",
                standIn(u"printf 'a%.0s' $(seq 1500) >&2; printf 'b%.0s' $(seq 1500) >&2; exit 1"_s).toLocal8Bit());
        const QString message = errorOf(u"video-compress"_s, {copyIn(u"clip.mp4"_s)});
        // The script exits before its tail, so stderr holds exactly 1500 "a" followed by 1500 "b".
        // The message keeps only the last 1500 characters, which are all "b".
        QCOMPARE(message, u"ffmpeg a échoué (code 1).\n"_s + QString(1500, u'b'));
    }

    void runWithoutTotalPassesArgumentsUnchanged() {
        qputenv("TOBRIX_FFMPEG", standIn().toLocal8Bit());
        Recorder recorder;
        // With no total, only -hide_banner is added. With a total of 0.0, the progress flags are
        // added, but as in the "total of zero" parser row no fraction is reported, although the
        // script prints 1 s.
        FFmpegService::run({u"-version"_s}, std::nullopt, recorder.context());
        FFmpegService::run({u"-version"_s}, 0.0, recorder.context());
        const QList<QStringList> calls = recordedCalls();
        QCOMPARE(calls.value(0), (QStringList{u"-hide_banner"_s, u"-version"_s}));
        QCOMPARE(calls.value(1),
                 (QStringList{u"-hide_banner"_s, u"-progress"_s, u"pipe:1"_s, u"-nostats"_s, u"-version"_s}));
        QVERIFY(recorder.taken().isEmpty());
    }

    // ---- Pure choices -----------------------------------------------------------------------

    void frameRate_data() {
        QTest::addColumn<double>("interval");
        QTest::addColumn<QString>("rate");
        // The rate is one image per interval, 1/interval, kept between 0.1 and 10. 3 s gives
        // 0.3333333333333333. 20 s would give 0.05, so it rises to 0.1. 0.05 s would give 20, so
        // it falls to 10. NaN falls back to 10.
        QTest::newRow("5 s") << 5.0 << "0.2";
        QTest::newRow("3 s") << 3.0 << "0.3333333333333333";
        QTest::newRow("1 s") << 1.0 << "1.0";
        QTest::newRow("0.1 s") << 0.1 << "10.0";
        QTest::newRow("below 0.1 s") << 0.05 << "10.0";
        QTest::newRow("20 s, floored") << 20.0 << "0.1";
        QTest::newRow("not a number") << qQNaN() << "10.0";
    }
    void frameRate() {
        QFETCH(double, interval);
        QFETCH(QString, rate);
        QCOMPARE(VideoTools::frameRate(interval), rate);
    }

    void detectedCrop_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<std::optional<QString>>("crop");
        // Of two crop= reports, the later one wins. The trailing space and the "frame=" line after
        // it do not disturb the reading.
        QTest::newRow("last line wins")
            << u"[Parsed_cropdetect_0] w:320 h:240 crop=320:240:0:0\n[Parsed_cropdetect_0] w:320 h:176 "
               u"crop=320:176:0:32 \nframe=20\n"_s
            << std::optional(u"320:176:0:32"_s);
        QTest::newRow("no detection") << u"Invalid data found when processing input\n"_s << std::optional<QString>();
        // A file name is echoed by ffmpeg: it must never become part of the crop filter.
        QTest::newRow("from a file name")
            << u"Input #0, mov, from '/tmp/crop=10:10:0:0,drawbox=c=red.mp4':\n"_s << std::optional<QString>();
    }
    void detectedCrop() {
        QFETCH(QString, report);
        QFETCH(std::optional<QString>, crop);
        QCOMPARE(VideoTools::detectedCrop(report), crop);
    }

    // ---- The recipes, argument by argument ----------------------------------------------------

    void recipeArguments_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<ToolOptions>("options");
        QTest::addColumn<QString>("output");
        // IN, OUT, TRF and SUB stand for the input path, the output path, the temporary transform
        // file and the temporary subtitle copy. recipeArguments rewrites the recorded paths into
        // these names before comparing.
        QTest::addColumn<QString>("calls"); // IN, OUT, TRF, SUB; one call per line
        QTest::addColumn<QString>("summary");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<Doubles>("progress");

        // The prefix shared by every call that reports progress. protocol_whitelist limits ffmpeg
        // to plain files.
        const QString p = u"-hide_banner -progress pipe:1 -nostats -y -protocol_whitelist file -i IN "_s;
        const QString t160 = u"-c:v libx264 -crf 20 -preset medium -c:a aac -b:a 160k OUT"_s;
        // The script reports 1 s of a clip of about 2 s, which is 0.5.
        const Doubles half{0.5};
        const auto with = [](auto set) {
            ToolOptions o;
            set(o);
            return o;
        };
        const QStringList clip{u"clip.mp4"_s};
        // The script writes one byte, so the size saved in the summary is the clip's size minus
        // one.
        const qint64 clipSize = QFileInfo(media(u"clip.mp4"_s)).size();
        // The clip duration with three decimals, as the contact sheet recipe writes it.
        // fps=16/duration spreads 16 frames over the whole clip.
        const QString clipSeconds = QString::number(FFmpegService::duration(media(u"clip.mp4"_s)).value_or(0), 'f', 3);

        QTest::newRow("compress") << "video-compress" << clip << ToolOptions() << "clip compressé.mp4"
                                  << p + u"-c:v libx264 -crf 25 -preset medium -c:a aac -b:a 128k "
                                         u"-movflags +faststart OUT"
                                  << u"Vidéo compressée · "_s + Formats::bytes(clipSize - 1) + u" gagnés."_s << 180.0
                                  << half;
        // The "strong" level raises crf from 25 to 30. Everything else in the call stays the same.
        QTest::newRow("compress strong")
            << "video-compress" << clip << with([](ToolOptions &o) { o.set(QStringLiteral("level"), u"strong"_s); })
            << "clip compressé.mp4"
            << p + u"-c:v libx264 -crf 30 -preset medium -c:a aac -b:a 128k -movflags +faststart OUT"
            << u"Vidéo compressée · "_s + Formats::bytes(clipSize - 1) + u" gagnés."_s << 180.0 << half;
        // An empty level gives the same crf 25 as no level at all.
        QTest::newRow("compress light, empty level")
            << "video-compress" << clip << with([](ToolOptions &o) { o.set(QStringLiteral("level"), QString()); })
            << "clip compressé.mp4"
            << p + u"-c:v libx264 -crf 25 -preset medium -c:a aac -b:a 128k -movflags +faststart OUT"
            << u"Vidéo compressée · "_s + Formats::bytes(clipSize - 1) + u" gagnés."_s << 180.0 << half;
        QTest::newRow("convert") << "video-convert" << clip << ToolOptions() << "clip 2.mp4"
                                 << p + u"-c:v libx264 -crf 20 -preset medium -c:a aac -b:a 160k "
                                        u"-movflags +faststart OUT"
                                 << "Vidéo convertie en MP4." << 120.0 << half;
        // For MKV only the output is named and faststart is kept, without the MP4 codec settings.
        QTest::newRow("convert MKV") << "video-convert" << clip
                                     << with([](ToolOptions &o) { o.set(QStringLiteral("outputFormat"), u"MKV"_s); })
                                     << "clip.mkv" << p + u"-movflags +faststart OUT" << "Vidéo convertie en MKV."
                                     << 120.0 << half;
        QTest::newRow("prores hq") << "prores-export" << clip << ToolOptions() << "clip ProRes.mov"
                                   << p + u"-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -vendor apl0 "
                                          u"-c:a pcm_s24le OUT"
                                   << "Export ProRes (profil HQ)." << 150.0 << half;
        // The profile number follows the chosen name: HQ gives 3 and LT gives 1.
        QTest::newRow("prores lt") << "prores-export" << clip
                                   << with([](ToolOptions &o) { o.set(QStringLiteral("prores"), u"lt"_s); })
                                   << "clip ProRes.mov"
                                   << p + u"-c:v prores_ks -profile:v 1 -pix_fmt yuv422p10le -vendor apl0 "
                                          u"-c:a pcm_s24le OUT"
                                   << "Export ProRes (profil LT)." << 150.0 << half;
        QTest::newRow("proxy") << "create-proxy" << clip << ToolOptions() << "clip proxy.mov"
                               << p + u"-vf scale=-2:1080 -c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le "
                                      u"-c:a pcm_s16le OUT"
                               << "Proxy 1080p ProRes généré." << 150.0 << half;
        QTest::newRow("denoise") << "video-denoise" << clip << ToolOptions() << "clip denoise.mp4"
                                 << p + u"-vf hqdn3d=4:3:6:4.5 -c:v libx264 -crf 20 -preset medium -c:a copy OUT"
                                 << "Bruit vidéo réduit." << 150.0 << half;
        // PCM sound cannot be copied into the mp4, so the recipe switches from copying the audio
        // to aac at 192k.
        QTest::newRow("denoise, PCM source")
            << "video-denoise" << QStringList{u"pcm.mov"_s} << ToolOptions() << "pcm denoise.mp4"
            << p + u"-vf hqdn3d=4:3:6:4.5 -c:v libx264 -crf 20 -preset medium -c:a aac -b:a 192k OUT"
            << "Bruit vidéo réduit." << 150.0 << half;
        QTest::newRow("metadata") << "video-metadata-cleaner" << clip << ToolOptions() << "clip sans-méta.mp4"
                                  << p + u"-map_metadata -1 -c copy -movflags +faststart OUT"
                                  << "Métadonnées vidéo retirées." << 30.0 << half;
        QTest::newRow("metadata, PCM source")
            << "video-metadata-cleaner" << QStringList{u"pcm.mov"_s} << ToolOptions() << "pcm sans-méta.mp4"
            << p + u"-map_metadata -1 -c copy -c:a aac -b:a 192k -movflags +faststart OUT"
            << "Métadonnées vidéo retirées." << 30.0 << half;
        QTest::newRow("gif") << "create-gif" << clip << ToolOptions() << "clip.gif"
                             << p + u"-vf fps=12,scale=640:-1:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]"
                                    u"paletteuse OUT"
                             << "GIF optimisé créé." << 120.0 << half;
        // A 5-second interval becomes fps=0.2, and the output is a folder that receives numbered
        // frames.
        QTest::newRow("frames 5 s") << "extract-frames" << clip
                                    << with([](ToolOptions &o) { o.set(QStringLiteral("intervalSeconds"), 5); })
                                    << "clip - frames" << p + u"-vf fps=0.2 OUT/frame_%04d.png"
                                    << "Images extraites (1 toutes les 5s)." << 90.0 << half;
        // The summary shows the interval as a whole number, so 0.05 s reads "0s", while the filter
        // keeps the clamped rate of 10.
        QTest::newRow("frames 0.05 s") << "extract-frames" << clip
                                       << with([](ToolOptions &o) { o.set(QStringLiteral("intervalSeconds"), 0.05); })
                                       << "clip - frames" << p + u"-vf fps=10.0 OUT/frame_%04d.png"
                                       << "Images extraites (1 toutes les 0s)." << 90.0 << half;
        QTest::newRow("frames 20 s") << "extract-frames" << clip
                                     << with([](ToolOptions &o) { o.set(QStringLiteral("intervalSeconds"), 20); })
                                     << "clip - frames" << p + u"-vf fps=0.1 OUT/frame_%04d.png"
                                     << "Images extraites (1 toutes les 20s)." << 90.0 << half;
        QTest::newRow("contact sheet") << "shot-contact-sheet" << clip << ToolOptions() << "clip planche.png"
                                       << p + u"-vf fps=16/"_s + clipSeconds + u",scale=320:-1,tile=4x4 -frames:v 1 OUT"
                                       << "Planche-contact générée (grille 4×4)." << 120.0 << half;
        QTest::newRow("vertical") << "vertical-export" << clip << ToolOptions() << "clip 9x16.mp4"
                                  << p + u"-vf crop='min(iw,ih*9/16)':ih,scale=1080:1920 "_s + t160
                                  << "Recadré en 9:16." << 120.0 << half;
        QTest::newRow("square") << "square-export" << clip << ToolOptions() << "clip 1x1.mp4"
                                << p + u"-vf crop='min(iw,ih)':'min(iw,ih)',scale=1080:1080 "_s + t160
                                << "Recadré en 1:1." << 120.0 << half;
        // The output is the script's one-byte file, which probeStandIn reports as one second long,
        // hence "1 seconde" in the summary.
        QTest::newRow("clip 30 s") << "clip-30s" << clip << ToolOptions() << "clip extrait-30s.mp4"
                                   << p + u"-t 30 -c:v libx264 -crf 20 -preset veryfast -c:a aac OUT"
                                   << "Extrait de 1 seconde créé." << 60.0 << half;
        QTest::newRow("extract audio") << "audio-extract" << clip << ToolOptions() << "clip audio.m4a"
                                       << p + u"-vn -c:a aac -b:a 192k OUT" << "Audio extrait en M4A." << 45.0 << half;
        // A format that is only a space falls back to the default M4A recipe.
        QTest::newRow("extract audio, blank format")
            << "audio-extract" << clip << with([](ToolOptions &o) { o.set(QStringLiteral("outputFormat"), u" "_s); })
            << "clip audio.m4a" << p + u"-vn -c:a aac -b:a 192k OUT" << "Audio extrait en M4A." << 45.0 << half;
        QTest::newRow("extract audio mp3")
            << "audio-extract" << clip << with([](ToolOptions &o) { o.set(QStringLiteral("outputFormat"), u"mp3"_s); })
            << "clip audio.mp3" << p + u"-vn -c:a libmp3lame -q:a 2 OUT" << "Audio extrait en MP3." << 45.0 << half;
        QTest::newRow("burn subtitles") << "burn-subtitles" << QStringList{u"clip.mp4"_s, u"subs.srt"_s}
                                        << ToolOptions() << "clip sous-titres.mp4"
                                        << p + u"-vf subtitles='SUB' -c:v libx264 -crf 20 -preset medium -c:a copy OUT"
                                        << "Sous-titres incrustés." << 150.0 << half;
        QTest::newRow("social default") << "social-export" << clip << ToolOptions() << "clip tiktok.mp4"
                                        << p +
                                               u"-vf scale=1080:1920:force_original_aspect_ratio=decrease,"
                                               u"pad=1080:1920:(ow-iw)/2:(oh-ih)/2:black "_s +
                                               t160
                                        << "Export tiktok (1080×1920)." << 120.0 << half;
        // A preset that is not recognised, such as "YouTube" written with capitals, gives the same
        // tiktok recipe and file name as no preset.
        QTest::newRow("social YouTube in capitals")
            << "social-export" << clip << with([](ToolOptions &o) { o.set(QStringLiteral("preset"), u"YouTube"_s); })
            << "clip tiktok.mp4"
            << p + u"-vf scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2:black "_s +
                   t160
            << "Export tiktok (1080×1920)." << 120.0 << half;
        QTest::newRow("social linkedin")
            << "social-export" << clip << with([](ToolOptions &o) { o.set(QStringLiteral("preset"), u"linkedin"_s); })
            << "clip linkedin.mp4"
            << p + u"-vf scale=1200:627:force_original_aspect_ratio=decrease,pad=1200:627:(ow-iw)/2:(oh-ih)/2:black "_s +
                   t160
            << "Export linkedin (1200×627)." << 120.0 << half;
        // The first call looks for bars in the first 5 seconds and writes to the null muxer,
        // without progress flags. The script's crop=320:176:0:32 then appears in both the second
        // call and the summary.
        QTest::newRow("black bars")
            << "black-bar-remover" << clip << ToolOptions() << "clip sans-bandes.mp4"
            << u"-hide_banner -protocol_whitelist file -i IN -t 5 -vf cropdetect=24:16:0 -f null -\n"_s + p +
                   u"-vf crop=320:176:0:32 -c:v libx264 -crf 20 -preset medium -c:a copy OUT"
            << "Bandes noires retirées (crop=320:176:0:32)." << 90.0 << half;
        // Two calls, each reporting half of its own pass. The first pass is 0.5 × 0.5 = 0.25 of
        // the whole, and the second is 0.5 + 0.25 = 0.75.
        QTest::newRow("stabilize")
            << "video-stabilize" << clip << ToolOptions() << "clip stabilisé.mp4"
            << p + u"-vf vidstabdetect=result=TRF -f null -\n"_s + p +
                   u"-vf vidstabtransform=input=TRF:smoothing=30,unsharp=5:5:0.8:3:3:0.4 -c:v libx264 -crf 20 "
                   u"-preset medium -c:a copy OUT"
            << "Vidéo stabilisée." << 180.0 << Doubles{0.25, 0.75};
        QTest::newRow("upscale 4K")
            << "video-upscale" << clip << ToolOptions() << "clip 4K.mp4"
            << p + u"-vf scale=-2:2160:flags=lanczos -c:v libx264 -crf 18 -preset slow "
                   u"-c:a copy OUT"
            << "Vidéo agrandie en 4K (Lanczos). L'IA ne s'applique pas aux vidéos : image par image sur le "
               "processeur, elle prendrait des heures."
            << 200.0 << half;
        QTest::newRow("upscale 1080")
            << "video-upscale" << clip << with([](ToolOptions &o) { o.set(QStringLiteral("preset"), u"1080"_s); })
            << "clip 1080p.mp4"
            << p + u"-vf scale=-2:1080:flags=lanczos -c:v libx264 -crf 18 -preset slow "
                   u"-c:a copy OUT"
            << "Vidéo agrandie en 1080p (Lanczos). L'IA ne s'applique pas aux vidéos : image par image sur le "
               "processeur, elle prendrait des heures."
            << 200.0 << half;
        // In the trim and thumbnail recipes, -ss comes before -i and there are no progress flags,
        // so no fraction is reported.
        QTest::newRow("trim, no range")
            << "trim-video" << clip << ToolOptions() << "clip trim.mp4"
            << u"-hide_banner -y -ss 0 -protocol_whitelist file -i IN -c:v libx264 -crf 20 -preset veryfast "
               u"-c:a aac OUT"_s
            << "Vidéo coupée (0 → fin)." << 60.0 << Doubles{};
        // End 20 lies beyond the 6 s of six.mp4. It is accepted and passed on unchanged.
        QTest::newRow("trim, both ends") << "trim-video" << QStringList{u"six.mp4"_s} << with([](ToolOptions &o) {
            o.set(QStringLiteral("rangeStart"), u"00:00:05"_s);
            o.set(QStringLiteral("rangeEnd"), u"20"_s);
        }) << "six trim.mp4"
                                         << u"-hide_banner -y -ss 00:00:05 -to 20 -protocol_whitelist file -i IN "
                                            u"-c:v libx264 -crf 20 -preset veryfast -c:a aac OUT"_s
                                         << "Vidéo coupée (00:00:05 → 20)." << 60.0 << Doubles{};
        QTest::newRow("thumbnail")
            << "thumbnail-generator" << clip << ToolOptions() << "clip thumb.png"
            << u"-hide_banner -y -ss 00:00:01 -protocol_whitelist file -i IN -frames:v 1 -q:v 2 OUT"_s
            << "Miniature extraite à 00:00:01." << 30.0 << Doubles{};
        // With no format option, WAV becomes MP3.
        QTest::newRow("convert audio") << "audio-converter" << QStringList{u"tone.wav"_s} << ToolOptions() << "tone.mp3"
                                       << p + u"-c:a libmp3lame -q:a 2 OUT" << "Audio converti en MP3." << 30.0 << half;
        QTest::newRow("convert audio flac")
            << "audio-converter" << QStringList{u"tone.wav"_s}
            << with([](ToolOptions &o) { o.set(QStringLiteral("outputFormat"), u"flac"_s); }) << "tone.flac"
            << p + u"-c:a flac OUT" << "Audio converti en FLAC." << 30.0 << half;
        QTest::newRow("audio cleaner")
            << "audio-cleaner" << QStringList{u"tone.wav"_s} << ToolOptions() << "tone nettoyé.m4a"
            << p + u"-vn -af highpass=f=80,afftdn=nf=-25,loudnorm=I=-16:TP=-1.5:LRA=11,alimiter -c:a aac -b:a 192k OUT"
            << "Audio nettoyé (bruit réduit + volume normalisé)." << 120.0 << half;
    }
    void recipeArguments() {
        QFETCH(QString, tool);
        QFETCH(QStringList, inputs);
        QFETCH(ToolOptions, options);
        QFETCH(QString, output);
        QFETCH(QString, calls);
        QFETCH(QString, summary);
        QFETCH(double, seconds);
        QFETCH(Doubles, progress);

        // Both scripts are used here. The one-byte outputs then pass the output check through
        // probeStandIn, while the real inputs are still probed for real.
        qputenv("TOBRIX_FFMPEG", standIn().toLocal8Bit());
        qputenv("TOBRIX_FFPROBE", probeStandIn().toLocal8Bit());
        QStringList paths;
        for (const QString &name : inputs)
            paths << copyIn(name);
        Recorder recorder;
        const ToolResult r = run(tool, paths, options, recorder.context());

        const QString out = m_dir + u'/' + output;
        QCOMPARE(r.outputs, QList<QUrl>{QUrl::fromLocalFile(out)});
        QCOMPARE(r.summary, summary);
        // The compared value is whatever the tool's result holds as seconds saved.
        QCOMPARE(r.secondsSaved, seconds);
        // The stand-in reaches 1 s of a clip of about 2 s (its sound makes it a little longer).
        const Doubles reported = recorder.taken();
        // First the count and then each value within 0.01, because the real clip's duration
        // differs slightly from 2 s.
        QCOMPARE(reported.size(), progress.size());
        for (qsizetype i = 0; i < progress.size(); ++i)
            QVERIFY2(qAbs(reported.at(i) - progress.at(i)) < 0.01, qPrintable(QString::number(reported.at(i))));

        // Matches a tobrix_ file whose 36-character uppercase hex-and-dash name ends in .trf,
        // under any folder. Static, so it is compiled once for all rows.
        static const QRegularExpression transforms(u"(/[\\w.-]+)*/tobrix_[0-9A-F-]{36}\\.trf"_s);
        static const QRegularExpression subtitles(u"(/[\\w.-]+)*/tobrix_[0-9A-F-]{36}\\.srt"_s);
        QStringList seen;
        for (const QStringList &call : recordedCalls()) {
            QStringList args;
            // The output path is replaced before the first input path. The TRF and SUB patterns
            // run last, so the comparison does not depend on the temporary file names.
            for (QString a : call)
                args << a.replace(out, u"OUT"_s)
                            .replace(paths.first(), u"IN"_s)
                            .replace(transforms, u"TRF"_s)
                            .replace(subtitles, u"SUB"_s);
            seen << args.join(u' ');
        }
        // Each recorded call becomes one line, so the expected text also fixes how many calls were
        // made and in what order.
        QCOMPARE(seen.join(u'\n'), calls);
        // Whatever a recipe needed in the temporary folder is gone.
        QCOMPARE(temporaryLeftovers(), QStringList());
    }

    // ---- Real outputs -------------------------------------------------------------------------

    void realOutputs_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<ToolOptions>("options");
        QTest::addColumn<QString>("video"); // codec, empty when the output has no picture
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("audio");  // codec, empty when the output has no sound
        QTest::addColumn<double>("seconds"); // duration, 0: not checked
        QTest::addColumn<int>("frames");     // packets of the picture, 0: not checked
        QTest::addColumn<double>("reaches"); // the least last progress; negative: no progress at all

        const auto with = [](auto set) {
            ToolOptions o;
            set(o);
            return o;
        };
        const QStringList clip{u"clip.mp4"_s};
        // Most outputs keep the clips' 320×240 size.
        const QSize qvga(320, 240);
        QTest::newRow("compress") << "video-compress" << clip << ToolOptions() << "h264" << qvga << "aac" << 2.0 << 20
                                  << 0.8;
        QTest::newRow("convert mov") << "video-convert" << clip
                                     << with([](ToolOptions &o) { o.set(QStringLiteral("outputFormat"), u"mov"_s); })
                                     << "h264" << qvga << "aac" << 2.0 << 20 << 0.8;
        QTest::newRow("prores") << "prores-export" << clip << ToolOptions() << "prores" << qvga << "pcm_s24le" << 2.0
                                << 20 << 0.8;
        // scale=-2:1080 on a 4:3 source gives a width of 1080 × 320 / 240 = 1440.
        QTest::newRow("proxy") << "create-proxy" << clip << ToolOptions() << "prores" << QSize(1440, 1080)
                               << "pcm_s16le" << 2.0 << 20 << 0.8;
        QTest::newRow("denoise") << "video-denoise" << clip << ToolOptions() << "h264" << qvga << "aac" << 2.0 << 20
                                 << 0.8;
        QTest::newRow("denoise PCM mov") << "video-denoise" << QStringList{u"pcm.mov"_s} << ToolOptions() << "h264"
                                         << qvga << "aac" << 2.0 << 20 << 0.8;
        QTest::newRow("metadata PCM mov") << "video-metadata-cleaner" << QStringList{u"pcm.mov"_s} << ToolOptions()
                                          << "h264" << qvga << "aac" << 2.0 << 20 << 0.8;
        // Twelve frames per second over 2 s gives 24 GIF frames. scale=640:-1 keeps 4:3, which is
        // 640×480.
        QTest::newRow("gif") << "create-gif" << clip << ToolOptions() << "gif" << QSize(640, 480) << "" << 0.0 << 24
                             << 0.8;
        // Each 160×120 frame is scaled to 320×240, and a 4×4 tile gives 1280×960.
        QTest::newRow("contact sheet") << "shot-contact-sheet" << QStringList{u"six.mp4"_s} << ToolOptions() << "png"
                                       << QSize(1280, 960) << "" << 0.0 << 1 << 0.8;
        QTest::newRow("vertical") << "vertical-export" << clip << ToolOptions() << "h264" << QSize(1080, 1920) << "aac"
                                  << 2.0 << 20 << 0.8;
        QTest::newRow("square") << "square-export" << clip << ToolOptions() << "h264" << QSize(1080, 1080) << "aac"
                                << 2.0 << 20 << 0.8;
        // Progress is measured against 30 s while only 2 s exist, so it peaks near 2/30 ≈ 0.067.
        // The 0.9 factor leaves room for that.
        QTest::newRow("clip 30 s") << "clip-30s" << clip << ToolOptions() << "h264" << qvga << "aac" << 2.0 << 20
                                   << 2.0 / 30 * 0.9;
        QTest::newRow("extract audio") << "audio-extract" << clip << ToolOptions() << "" << QSize() << "aac" << 2.0 << 0
                                       << 0.8;
        QTest::newRow("extract audio wav")
            << "audio-extract" << clip << with([](ToolOptions &o) { o.set(QStringLiteral("outputFormat"), u"wav"_s); })
            << "" << QSize() << "pcm_s16le" << 2.0 << 0 << 0.8;
        QTest::newRow("social instagram")
            << "social-export" << clip << with([](ToolOptions &o) { o.set(QStringLiteral("preset"), u"instagram"_s); })
            << "h264" << QSize(1080, 1080) << "aac" << 2.0 << 20 << 0.8;
        // box.mp4 has no sound, so the audio codec is empty. Removing both 32-line bands leaves
        // 320×176.
        QTest::newRow("black bars") << "black-bar-remover" << QStringList{u"box.mp4"_s} << ToolOptions() << "h264"
                                    << QSize(320, 176) << "" << 2.0 << 20 << 0.8;
        QTest::newRow("stabilize") << "video-stabilize" << QStringList{u"shaky.mp4"_s} << ToolOptions() << "h264"
                                   << qvga << "aac" << 2.0 << 20 << 0.8;
        QTest::newRow("upscale 1080") << "video-upscale" << clip
                                      << with([](ToolOptions &o) { o.set(QStringLiteral("preset"), u"1080"_s); })
                                      << "h264" << QSize(1440, 1080) << "aac" << 2.0 << 20 << 0.8;
        // The thumbnail recipe reports no progress at all, which -1 expresses.
        QTest::newRow("thumbnail") << "thumbnail-generator" << clip << ToolOptions() << "png" << qvga << "" << 0.0 << 1
                                   << -1.0;
        QTest::newRow("convert audio") << "audio-converter" << QStringList{u"tone.wav"_s} << ToolOptions() << ""
                                       << QSize() << "mp3" << 2.0 << 0 << 0.8;
        QTest::newRow("convert audio flac")
            << "audio-converter" << QStringList{u"tone.wav"_s}
            << with([](ToolOptions &o) { o.set(QStringLiteral("outputFormat"), u"flac"_s); }) << "" << QSize() << "flac"
            << 2.0 << 0 << 0.8;
        QTest::newRow("audio cleaner of a video")
            << "audio-cleaner" << clip << ToolOptions() << "" << QSize() << "aac" << 2.0 << 0 << 0.8;
    }
    void realOutputs() {
        QFETCH(QString, tool);
        QFETCH(QStringList, inputs);
        QFETCH(ToolOptions, options);
        QFETCH(QString, video);
        QFETCH(QSize, size);
        QFETCH(QString, audio);
        QFETCH(double, seconds);
        QFETCH(int, frames);
        QFETCH(double, reaches);

        // These rows use the real ffmpeg and ffprobe, because init cleared the overrides.
        QStringList paths;
        for (const QString &name : inputs)
            paths << copyIn(name);
        // The input's bytes are kept, to prove afterwards that the tool only read the file.
        const QByteArray before = TestSupport::readAll(paths.first());
        Recorder recorder;
        const ToolResult r = run(tool, paths, options, recorder.context());
        QCOMPARE(r.outputs.size(), 1);
        const QJsonObject info = probe(r.outputs.first().toLocalFile());
        const QJsonObject v = stream(info, u"video"_s);
        const QJsonObject a = stream(info, u"audio"_s);
        QCOMPARE(v.value(u"codec_name"_s).toString(), video);
        QCOMPARE(a.value(u"codec_name"_s).toString(), audio);
        if (!video.isEmpty())
            QCOMPARE(QSize(v.value(u"width"_s).toInt(), v.value(u"height"_s).toInt()), size);
        if (frames > 0)
            QCOMPARE(v.value(u"nb_read_packets"_s).toString().toInt(), frames);
        if (seconds > 0)
            QVERIFY2(qAbs(durationOf(info) - seconds) < 0.25, qPrintable(QString::number(durationOf(info))));
        const Doubles progress = recorder.taken();
        // Progress values must exist exactly when the row expects some. If they exist, the last
        // one must reach the row's minimum.
        QCOMPARE(progress.isEmpty(), reaches < 0);
        if (!progress.isEmpty())
            QVERIFY2(progress.last() >= reaches, qPrintable(QString::number(progress.last())));
        QCOMPARE(TestSupport::readAll(paths.first()), before);
    }

    void framesFolderHoldsOneImagePerInterval() {
        ToolOptions options;
        options.set(QStringLiteral("intervalSeconds"), 2);
        // Six seconds at one frame every 2 s gives fps 0.5 and three numbered images.
        const ToolResult r = run(u"extract-frames"_s, {copyIn(u"six.mp4"_s)}, options);
        const QString folder = m_dir + u"/six - frames"_s;
        QCOMPARE(r.outputs, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{u"frame_0001.png"_s, u"frame_0002.png"_s, u"frame_0003.png"_s}));
        // The frames keep six.mp4's width of 160, so no scaling is applied.
        QCOMPARE(stream(probe(folder + u"/frame_0001.png"_s), u"video"_s).value(u"width"_s).toInt(), 160);
    }

    // "-to" after "-i" would keep END seconds from START; the cut must span START → END.
    void trimSpansStartToEnd_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<double>("seconds");
        // 1 to 4 is 3 s, and 2 to 5.5 is 3.5 s. From 4 with no end runs to the end of the 6-second
        // clip, which is 2 s.
        QTest::newRow("seconds") << "1"
                                 << "4" << 3.0;
        QTest::newRow("time codes") << "00:00:02"
                                    << "00:00:05.5" << 3.5;
        QTest::newRow("to the end") << "4"
                                    << "" << 2.0;
    }
    void trimSpansStartToEnd() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(double, seconds);
        ToolOptions options;
        options.set(QStringLiteral("rangeStart"), start);
        options.set(QStringLiteral("rangeEnd"), end);
        const ToolResult r = run(u"trim-video"_s, {copyIn(u"six.mp4"_s)}, options);
        const double got = durationOf(probe(r.outputs.first().toLocalFile()));
        QVERIFY2(qAbs(got - seconds) < 0.25, qPrintable(QString::number(got)));
        // An empty end appears in the summary as "fin".
        QCOMPARE(r.summary, u"Vidéo coupée ("_s + start + u" → "_s + (end.isEmpty() ? u"fin"_s : end) + u")."_s);
    }

    // The subtitles filter reads quotes, colons, commas and brackets as syntax.
    void burnsSubtitlesWhateverTheirName() {
        const QString video = copyIn(u"clip.mp4"_s);
        // The copy's name combines an apostrophe, accents, a colon, a comma and brackets, all of
        // which the filter would treat as syntax.
        const QString subs = copyIn(u"subs.srt"_s, u"l'été: v1, [fr].srt"_s);
        const ToolResult r = run(u"burn-subtitles"_s, {video, subs});
        // The denoise run encodes the same video with the same settings and copied sound, but
        // without the subtitles. This gives a file of comparable size to set against the burned
        // one.
        const QString plain = run(u"video-denoise"_s, {video}).outputs.first().toLocalFile();
        const QJsonObject info = probe(r.outputs.first().toLocalFile());
        QCOMPARE(stream(info, u"video"_s).value(u"codec_name"_s).toString(), u"h264"_s);
        QCOMPARE(stream(info, u"audio"_s).value(u"codec_name"_s).toString(), u"aac"_s);
        // The text is really drawn: the picture differs from the same encode without it.
        QVERIFY(QFileInfo(r.outputs.first().toLocalFile()).size() != QFileInfo(plain).size());
        QCOMPARE(temporaryLeftovers(), QStringList());
        // The subtitle file keeps its bytes, so any escaping happened on a copy.
        QCOMPARE(TestSupport::readAll(subs), TestSupport::readAll(media(u"subs.srt"_s)));
    }

    void oddNamesAreOnlyNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("output");
        // Each row's input name would mean something to ffmpeg or to the shell. The output must be
        // named after it literally and must not change the recipe.
        QTest::newRow("quotes and accents") << "l'été \"1\".mp4"
                                            << "video-metadata-cleaner"
                                            << "l'été \"1\" sans-méta.mp4";
        // A leading dash could be read as an option.
        QTest::newRow("leading dash") << "-i clip.mp4"
                                      << "video-metadata-cleaner"
                                      << "-i clip sans-méta.mp4";
        // "%d" could be read as an image sequence pattern, both in the frames folder path and in
        // the single image path.
        QTest::newRow("percent, frames folder") << "100%d.mp4"
                                                << "extract-frames"
                                                << "100%d - frames";
        QTest::newRow("percent, image output") << "100%d.mp4"
                                               << "thumbnail-generator"
                                               << "100%d thumb.png";
        // "crop=" inside the file name must not become the crop that black-bar-remover applies.
        QTest::newRow("crop= in the name") << "crop=10:10:0:0,hflip.mp4"
                                           << "black-bar-remover"
                                           << "crop=10:10:0:0,hflip sans-bandes.mp4";
    }
    void oddNamesAreOnlyNames() {
        QFETCH(QString, name);
        QFETCH(QString, tool);
        QFETCH(QString, output);
        const QString in = copyIn(u"clip.mp4"_s, name);
        const ToolResult r = run(tool, {in});
        QCOMPARE(r.outputs, QList<QUrl>{QUrl::fromLocalFile(m_dir + u'/' + output)});
        const QFileInfo made(m_dir + u'/' + output);
        // A frames folder must hold files. A single output must not be empty.
        QVERIFY(made.isDir() ? !QDir(made.filePath()).isEmpty() : made.size() > 0);
        // Exactly two entries remain, the input and its output, so nothing else was created under
        // an odd name.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    }

    void badInputs_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<ToolOptions>("options");
        QTest::addColumn<QString>("error"); // a prefix of the message
        ToolOptions badStart;
        // An instant that contains shell syntax must be rejected as an invalid time, not passed
        // along.
        badStart.set(QStringLiteral("rangeStart"), u"5; rm -rf /"_s);
        // A WAV and a PDF together still contain no video.
        QTest::newRow("no video") << "video-compress" << QStringList{u"tone.wav"_s, u"doc.pdf"_s} << ToolOptions()
                                  << "Déposez une vidéo.";
        QTest::newRow("empty file") << "video-compress" << QStringList{u"empty.mp4"_s} << ToolOptions()
                                    << "Le fichier « empty.mp4 » est vide.";
        QTest::newRow("text named .mp4") << "video-compress" << QStringList{u"notes.mp4"_s} << ToolOptions()
                                         << "ffmpeg a échoué (code 1).\n";
        // The truncated mp4 gets as far as ffmpeg, which fails on it.
        QTest::newRow("truncated video") << "video-denoise" << QStringList{u"cut.mp4"_s} << ToolOptions()
                                         << "ffmpeg a échoué (code 1).\n";
        QTest::newRow("no audio to extract") << "audio-extract" << QStringList{u"silent.mp4"_s} << ToolOptions()
                                             << "Cette vidéo n'a pas de piste audio.";
        QTest::newRow("subtitles alone") << "burn-subtitles" << QStringList{u"subs.srt"_s} << ToolOptions()
                                         << "Déposez une vidéo.";
        QTest::newRow("video without subtitles") << "burn-subtitles" << QStringList{u"clip.mp4"_s} << ToolOptions()
                                                 << "Déposez la vidéo ET son fichier .srt/.vtt ensemble.";
        QTest::newRow("converter without audio")
            << "audio-converter" << QStringList{u"clip.mp4"_s} << ToolOptions() << "Déposez un fichier audio.";
        QTest::newRow("cleaner without media")
            << "audio-cleaner" << QStringList{u"doc.pdf"_s} << ToolOptions() << "Déposez un fichier audio ou vidéo.";
        QTest::newRow("no bars to find") << "black-bar-remover" << QStringList{u"notes.mp4"_s} << ToolOptions()
                                         << "Aucune bande noire détectée (ou cropdetect indisponible).";
        ToolOptions pathAsFormat;
        pathAsFormat.set(QStringLiteral("outputFormat"), u"/../../x"_s);
        // A format that looks like a path is rejected by name before any output name is built from
        // it.
        QTest::newRow("format that is a path") << "audio-cleaner" << QStringList{u"tone.wav"_s} << pathAsFormat
                                               << "Format de sortie non pris en charge : « /../../x ».";
        QTest::newRow("instant that is not one")
            << "trim-video" << QStringList{u"clip.mp4"_s} << badStart << "Instant invalide : « 5; rm -rf / ».";
        QTest::newRow("instant past the end") << "thumbnail-generator" << QStringList{u"clip.mp4"_s} << [] {
            ToolOptions o;
            o.set(QStringLiteral("rangeStart"), u"00:10:00"_s);
            return o;
        }() << "Aucune image à l'instant 00:10:00 : la vidéo est plus courte.";
        QTest::newRow("trim, start past the end") << "trim-video" << QStringList{u"clip.mp4"_s} << [] {
            ToolOptions o;
            o.set(QStringLiteral("rangeStart"), u"00:00:30"_s);
            return o;
        }() << "Le début (00:00:30) est après la fin de la vidéo, qui dure 2 s.";
        QTest::newRow("trim, end before start") << "trim-video" << QStringList{u"six.mp4"_s} << [] {
            ToolOptions o;
            o.set(QStringLiteral("rangeStart"), u"4"_s);
            o.set(QStringLiteral("rangeEnd"), u"00:00:02"_s);
            return o;
        }() << "La fin (00:00:02) doit venir après le début (4).";
        // "1:00" is 60 s, so an end of 60 equals the start. The empty range is refused with the
        // same message as an end before the start.
        QTest::newRow("trim, empty range") << "trim-video" << QStringList{u"six.mp4"_s} << [] {
            ToolOptions o;
            o.set(QStringLiteral("rangeStart"), u"1:00"_s);
            o.set(QStringLiteral("rangeEnd"), u"60"_s);
            return o;
        }() << "La fin (60) doit venir après le début (1:00).";
    }
    void badInputs() {
        QFETCH(QString, tool);
        QFETCH(QStringList, inputs);
        QFETCH(ToolOptions, options);
        QFETCH(QString, error);
        QStringList paths;
        for (const QString &name : inputs)
            paths << copyIn(name);
        const QString message = errorOf(tool, paths, options);
        // Only the prefix is compared, because ffmpeg failures carry a tail of its stderr after
        // the first line.
        QVERIFY2(message.startsWith(error), qPrintable(message));
        for (const QString &name : inputs)
            QCOMPARE(TestSupport::readAll(m_dir + u'/' + name), TestSupport::readAll(media(name)));
        QCOMPARE(temporaryLeftovers(), QStringList());
        // Nothing of the failed run stays beside its inputs.
        QStringList names = inputs;
        // Removing duplicates and sorting turns the input names into the listing expected of the
        // folder. The folder must then hold exactly the inputs, with no output or partial file
        // beside them.
        names.removeDuplicates();
        names.sort();
        QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), names);
    }

    // ---- Failures ---------------------------------------------------------------------------

    // ffmpeg that fails after starting its outputs (an empty file, one frame of a folder) or
    // ends with status 0 over a file that is no media: the run fails and leaves nothing.
    void failedRunLeavesNothing_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("script"); // run by the stand-in before it would write
        QTest::addColumn<QString>("error");  // a prefix of the message
        // For a frame pattern this writes one byte as the first frame. The null output "-" is
        // skipped, and any other output becomes an empty file. Each row thus fails after something
        // already exists on disk.
        const QString partial = u"for last; do :; done\n"
                                u"case \"$last\" in */frame_%04d.png) printf x > \"${last%/*}/frame_0001.png\" ;;\n"
                                u"  -) ;; *) printf '' > \"$last\" ;; esac\n"_s;
        const QString fails = partial + u"echo 'Error while filtering: Cannot allocate memory' >&2; exit 1"_s;
        for (const char *tool : {"video-compress", "create-gif", "thumbnail-generator", "extract-frames"})
            QTest::newRow(QByteArray(QByteArray(tool) + ", ffmpeg fails").constData())
                << tool << fails << "ffmpeg a échoué (code 1).\nError while filtering: Cannot allocate memory";
        // The " wav" suffix is a marker that failedRunLeavesNothing removes. It then sets WAV as
        // the output format.
        QTest::newRow("audio-extract wav, ffmpeg fails") << "audio-extract wav" << fails << "ffmpeg a échoué (code 1).";
        // Status 0 with a four-byte junk file. The real ffprobe cannot read the file, so the run
        // reports it as unreadable.
        QTest::newRow("compress, junk output, status 0")
            << "video-compress" << u"for last; do :; done; printf junk > \"$last\"; exit 0"_s
            << "ffmpeg a produit un fichier illisible : « clip compressé.mp4 ».";
        // The out-of-space message counts even with status 0. DIR is replaced by the case folder
        // before comparing.
        QTest::newRow("compress, full disk, status 0")
            << "video-compress"
            << partial + u"echo 'av_interleaved_write_frame(): No space left on device' >&2; exit 0"_s
            << "Espace disque insuffisant dans « DIR ».";
        QTest::newRow("frames, full disk, status 1")
            << "extract-frames"
            << partial + u"echo '[image2 @ 0x1] Could not write: No space left on device' >&2; exit 1"_s
            << "Espace disque insuffisant dans « DIR ».";
    }
    void failedRunLeavesNothing() {
        QFETCH(QString, tool);
        QFETCH(QString, script);
        QFETCH(QString, error);
        ToolOptions options;
        if (tool.endsWith(u" wav"_s)) {
            // Removing four characters drops " wav" from the row's tool name.
            tool.chop(4);
            options.set(QStringLiteral("outputFormat"), u"wav"_s);
        }
        const QString in = copyIn(u"clip.mp4"_s);
        // The script is written into the case folder before the listing, so it belongs to the
        // "before" state. Only files left by the run would show up as differences.
        qputenv("TOBRIX_FFMPEG", standIn(script + u"\n"_s).toLocal8Bit());
        const QStringList before = QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QString message = errorOf(tool, {in}, options);
        // replace() changes error in place. That is harmless, because the row's value is used only
        // here.
        QVERIFY2(message.startsWith(error.replace(u"DIR"_s, m_dir)), qPrintable(message));
        QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    // Only what ffmpeg said about this run reaches the user, not its banner and configuration.
    void errorShowsTheLinesAfterTheBanner() {
        const QString banner =
            u"echo 'ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers' >&2\n"
            u"echo '  built with gcc 12 (Debian 12.2.0-14)' >&2\n"
            u"echo '  configuration: --prefix=/usr --extra-version=0+deb12u1 --toolchain=hardened' >&2\n"
            u"echo '  libavutil      57. 28.100 / 57. 28.100' >&2\n"
            u"echo 'Input #0, mov,mp4,m4a,3gp,3g2,mj2, from clip.mp4:' >&2\n"
            u"echo '' >&2\n"
            u"echo 'clip.mp4: Invalid data found when processing input' >&2\n"
            u"exit 1"_s;
        qputenv("TOBRIX_FFMPEG", standIn(banner).toLocal8Bit());
        const QString message = errorOf(u"video-compress"_s, {copyIn(u"clip.mp4"_s)});
        // The banner and configuration lines are dropped. The message starts at the "Input #0"
        // line, and the empty line after it is left out.
        QCOMPARE(message, u"ffmpeg a échoué (code 1).\nInput #0, mov,mp4,m4a,3gp,3g2,mj2, from clip.mp4:\n"
                          u"clip.mp4: Invalid data found when processing input"_s);
        // The service also asks ffmpeg itself to leave out the banner.
        QVERIFY(recordedCalls().value(0).startsWith(u"-hide_banner"_s));
    }

    // A text playlist named like a video or subtitles would make ffmpeg read any local file it
    // names: it is refused before ffmpeg starts.
    void playlistsAreRefused_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // SEGMENT: the absolute path of a real .ts
        QTest::addColumn<QString>("kind");
        // SEGMENT is replaced by the absolute path of a real transport stream. The playlist would
        // then pull in a file from another folder.
        const QByteArray hls = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nSEGMENT\n#EXT-X-ENDLIST\n";
        QTest::newRow("HLS named .mp4") << "video-convert"
                                        << "film.mp4" << hls << "HLS";
        // Leading bytes before the HLS header must not hide it.
        QTest::newRow("HLS after a BOM") << "audio-cleaner"
                                         << "film.mp4" << QByteArray("\xEF\xBB\xBF") + hls << "HLS";
        QTest::newRow("ffconcat named .mov")
            << "video-compress"
            << "film.mov" << QByteArray("ffconcat version 1.0\nfile SEGMENT\n") << "concat";
        // A playlist named as subtitles is refused too, even though the video beside it is
        // genuine.
        QTest::newRow("HLS named .srt") << "burn-subtitles"
                                        << "subs.srt" << hls << "HLS";
    }
    void playlistsAreRefused() {
        QFETCH(QString, tool);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        const QString segment = m_dir + u"/elsewhere/secret.ts"_s;
        QDir().mkpath(m_dir + u"/elsewhere"_s);
        // A real .ts file in a separate folder, so that a successful read would actually reach it.
        make(segment, source(u"testsrc=size=64x48:rate=5:duration=2"_s) + QStringList{u"-c:v"_s, u"mpeg2video"_s});
        const QString playlist =
            TestSupport::writeFile(m_dir + u'/' + name, QByteArray(content).replace("SEGMENT", segment.toUtf8()));
        QStringList inputs{playlist};
        // burn-subtitles needs a video beside the subtitle file, so a real clip is put first.
        if (tool == u"burn-subtitles")
            inputs.prepend(copyIn(u"clip.mp4"_s));
        const QStringList before = QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QString message = errorOf(tool, inputs);
        // The whole message is compared, with the file name and the playlist kind filled in.
        QCOMPARE(message, u"« %1 » n'est pas un fichier audio ou vidéo mais une liste qui renvoie à d'autres fichiers "
                          u"(%2) : il n'est pas ouvert."_s.arg(name, kind));
        QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    // A file that opens as a common container, with no playlist mark where ffmpeg looks, needs no
    // ffprobe to be trusted; one with such a mark is asked of ffprobe (here a stand-in that takes
    // every file for a DASH description).
    void containerSignatureSparesTheProbe() {
        // This script answers "dash" for any file. A probe made through it therefore always leads
        // to refusal.
        const QString probe = m_dir + u"/dash-probe"_s;
        TestSupport::writeFile(probe, "#!/bin/sh\necho '{\"streams\":[{}],\"format\":{\"format_name\":\"dash\"}}'\n");
        QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("TOBRIX_FFPROBE", probe.toLocal8Bit());
        const QString clip = copyIn(u"clip.mp4"_s);
        // clip.mp4 passes even though the probe would say dash. This shows that its container
        // signature was enough and ffprobe was never asked.
        FFmpegService::requireOwnMedia(clip);
        QFile real(clip);
        QVERIFY(real.open(QIODevice::ReadOnly));
        // The first 512 bytes of the real clip, then an MPD mark, then the rest of the clip. The
        // file still opens as an mp4 but carries a mark, so it is sent to the probe, which calls
        // it dash, and it is refused.
        const QString marked =
            TestSupport::writeFile(m_dir + u"/marked.mp4"_s, real.read(512) + "<MPD profiles=\"x\">" + real.readAll());
        QVERIFY_THROWS_EXCEPTION(ToolError, FFmpegService::requireOwnMedia(marked));
        qunsetenv("TOBRIX_FFPROBE");
    }

    void demuxersThatReadOtherFiles_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("refused");
        QTest::newRow("hls") << "hls" << true;
        QTest::newRow("concat") << "concat" << true;
        QTest::newRow("dash") << "dash" << true;
        QTest::newRow("sdp") << "sdp" << true;
        // Names are written the way ffprobe reports them, including comma-separated lists of
        // demuxer names.
        QTest::newRow("mp4") << "mov,mp4,m4a,3gp,3g2,mj2" << false;
        QTest::newRow("matroska") << "matroska,webm" << false;
        QTest::newRow("mpegts") << "mpegts" << false;
    }
    void demuxersThatReadOtherFiles() {
        QFETCH(QString, format);
        QFETCH(bool, refused);
        QCOMPARE(FFmpegService::readsOtherFiles(format), refused);
    }

    // Subtitles the renderer would chew on for many minutes are refused before ffmpeg starts.
    void heavySubtitlesAreRefused_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        const QByteArray cue = "1\n00:00:00,000 --> 00:00:02,000\nBonjour\n\n";
        QByteArray crowd;
        for (int i = 0; i < 101; ++i)
            crowd +=
                QByteArray::number(i + 1) + "\n00:00:00,500 --> 00:00:01,500\nLigne " + QByteArray::number(i) + "\n\n";
        QByteArray large = cue;
        // Over 10 MiB of text after one valid cue.
        large += QByteArray(10 * 1024 * 1024, 'a').replace(8000, 1, "\n").replace(16000, 1, "\n");
        // A newline every 5000 bytes keeps every line under the 10000-character limit. Only the
        // size triggers the refusal.
        for (qsizetype i = 5000; i < large.size(); i += 5000)
            large[i] = '\n';
        QTest::newRow("above 10 MB") << large << "Fichier de sous-titres trop volumineux : « subs.srt » dépasse 10 Mo.";
        // A single subtitle line of 10001 characters is one more than the limit.
        QTest::newRow("a line of 10 001 characters")
            << cue + "2\n00:00:02,000 --> 00:00:03,000\n" + QByteArray(10001, 'a') + "\n"
            << "Ligne de sous-titres trop longue dans « subs.srt » : 10000 caractères au plus.";
        // 101 cues all shown from 0.5 s to 1.5 s are on screen together, one more than the 100
        // allowed.
        QTest::newRow("101 cues at once")
            << crowd << "Trop de sous-titres affichés en même temps dans « subs.srt » (101) : 100 au plus.";
    }
    void heavySubtitlesAreRefused() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        qputenv("TOBRIX_FFMPEG", standIn().toLocal8Bit());
        const QString video = copyIn(u"clip.mp4"_s);
        const QString subs = TestSupport::writeFile(m_dir + u"/subs.srt"_s, content);
        QCOMPARE(errorOf(u"burn-subtitles"_s, {video, subs}), error);
        // No call was recorded, so the refusal happened before ffmpeg started.
        QCOMPARE(recordedCalls(), QList<QStringList>());
        // The folder holds only the clip, the ffmpeg script and the subtitles, with no output or
        // partial file.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), (QStringList{u"clip.mp4"_s, u"ffmpeg"_s, u"subs.srt"_s}));
        QCOMPARE(temporaryLeftovers(), QStringList());
    }

    // One hundred cues at once, one after another, cues touching: all within bounds.
    void busySubtitlesStillBurn() {
        // 100 cues all shown from 0.5 s to 1.5 s, exactly at the limit. Three more follow from 2
        // to 5 s, each ending where the next begins.
        QByteArray content = "WEBVTT\n\n";
        for (int i = 0; i < 100; ++i)
            content += "00:00.500 --> 00:01.500\nLigne " + QByteArray::number(i) + "\n\n";
        for (int i = 2; i < 5; ++i)
            content += "00:0" + QByteArray::number(i) + ".000 --> 00:0" + QByteArray::number(i + 1) + ".000\nSuite\n\n";
        qputenv("TOBRIX_FFMPEG", standIn().toLocal8Bit());
        // Both scripts stand in for the real programs, so the subtitles are checked without being
        // rendered.
        qputenv("TOBRIX_FFPROBE", probeStandIn().toLocal8Bit());
        const QString subs = TestSupport::writeFile(m_dir + u"/subs.vtt"_s, content);
        const ToolResult r = run(u"burn-subtitles"_s, {copyIn(u"clip.mp4"_s), subs});
        QCOMPARE(r.summary, u"Sous-titres incrustés."_s);
        QCOMPARE(temporaryLeftovers(), QStringList());
    }

    // ---- Outputs of their own -----------------------------------------------------------------

    // Two runs beside the same input at the same time each get a file of their own.
    void concurrentRunsWriteTwoFiles() {
        const QString in = copyIn(u"clip.mp4"_s);
        // Both runs start at once on the same input, each on its own thread.
        auto first = std::async(std::launch::async, [&] { return run(u"video-compress"_s, {in}); });
        auto second = std::async(std::launch::async, [&] { return run(u"video-compress"_s, {in}); });
        const QString a = first.get().outputs.value(0).toLocalFile();
        const QString b = second.get().outputs.value(0).toLocalFile();
        // The order in which the runs claim a name is not fixed, so both names are compared as a
        // set. The second file receives the suffix " 2".
        QCOMPARE(QSet<QString>({a, b}),
                 QSet<QString>({m_dir + u"/clip compressé.mp4"_s, m_dir + u"/clip compressé 2.mp4"_s}));
        // Each output is a full 2-second video, so neither run overwrote the other.
        for (const QString &out : {a, b})
            QVERIFY2(qAbs(durationOf(probe(out)) - 2.0) < 0.25, qPrintable(out));
    }

    // The sheet's 16 cells sample the whole clip evenly, whatever its length: on a clip whose
    // brightness grows with time, every cell is lit, each brighter than the one before, and the
    // last one comes from the clip's last sixteenth.
    void contactSheetSpansTheClip_data() {
        QTest::addColumn<int>("seconds");
        QTest::newRow("3 s") << 3;
        QTest::newRow("40 s") << 40;
    }
    void contactSheetSpansTheClip() {
        QFETCH(int, seconds);
        const QString in = m_dir + u"/ramp.mp4"_s;
        // A gray picture whose luma rises from 40 at the start to 240 at the end. Its 64×48 frames
        // are scaled to 320×240 cells.
        make(in, {u"-f"_s, u"lavfi"_s, u"-i"_s,
                  u"nullsrc=s=64x48:r=8:d=%1,format=gray,geq=lum='40+200*T/%1'"_s.arg(seconds), u"-c:v"_s, u"libx264"_s,
                  u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s});
        const ToolResult r = run(u"shot-contact-sheet"_s, {in});
        const QImage sheet(r.outputs.value(0).toLocalFile());
        QCOMPARE(sheet.size(), QSize(1280, 960));
        QList<int> levels;
        for (int cell = 0; cell < 16; ++cell)
            levels << qGray(sheet.pixel((cell % 4) * 320 + 160, (cell / 4) * 240 + 120));
        QString text;
        for (const int l : levels)
            text += QString::number(l) + u' ';
        // The first cell comes from near the start, where the luma is 40.
        QVERIFY2(levels.first() < 60, qPrintable(text));
        for (int cell = 1; cell < 16; ++cell)
            QVERIFY2(levels.at(cell) > levels.at(cell - 1), qPrintable(text));
        // The 16th instant is 15/16 of the way: 40 + 200 × 15/16 = 227.
        QVERIFY2(levels.last() > 215, qPrintable(text));
    }

    // A clip shorter than 30 seconds gives a shorter extract, and the summary says its length.
    void shortClipSaysItsLength() {
        const ToolResult r = run(u"clip-30s"_s, {copyIn(u"six.mp4"_s)});
        // Six seconds gives the plural "secondes", where the one-second extract in recipeArguments
        // reads "1 seconde".
        QCOMPARE(r.summary, u"Extrait de 6 secondes créé."_s);
        QVERIFY(qAbs(durationOf(probe(r.outputs.value(0).toLocalFile())) - 6.0) < 0.25);
    }

    // ---- Cancelling -------------------------------------------------------------------------

    void cancelKillsFfmpegAndRemovesTheOutput_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<double>("cancelAt");
        // A cancel at 1% arrives on the first progress report of the slow clip.
        QTest::newRow("compress") << "video-compress" << 0.01;
        QTest::newRow("frames folder") << "extract-frames" << 0.01;
        // For the stabilizer, the cancel falls during the first, detecting pass.
        QTest::newRow("stabilize, first pass") << "video-stabilize" << 0.01;
    }
    void cancelKillsFfmpegAndRemovesTheOutput() {
        QFETCH(QString, tool);
        QFETCH(double, cancelAt);
        const QString in = copyIn(u"slow.mp4"_s);
        Recorder recorder;
        recorder.cancelWhen = [cancelAt](double v) { return v >= cancelAt; };
        QElapsedTimer timer;
        timer.start();
        // The tool's own defaults, with an interval of 0.1 s. That asks for ten frames per second
        // from the 20-second clip, enough work to still be running when the cancel comes.
        ToolOptions options = ToolRunner::optionsFor(tool); // the interval, for the frames
        options.set(QStringLiteral("intervalSeconds"), 0.1);
        // Off this thread, as the window runs tools.
        auto future = std::async(std::launch::async, [&] { return run(tool, {in}, options, recorder.context()); });
        QString error;
        try {
            future.get();
        } catch (const ToolError &e) {
            error = e.description();
        }
        QCOMPARE(error, u"Traitement annulé."_s);
        // The 15-second bound shows the cancel stopped ffmpeg instead of waiting for the whole
        // clip.
        QVERIFY2(timer.elapsed() < 15000, "the run went on after the cancel");
        // No child of this process remains. Zombies are not counted, so ffmpeg must be gone, not
        // merely finished.
        QCOMPARE(childrenOf(::getpid()), QList<int>());
        // Only the input is left in the folder. Neither the partial file nor the frames folder
        // survives.
        QCOMPARE(QDir(m_dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{u"slow.mp4"_s});
        QCOMPARE(temporaryLeftovers(), QStringList());
    }

    void ctrlCStopsTheCommandLine() {
        const QString in = copyIn(u"slow.mp4"_s);
        // The history is captured before the run, to show afterwards that the cancelled run added
        // nothing.
        const QString history = TestSupport::runTobrix({u"history"_s, u"--json"_s}).out;
        QProcess tobrix;
        tobrix.start(QStringLiteral(TOBRIX_BINARY), {u"run"_s, u"video-compress"_s, in});
        QVERIFY(tobrix.waitForStarted());
        // Once ffmpeg runs and has begun writing, the run is well under way.
        const QString out = m_dir + u"/slow compressé.mp4"_s;
        QList<int> children;
        // The comma expression first stores the current children and then tests them. The loop
        // waits up to 30 s until ffmpeg is running and the output has data.
        QTRY_VERIFY_WITH_TIMEOUT(
            (children = childrenOf(tobrix.processId()), !children.isEmpty()) && QFileInfo(out).size() > 0, 30000);
        ::kill(pid_t(tobrix.processId()), SIGINT);
        QVERIFY(tobrix.waitForFinished(15000));
        // 130 is the shell convention for a process ended by SIGINT: 128 plus signal number 2.
        QCOMPARE(tobrix.exitCode(), 130);
        QVERIFY(QString::fromUtf8(tobrix.readAllStandardError()).contains(u"Traitement annulé."_s));
        // Each ffmpeg seen while the run was under way must have disappeared from /proc.
        for (const int child : children)
            QVERIFY2(!QFileInfo::exists(u"/proc/%1"_s.arg(child)), "ffmpeg outlived the cancelled run");
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{u"slow.mp4"_s});
        QCOMPARE(TestSupport::runTobrix({u"history"_s, u"--json"_s}).out, history);
    }

    void commandLineRunsARecipe() {
        const QString in = copyIn(u"clip.mp4"_s);
        // Options after the input, such as "--format mp3", choose the recipe's output format.
        const auto p = TestSupport::runTobrix({u"run"_s, u"audio-extract"_s, in, u"--format"_s, u"mp3"_s});
        QCOMPARE(p.exitCode, 0);
        // Standard output carries the summary on one line, then the output path on the next.
        QCOMPARE(p.out, u"Audio extrait en MP3.\n"_s + m_dir + u"/clip audio.mp3\n"_s);
        QCOMPARE(stream(probe(m_dir + u"/clip audio.mp3"_s), u"audio"_s).value(u"codec_name"_s).toString(), u"mp3"_s);
    }
};

// Runs every private slot of the test object in declaration order, with initTestCase first and
// init before each test and data row.
QTEST_GUILESS_MAIN(TestVideoTools)
#include "tst_videotools.moc"
