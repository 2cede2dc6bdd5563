// The speech tools end to end: real ffmpeg, the real recogniser with a tiny random model (what it
// says is gibberish, but it goes through every step), the subtitle writers and the landmarks.

#include "core/fileinspector.h"
#include "core/toolregistry.h"
#include "services/transcriptionservice.h"
#include "support/aiproviders.h"
#include "support/testsupport.h"
#include "support/whispertestmodel.h"
#include "tools/audiotools.h"
#include "tools/toolrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(ToolOptions)

namespace {

// Runs ffmpeg with errors-only logging and "-y", so an existing output is overwritten instead of
// waiting at a prompt. The output path always goes last, after the caller's arguments. It aborts
// the whole test run if ffmpeg takes over two minutes or exits non-zero, and prints ffmpeg's
// stderr.
void make(const QString &path, const QStringList &arguments) {
    QProcess p;
    p.start(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s, u"-y"_s} + arguments + QStringList{path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("cannot make %s: %s", qPrintable(path), p.readAllStandardError().constData());
}

// A few seconds of synthetic French speech.
void speech(const QString &path, const QString &text) {
    // espeak-ng with the French voice writes a WAV file through "-w". A timeout of one minute or a
    // non-zero exit aborts the test run.
    QProcess p;
    p.start(u"espeak-ng"_s, {u"-v"_s, u"fr"_s, u"-w"_s, path, text});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("espeak-ng failed for %s", qPrintable(path));
}

// Turns each path into a DroppedFile through the real inspector, keeping the order, so tools get
// the same kind of list a drop would give them.
QList<DroppedFile> inspect(const QStringList &paths) {
    QList<DroppedFile> files;
    for (const QString &p : paths)
        files << FileInspector::inspect(p);
    return files;
}

// Looks the tool up by id and dereferences it without a check, so an unknown id is not handled
// here. Options default to none and the context to a plain RunContext.
ToolResult run(const QString &id, const QStringList &paths, const ToolOptions &options = {}) {
    return ToolRunner::run(*ToolRegistry::tool(id), inspect(paths), options, RunContext());
}

// Gives the TobrixError's description, or the "<no error>" marker when the call returns normally,
// so a missing failure shows up as a mismatched string. Other exception types are not caught.
QString errorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const TobrixError &e) {
        return e.description();
    }
    return u"<no error>"_s;
}

QString text(const QString &path) {
    return QString::fromUtf8(TestSupport::readAll(path));
}

// Each start becomes a 4-second segment whose text names its start; for example, 65 gives {65, 69,
// "à 65 s"}. That lets the landmark output show which segments were kept.
QList<TranscriptSegment> segmentsAt(const QList<double> &starts) {
    QList<TranscriptSegment> list;
    for (double s : starts)
        list.append({s, s + 4, u"à %1 s"_s.arg(s)});
    return list;
}

} // namespace

class TestAudioTools : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // The work folder inside the isolated home; "src" under it holds the generated sources, and
    // tests copy them up into m_dir so outputs land beside the copy.
    QString m_dir;

    // Removes the target first because QFile::copy does not overwrite, which lets data rows and
    // repeated tests reuse the same names.
    QString copyIn(const QString &name, const QString &as) const {
        const QString to = m_dir + u'/' + as;
        QFile::remove(to);
        if (!QFile::copy(m_dir + u"/src/"_s + name, to))
            qFatal("cannot copy %s", qPrintable(name));
        return to;
    }

    // A run with the same ToolJob the runner builds.
    template <typename Op> static ToolResult direct(Op op, const QStringList &paths, const AudioTools::Ask &ask) {
        const QList<DroppedFile> files = inspect(paths);
        const ToolOptions options;
        const RunContext context;
        // The job always carries the meeting-summary definition, whichever operation is passed,
        // along with empty options and a default context.
        const ToolJob job{*ToolRegistry::tool(u"meeting-summary"_s), files, options, context};
        return op(job, ask);
    }

