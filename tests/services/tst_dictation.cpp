// Dictation through a real microphone: the test environment's PulseAudio source is a pipe this
// test feeds with speech from espeak-ng; the recogniser runs with a tiny random model.

#include "app/appmodel.h"
#include "services/transcriptionservice.h"
#include "services/whispermodels.h"
#include "support/testsupport.h"
#include "support/whispertestmodel.h"

#include <QAudioSource>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Speech as the pipe source takes it: 16 kHz mono signed 16-bit.
QByteArray speechSamples(const QString &text) {
    // The text goes to sh as "$1", so quotes or other shell characters in it are never parsed as
    // part of the command. At 2 bytes per sample and 16000 samples a second, one second of speech
    // comes out as 32000 bytes.
    QProcess speak;
    speak.start(u"sh"_s,
                {u"-c"_s, u"espeak-ng -v fr --stdout \"$1\" | ffmpeg -v error -i - -f s16le -ac 1 -ar 16000 -"_s,
                 u"sh"_s, text});
    // The exit status is not checked: a missing tool or a timeout yields few or no bytes, which
    // the length check in initTestCase rejects.
    speak.waitForFinished(60000);
    return speak.readAllStandardOutput();
}

// Writes into the microphone's pipe from another thread: the pipe holds less than the speech.
void feedMicrophone(const QByteArray &samples) {
    // Opening a FIFO for writing waits until a reader opens it, so both the open and the write
    // happen on the detached thread while the test goes on polling the recorder. The lambda holds
    // its own copies of the path and samples, and Unbuffered sends the bytes to the pipe instead
    // of QFile's buffer. If the open fails, nothing is fed and the test's waits time out.
    const QString fifo = qEnvironmentVariable("TOBRIX_TEST_MIC_FIFO");
    std::thread([fifo, samples] {
        QFile pipe(fifo);
        if (pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            pipe.write(samples);
    }).detach();
}

} // namespace