private Q_SLOTS:
    // Points TMPDIR at a folder inside the isolated home so later tests can check that no
    // "tobrix_tr_*" temporary file is left behind. It also writes the tiny Whisper model to the
    // "base" model path before any transcription runs.
    void initTestCase() {
        TestSupport::isolateUserFolders(m_home);
        qputenv("TMPDIR", (m_home.path() + u"/tmp"_s).toLocal8Bit());
        QDir().mkpath(m_home.path() + u"/tmp"_s);
        m_dir = m_home.path() + u"/work"_s;
        QDir().mkpath(m_dir + u"/src"_s);
        QDir().mkpath(QFileInfo(TranscriptionService::modelPath(u"base"_s)).absolutePath());
        QVERIFY(WhisperTestModel::write(TranscriptionService::modelPath(u"base"_s)));
        speech(m_dir + u"/src/speech.wav"_s, u"Bonjour, ceci est une réunion de test."_s);
        // A 2-second 440 Hz sine: sound with no speech in it.
        make(m_dir + u"/src/tone.mp3"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=2"_s});
        // A 1-second test-pattern video encoded with no audio stream at all, used for the "no
        // audio track" error.
        make(m_dir + u"/src/mute.mp4"_s, {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=10:duration=1"_s,
                                          u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s});
        // A 3-second video muxed with the speech WAV; "-shortest" ends the file at the shorter of
        // the two streams.
        make(m_dir + u"/src/talk.mp4"_s,
             {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=160x120:rate=10:duration=3"_s, u"-i"_s,
              m_dir + u"/src/speech.wav"_s, u"-shortest"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"ultrafast"_s});
        // A zero-byte WAV, which the tools must report as empty.
        TestSupport::writeFile(m_dir + u"/src/empty.wav"_s, {});
        // Plain text behind a .wav name, so the extension says audio but the content is not media.
        TestSupport::writeFile(m_dir + u"/src/notes.wav"_s, "Ceci est un texte, pas du son.\n");
        // Only a PDF header and trailer: enough to be a non-media input, with nothing meant to be
        // read from it.
        TestSupport::writeFile(m_dir + u"/src/doc.pdf"_s, "%PDF-1.4\n%%EOF\n");
    }

    // SRT uses a comma before the milliseconds and always shows hours; VTT uses a dot and drops
    // the hours below one hour. For example, 3725.5 s is 1 h 2 min 5.5 s, giving 01:02:05,500.
    // 59.9996 gives 00:59.999, so milliseconds are cut off, not rounded.
    void timeCodes_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("srt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("srt, over an hour") << 3725.5 << true << u"01:02:05,500"_s;
        QTest::newRow("vtt, under an hour") << 65.25 << false << u"01:05.250"_s;
        QTest::newRow("vtt, one hour exactly") << 3600.0 << false << u"01:00:00.000"_s;
        QTest::newRow("srt, zero") << 0.0 << true << u"00:00:00,000"_s;
        QTest::newRow("vtt, truncated not rounded") << 59.9996 << false << u"00:59.999"_s;
        QTest::newRow("srt, past ten hours") << 36061.125 << true << u"10:01:01,125"_s;
    }
    void timeCodes() {
        QFETCH(double, seconds);
        QFETCH(bool, srt);
        QFETCH(QString, expected);
        QCOMPARE(AudioTools::ts(seconds, srt), expected);
    }

    // SRT numbers each cue and separates cues with a blank line, with no blank line after the last
    // one. VTT starts with a "WEBVTT" header and has no numbers. With no segments, SRT is an empty
    // string while VTT is still its header.
    void subtitleTexts() {
        const QList<TranscriptSegment> two{{0, 1.5, u"Bonjour"_s}, {1.5, 3, u"Merci"_s}};
        QCOMPARE(AudioTools::srt(two),
                 u"1\n00:00:00,000 --> 00:00:01,500\nBonjour\n\n2\n00:00:01,500 --> 00:00:03,000\nMerci\n"_s);
        QCOMPARE(AudioTools::vtt(two),
                 u"WEBVTT\n\n00:00.000 --> 00:01.500\nBonjour\n\n00:01.500 --> 00:03.000\nMerci\n"_s);
        QCOMPARE(AudioTools::srt({}), QString());
        QCOMPARE(AudioTools::vtt({}), u"WEBVTT\n\n"_s);
    }

    // A segment is kept when it starts at least 60 s after the last kept one. Row one: 0 is kept,
    // 10 dropped, 65 kept, 70 dropped, 130 kept. Row two: 5 is kept, 60 and 64.5 are under 60 s
    // after 5, and 65 is exactly 60 s after 5 and is kept, so the bound is inclusive.
    void landmarksOnePerMinute_data() {
        QTest::addColumn<QList<double>>("starts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first of each window")
            << QList<double>{0, 10, 65, 70, 130}
            << QStringList{u"[00:00.000] à 0 s"_s, u"[01:05.000] à 65 s"_s, u"[02:10.000] à 130 s"_s};
        QTest::newRow("window starts at the landmark, not on the minute")
            << QList<double>{5, 60, 64.5, 65} << QStringList{u"[00:05.000] à 5 s"_s, u"[01:05.000] à 65 s"_s};
        QTest::newRow("none") << QList<double>{} << QStringList{};
    }
    void landmarksOnePerMinute() {
        QFETCH(QList<double>, starts);
        QFETCH(QStringList, expected);
        QCOMPARE(AudioTools::landmarks(segmentsAt(starts)), expected);
    }

    // An absent format means the option is never set and plain text is written; "SRT" in upper
    // case is accepted too.
    void audioToTextWritesTheChosenFormat_data() {
        QTest::addColumn<std::optional<QString>>("format");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("summary");
        QTest::newRow("absent: plain text")
            << std::optional<QString>() << u"txt"_s << u"Transcription terminée (TXT)."_s;
        QTest::newRow("SRT upper case") << std::optional(u"SRT"_s) << u"srt"_s << u"Transcription terminée (SRT)."_s;
        QTest::newRow("vtt") << std::optional(u"vtt"_s) << u"vtt"_s << u"Transcription terminée (VTT)."_s;
    }
    void audioToTextWritesTheChosenFormat() {
        QFETCH(std::optional<QString>, format);
        QFETCH(QString, ext);
        QFETCH(QString, summary);
        // Putting the extension in the input name gives each row its own output. The space and
        // accented letter in the name go through the whole chain.
        const QString in = copyIn(u"speech.wav"_s, u"dictée "_s + ext + u".wav"_s);
        ToolOptions options;
        if (format)
            options.set(QStringLiteral("outputFormat"), *format);
        const ToolResult r = run(u"audio-to-text"_s, {in}, options);
        QCOMPARE(r.summary, summary);
        QCOMPARE(r.outputs.size(), 1);
        const QString out = r.outputs.first().toLocalFile();
        // The output sits beside the input, with the same base name and the format's extension in
        // place of ".wav".
        QCOMPARE(out, m_dir + u"/dictée "_s + ext + u"."_s + ext);
        QVERIFY(r.text.has_value());
        const QString written = text(out);
        // The returned text must equal the first 4000 characters of the written file.
        if (ext == u"txt"_s)
            QCOMPARE(written.left(4000), *r.text);
        else if (ext == u"vtt"_s)
            QVERIFY(written.startsWith(u"WEBVTT\n\n"_s));
        // Each transcribed file counts as 600 seconds saved; the two-file batch below expects
        // 1200.
        QCOMPARE(r.secondsSaved, 600.0);
        // The temporary WAV went away with the run.
        QVERIFY(QDir(m_home.path() + u"/tmp"_s).entryList({u"tobrix_tr_*"_s}, QDir::Files).isEmpty());
    }

    // The random model may or may not produce segments, so both a written SRT and the "no segment"
    // error are accepted. On success the summary's count must match the number of " --> " timing
    // lines in the file.
    void subtitlesFromAVideosSound() {
        const QString in = copyIn(u"talk.mp4"_s, u"talk.mp4"_s);
        try {
            const ToolResult r = run(u"generate-subtitles"_s, {in});
            const QString srt = text(r.outputs.first().toLocalFile());
            QCOMPARE(r.outputs.first().toLocalFile(), m_dir + u"/talk.srt"_s);
            QVERIFY(srt.startsWith(u"1\n00:00:"_s));
            QCOMPARE(r.summary, u"Sous-titres générés (%1 segments)."_s.arg(srt.count(u" --> "_s)));
        } catch (const ToolError &e) {
            // The random model may hear nothing at all: then it must say so.
            QCOMPARE(e.description(), u"Aucun segment détecté."_s);
        }
    }

    // The PDF is skipped without an error, and only the two media files are transcribed. Outputs
    // are listed per file in input order, followed by the combined file. The combined file has a
    // "=== name ===" header per file, with blank lines between entries. The batch returns no text
    // of its own.
    void batchSkipsWhatIsNotMedia() {
        QDir(m_dir + u"/batch"_s).removeRecursively();
        QDir().mkpath(m_dir + u"/batch"_s);
        const QString a = copyIn(u"speech.wav"_s, u"batch/a.wav"_s);
        const QString pdf = copyIn(u"doc.pdf"_s, u"batch/doc.pdf"_s);
        const QString b = copyIn(u"tone.mp3"_s, u"batch/b.mp3"_s);
        const ToolResult r = run(u"batch-audio-transcription"_s, {a, pdf, b});
        QCOMPARE(r.summary, u"2 fichier(s) transcrits."_s);
        QCOMPARE(r.secondsSaved, 1200.0);
        QStringList names;
        for (const QUrl &u : r.outputs)
            names << QFileInfo(u.toLocalFile()).fileName();
        QCOMPARE(names, (QStringList{u"a.txt"_s, u"b.txt"_s, u"transcriptions.txt"_s}));
        const QString collected = text(m_dir + u"/batch/transcriptions.txt"_s);
        QCOMPARE(collected, u"=== a.wav ===\n"_s + text(m_dir + u"/batch/a.txt"_s) + u"\n\n=== b.mp3 ===\n"_s +
                                text(m_dir + u"/batch/b.txt"_s));
        QVERIFY(!r.text.has_value());
    }

    // Through the runner, the three AI tools reach the provider the settings name.
    void aiToolsGoThroughTheChosenProvider() {
        // The fake providers answer every chat with padded text; the expected result is that
        // answer trimmed of its spaces and newline. Exactly one chat request must reach the
        // selected Ollama provider.
        TestSupport::AIProviders ai;
        ai.setOllamaModels({u"llama3.1:8b"_s});
        ai.setAnswer(u"  Chapitre 1 : tout.\n"_s);
        ai.select(u"ollama"_s);
        const QString in = copyIn(u"speech.wav"_s, u"émission.wav"_s);
        const ToolResult r = ToolRunner::run(*ToolRegistry::tool(u"podcast-chapters"_s), inspect({in}), {});
        QCOMPARE(r.text, std::optional(u"Chapitre 1 : tout."_s));
        QCOMPARE(r.summary, u"Chapitres générés."_s);
        QCOMPARE(ai.chatRequests().size(), 1);
        QVERIFY(TestSupport::AIProviders::systemPrompt(ai.chatRequests().first())
                    .startsWith(u"À partir de ces repères horodatés"_s));
    }

    void aiToolsSendTheirInstruction() {
        const QString in = copyIn(u"speech.wav"_s, u"réunion.wav"_s);
        QString system, user;
        // Records the last system and user prompts it received and always answers with the same
        // fixed text.
        const AudioTools::Ask ask = [&](const QString &s, const QString &u) {
            system = s;
            user = u;
            return u"Résumé : rien."_s;
        };
        const ToolResult r = direct(AudioTools::meetingSummary, {in}, ask);
        QCOMPARE(system,
                 u"À partir de cette transcription de réunion, donne en français : un résumé, les décisions "
                 u"prises, les tâches (avec responsable si mentionné), les personnes citées et les échéances."_s);
        // The user prompt is exactly the transcript produced for the same file with the arguments
        // false and "auto".
        QCOMPARE(user, TranscriptionService::shared().transcribeFile(in, false, u"auto"_s).text);
        QCOMPARE(r.text, std::optional(u"Résumé : rien."_s));
        QCOMPARE(r.summary, u"Compte-rendu de réunion généré."_s);
        // The minutes are written beside the input as "<base> compte-rendu.txt", holding the
        // answer as it came back.
        QCOMPARE(text(m_dir + u"/réunion compte-rendu.txt"_s), u"Résumé : rien."_s);

        const ToolResult chapters = direct(AudioTools::podcastChapters, {in}, ask);
        QVERIFY(system.startsWith(u"À partir de ces repères horodatés, crée des chapitres de podcast"_s));
        // The landmarks may be empty when the random model hears nothing; otherwise the first one
        // starts at 00:00.
        QVERIFY(user.isEmpty() || user.startsWith(u"[00:00."_s));
        QCOMPARE(chapters.summary, u"Chapitres générés."_s);
        QCOMPARE(QFileInfo(chapters.outputs.first().toLocalFile()).fileName(), u"réunion chapitres.txt"_s);

        // This ask answers "x | y" only when the system prompt ends with the naming instruction.
        // Both notes get that answer, the result has text but no files, and each entry is "•
        // name", the answer, then an excerpt ending in "…".
        const ToolResult notes = direct(AudioTools::voiceNotesOrganizer, {in, copyIn(u"tone.mp3"_s, u"note.mp3"_s)},
                                        [](const QString &s, const QString &) {
                                            return s.endsWith(u"Réponds : nom | catégorie."_s) ? u"x | y"_s : u"?"_s;
                                        });
        QCOMPARE(notes.summary, u"2 note(s) vocale(s) analysées."_s);
        QCOMPARE(notes.secondsSaved, 600.0);
        QVERIFY(notes.outputs.isEmpty());
        QVERIFY(notes.text->startsWith(u"• réunion.wav\n  → x | y\n  "_s));
        QVERIFY(notes.text->contains(u"…\n\n• note.mp3\n  → x | y\n  "_s));
    }

    void minutesSurviveAnUnwritableFile() {
        // The minutes' name ("<name> compte-rendu.txt") is past the file system's 255 bytes, a
        // write that fails even for root.
        const QString in = copyIn(u"speech.wav"_s, QString(246, u'r') + u".wav"_s);
        // 246 "r"s plus " compte-rendu.txt" (17 characters) make a 263-byte name, past the
        // 255-byte limit, while the 250-byte input name still fits. The answer must still come
        // back as text, with no output listed.
        const ToolResult r = direct(AudioTools::meetingSummary, {in},
                                    [](const QString &, const QString &) { return u"Compte-rendu."_s; });
        QCOMPARE(r.text, std::optional(u"Compte-rendu."_s));
        QVERIFY(r.outputs.isEmpty());
    }

    void voiceNotesTakeAudioOnly() {
        bool asked = false;
        try {
            // A video with sound is still refused: the error must be noInput, raised before the
            // ask callback is ever called.
            direct(AudioTools::voiceNotesOrganizer, {copyIn(u"talk.mp4"_s, u"clip.mp4"_s)},
                   [&](const QString &, const QString &) {
                       asked = true;
                       return QString();
                   });
            QFAIL("a video alone was accepted");
        } catch (const ToolError &e) {
            QCOMPARE(e.kind(), ToolError::Kind::noInput);
        }
        QVERIFY(!asked);
    }

    // Each row copies its source under the name the message must quote. The "no media" row gets
    // the generic request to drop audio or video instead of a per-file message.
    void badInputsSayWhy_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("as");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty audio") << u"audio-to-text"_s << u"empty.wav"_s << u"vide.wav"_s
                                     << u"Le fichier « vide.wav » est vide."_s;
        QTest::newRow("video without sound") << u"generate-subtitles"_s << u"mute.mp4"_s << u"muet.mp4"_s
                                             << u"La vidéo « muet.mp4 » n'a pas de piste audio."_s;
        QTest::newRow("text named .wav") << u"batch-audio-transcription"_s << u"notes.wav"_s << u"notes.wav"_s
                                         << u"Le fichier « notes.wav » n'est pas un fichier audio ou vidéo lisible."_s;
        QTest::newRow("no media") << u"audio-to-text"_s << u"doc.pdf"_s << u"doc.pdf"_s
                                  << u"Déposez un fichier audio ou vidéo."_s;
    }
    void badInputsSayWhy() {
        QFETCH(QString, tool);
        QFETCH(QString, source);
        QFETCH(QString, as);
        QFETCH(QString, error);
        const QString in = copyIn(source, as);
        QCOMPARE(errorOf([&] { run(tool, {in}); }), error);
        // Failing inputs must also leave no temporary "tobrix_tr_*" WAV behind.
        QVERIFY(QDir(m_home.path() + u"/tmp"_s).entryList({u"tobrix_tr_*"_s}, QDir::Files).isEmpty());
    }

    void quotesInNamesAreJustCharacters() {
        // The apostrophe, double quotes and "$(x)" must reach the output name unchanged, and the
        // file must actually exist there.
        const QString in = copyIn(u"tone.mp3"_s, u"l'été \"chaud\" $(x).mp3"_s);
        const ToolResult r = run(u"audio-to-text"_s, {in});
        QCOMPARE(r.outputs.first().toLocalFile(), m_dir + u"/l'été \"chaud\" $(x).txt"_s);
        QVERIFY(QFileInfo::exists(r.outputs.first().toLocalFile()));
    }
};

// Builds main with a non-GUI application object, since these tests need no display.
QTEST_GUILESS_MAIN(TestAudioTools)
#include "tst_audiotools.moc"