// One private home and one spoken sentence serve every test function; the samples are made once in
// initTestCase and fed to the microphone by two tests.
class TestDictation : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Raw 16-bit samples, so the sample count is half the byte count.
    QByteArray m_speech;

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("TOBRIX_TEST_MIC_FIFO"))
            QSKIP("no test microphone: run under scripts/test-env.sh");
        TestSupport::isolateUserFolders(m_home);
        QDir().mkpath(WhisperModels::folder());
        // A tiny model named "base" lets the recogniser load without any download.
        QVERIFY(WhisperTestModel::write(WhisperModels::path(u"base"_s)));
        m_speech = speechSamples(u"Bonjour, je dicte une note pour demain matin."_s);
        // More than one second of speech is required: 16000 samples of 2 bytes each.
        QVERIFY(m_speech.size() > 16000 * 2);
    }

    // Run in a child of this test whose sound server does not exist: no input device at all.
    void withoutMicrophoneSaysSo() {
        // Only the child started below takes this branch; it also goes through initTestCase, which
        // QtTest runs before any chosen function.
        if (qEnvironmentVariableIsSet("TOBRIX_TEST_NO_SOUND_SERVER")) {
            AppModel model(Defaults(m_home.filePath(u"nomic.conf"_s)));
            model.openTool(u"speak-fr-en"_s);
            model.startRecording();
            QVERIFY(!model.isRecording());
            QCOMPARE(model.errorMessage(), std::optional(u"Aucun micro détecté."_s));
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TOBRIX_TEST_NO_SOUND_SERVER"_s, u"1"_s);
        // The sound client is pointed at a socket path in the temporary home that is never
        // created, so no input device can be found.
        env.insert(u"PULSE_SERVER"_s, u"unix:"_s + m_home.filePath(u"no-such-socket"_s));
        child.setProcessEnvironment(env);
        // Passing the function name makes the child run only this test function; its exit code is
        // 0 only if all its checks pass, and its output is shown otherwise.
        child.start(QCoreApplication::applicationFilePath(), {u"withoutMicrophoneSaysSo"_s});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    }

    void stoppingWhenNotRecordingDoesNothing() {
        AppModel model(Defaults(m_home.filePath(u"idle.conf"_s)));
        QSignalSpy finished(&model, &AppModel::runFinished);
        QSignalSpy running(&model, &AppModel::isRunningChanged);
        // With nothing recording, stopping must emit neither runFinished nor isRunningChanged and
        // must leave no result.
        model.stopRecordingAndTranscribe(false);
        QVERIFY(!model.isRecording());
        QVERIFY(!model.isRunning());
        QVERIFY(!model.lastResult());
        QCOMPARE(running.count(), 0);
        QCOMPARE(finished.count(), 0);
    }

    void dictationEndsOnTheClipboardAndInTheHistory() {
        AppModel model(Defaults(m_home.filePath(u"dictation.conf"_s)));
        model.openTool(u"speak-to-text"_s);
        model.startRecording();
        QVERIFY2(model.isRecording(), qPrintable(model.errorMessage().value_or(QString())));

        // Starting again empties the capture and keeps a single one.
        model.startRecording();
        QVERIFY(model.isRecording());
        // A count of 0 and a single QAudioSource child show that the first capture was dropped
        // rather than kept beside the new one.
        QCOMPARE(model.recorder()->sampleCount(), 0);
        QCOMPARE(model.recorder()->findChildren<QAudioSource *>().size(), 1);

        feedMicrophone(m_speech);
        // The capture grows until it holds the speech (the pipe is read as fast as it is fed).
        const qsizetype fed = m_speech.size() / 2;
        // Waits up to 20 s for 90% of them: with 48000 fed, until at least 43200 are captured.
        QTRY_VERIFY_WITH_TIMEOUT(model.recorder()->sampleCount() >= fed * 9 / 10, 20000);
        // At most one second (16000 samples) over what was fed, so no samples are counted twice.
        QVERIFY(model.recorder()->sampleCount() <= fed + 16000);

        // The spy exists before the stop so a runFinished emitted during it is not missed.
        QSignalSpy finished(&model, &AppModel::runFinished);
        model.stopRecordingAndTranscribe(false);
        QVERIFY(!model.isRecording());
        QVERIFY(model.recorder()->findChildren<QAudioSource *>().isEmpty());
        QVERIFY(finished.wait(120000));
        QVERIFY2(!model.errorMessage(), qPrintable(model.errorMessage().value_or(QString())));
        QVERIFY(!model.isRunning());
        const ToolResult result = *model.lastResult();
        QCOMPARE(result.summary, u"Texte dicté — copié dans le presse-papiers."_s);
        QCOMPARE(result.secondsSaved, 60.0);
        QVERIFY(result.outputs.isEmpty());
        // value_or gives a string the clipboard should not hold, so a result without text fails
        // the comparison.
        QCOMPARE(QGuiApplication::clipboard()->text(), result.text.value_or(u"<none>"_s));
        const QList<HistoryEntry> entries = model.history()->items();
        // A dictation records one history entry with no input files, no output paths and the same
        // 60 seconds saved as the result.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().toolID, u"speak-to-text"_s);
        QCOMPARE(entries.first().inputCount, 0);
        QCOMPARE(entries.first().secondsSaved, 60.0);
        QVERIFY(entries.first().outputPaths.isEmpty());
    }

    // From the command line: the microphone is recorded until standard input ends (it is not a
    // terminal here), then transcribed; the summary gives the length recorded.
    void commandLineRecordsUntilTheEndOfInput_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("summary");
        // Each template takes the recorded length, written with a decimal comma, as %1.
        QTest::newRow("speak-to-text") << u"speak-to-text"_s << u"Texte dicté (%1 s enregistrées)."_s;
        QTest::newRow("speak-fr-en") << u"speak-fr-en"_s << u"Dictée traduite en anglais (%1 s enregistrées)."_s;
    }
    void commandLineRecordsUntilTheEndOfInput() {
        QFETCH(QString, tool);
        QFETCH(QString, summary);
        QProcess tobrix;
        tobrix.start(QStringLiteral(TOBRIX_BINARY), {u"run"_s, tool, u"--json"_s});
        QVERIFY(tobrix.waitForStarted());
        QByteArray prompt;
        // The prompt is read from standard error; each retry appends the new bytes, since the
        // prompt may arrive in several pieces.
        QTRY_VERIFY_WITH_TIMEOUT((prompt += tobrix.readAllStandardError()).contains("Enregistrement en cours"), 20000);
        // The capture opens right after the prompt.
        QTest::qWait(1500);
        feedMicrophone(m_speech);
        // Spoken length in seconds: 96000 bytes are 48000 samples, 3.0 s.
        const double spoken = double(m_speech.size() / 2) / 16000;
        // For 3.0 s spoken this waits 1500 + 2000 = 3500 ms before standard input is closed.
        QTest::qWait(int(spoken * 1000) / 2 + 2000);
        tobrix.closeWriteChannel();
        QVERIFY(tobrix.waitForFinished(120000));
        QCOMPARE(tobrix.exitCode(), 0);
        const QJsonObject result = QJsonDocument::fromJson(tobrix.readAllStandardOutput()).object();
        // Captures the whole and tenths parts of a length such as "(3,2 s", the comma being the
        // decimal separator.
        static const QRegularExpression seconds(u"\\((\\d+),(\\d) s"_s);
        const QString text = result[u"summary"_s].toString();
        const auto match = seconds.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // Rebuilding the summary from the captured number makes every other character of it count.
        QCOMPARE(text, summary.arg(match.captured(1) + u',' + match.captured(2)));
        // "3" and "2" give 3.2 s; with 3.0 s spoken it must lie between 2.7 and 4.5 s.
        const double recorded = match.captured(1).toDouble() + match.captured(2).toDouble() / 10;
        QVERIFY2(recorded >= spoken * 0.9 && recorded <= spoken + 1.5,
                 qPrintable(u"%1 s recorded for %2 s spoken"_s.arg(recorded).arg(spoken)));
        QVERIFY(result[u"text"_s].isString());
        QCOMPARE(result[u"secondsSaved"_s].toDouble(), 60.0);
    }

    // Without a sound server there is no microphone: the command line says dictation needs one.
    void commandLineWithoutMicrophoneSaysSo() {
        QProcess tobrix;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PULSE_SERVER"_s, u"unix:"_s + m_home.filePath(u"no-such-socket"_s));
        tobrix.setProcessEnvironment(env);
        tobrix.start(QStringLiteral(TOBRIX_BINARY), {u"run"_s, u"speak-to-text"_s});
        QVERIFY(tobrix.waitForFinished(60000));
        QCOMPARE(tobrix.exitCode(), 1);
        QVERIFY(tobrix.readAllStandardOutput().isEmpty());
        QVERIFY(QString::fromUtf8(tobrix.readAllStandardError())
                    .endsWith(u"La dictée a besoin d'un micro : aucun micro détecté.\n"_s));
    }
};

// QTEST_MAIN rather than the GUI-less form, since the clipboard needs a GUI application.
QTEST_MAIN(TestDictation)
#include "tst_dictation.moc"
