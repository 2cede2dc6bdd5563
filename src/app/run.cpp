/*
 * Models one job of the window's list and the result it ends with. A Run holds the tool, files and
 * options fixed when it was created; setState(), setProgress() and finish() move it along. From
 * the timestamps these record it derives French state and time texts, leaving time spent paused
 * out of the elapsed time. RunResult wraps a finished ToolResult and gives its outputs as plain
 * paths where they are local files. toJson() and fromJson() write a run out and rebuild it,
 * elapsed time and result included.
 */
#include "run.h"

#include "core/fileinspector.h"
#include "core/toolcategory.h"
#include "tools/toolrunner.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QMetaEnum>
#include <QUuid>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

RunResult::RunResult(ToolResult result, QObject *parent) : QObject(parent), m_result(std::move(result)) {}

QStringList RunResult::outputs() const {
    QStringList paths;
    // Local files become file system paths; any other URL is kept as its full text.
    for (const QUrl &u : m_result.outputs)
        paths << (u.isLocalFile() ? u.toLocalFile() : u.toString());
    return paths;
}

// Gives the first output that is a local file, skipping other URLs, or empty when there is none.
QString RunResult::firstFile() const {
    for (const QUrl &u : m_result.outputs)
        if (u.isLocalFile())
            return u.toLocalFile();
    return {};
}

// The queue time is taken at construction. The start, pause and end times stay invalid until
// setState() and finish() set them.
Run::Run(QString id, ToolDefinition tool, QList<DroppedFile> files, ToolOptions options, bool heavy, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_tool(std::move(tool)), m_files(std::move(files)),
      m_options(std::move(options)), m_heavy(heavy), m_queuedAt(QDateTime::currentDateTimeUtc()),
      m_changeRunId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

Run::~Run() = default;

QString Run::hex() const {
    return ToolCategories::hex(m_tool.category);
}

QStringList Run::fileNames() const {
    QStringList names;
    for (const DroppedFile &f : m_files)
        names << QFileInfo(f.path()).fileName();
    return names;
}

// Two files read "a.pdf et 1 autre" and four read "a.pdf et 3 autres", counting the files after
// the first.
QString Run::filesText() const {
    const QStringList names = fileNames();
    if (names.isEmpty())
        return u"Sans fichier"_s;
    if (names.size() == 1)
        return names.first();
    if (names.size() == 2)
        return u"%1 et 1 autre"_s.arg(names.first());
    return u"%1 et %2 autres"_s.arg(names.first()).arg(names.size() - 1);
}

// The enum key as text, the same form that fromJson() reads back through QMetaEnum.
QString Run::stateName() const {
    return QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(m_state)));
}

QString Run::stateText() const {
    switch (m_state) {
    case State::queued:
        return u"En attente"_s;
    case State::running:
        return u"En cours"_s;
    case State::paused:
        return u"En pause"_s;
    case State::done:
        return u"Terminé"_s;
    case State::failed:
        return m_interrupted ? u"Interrompu"_s : u"Échec"_s;
    case State::cancelled:
        return u"Annulé"_s;
    }
    return {};
}

bool Run::canPause() const {
    return m_pausable && (m_state == State::running || m_state == State::paused);
}

// Measures wall time from the start to the end, or to now while the run goes on, minus closed
// pauses and any pause still open; it is 0 before the start. For example, a run started 100 s ago
// with 30 s paused gives 70.
double Run::elapsedSeconds() const {
    if (!m_startedAt.isValid())
        return 0;
    const QDateTime end = m_endedAt.isValid() ? m_endedAt : QDateTime::currentDateTimeUtc();
    qint64 paused = m_pausedMs;
    if (m_pausedSince.isValid())
        paused += m_pausedSince.msecsTo(end);
    return std::max<qint64>(0, m_startedAt.msecsTo(end) - paused) / 1000.0;
}

std::optional<double> Run::remainingSeconds() const {
    // Too early a guess swings wildly: wait for a little progress and a little time.
    if (m_state != State::running && m_state != State::paused)
        return std::nullopt;
    const double elapsed = elapsedSeconds();
    // Assumes a steady rate: after 10 s at progress 0.25 it gives 10 × 0.75 / 0.25 = 30 s left.
    // There is no estimate below 2 % or 2 s, or once progress reaches 1, which also keeps the
    // division away from zero.
    if (m_progress < 0.02 || m_progress >= 1 || elapsed < 2)
        return std::nullopt;
    return elapsed * (1 - m_progress) / m_progress;
}

QString Run::durationText(double seconds) {
    // Rounds to whole seconds and treats negatives as 0: 42 gives "42 s", 75 gives "1 min 15 s"
    // and 3725 gives "1 h 02 min". The second unit is padded to two digits.
    const qint64 s = std::llround(std::max(0.0, seconds));
    if (s < 60)
        return u"%1 s"_s.arg(s);
    if (s < 3600)
        return u"%1 min %2 s"_s.arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
    return u"%1 h %2 min"_s.arg(s / 3600).arg((s % 3600) / 60, 2, 10, QChar(u'0'));
}

QString Run::timeText() const {
    switch (m_state) {
    case State::queued:
        return {};
    case State::running:
    case State::paused: {
        // The elapsed time is followed by the estimate when there is one; a finished run that
        // never started shows nothing.
        QString text = durationText(elapsedSeconds());
        if (const auto left = remainingSeconds())
            text += u" · encore environ %1"_s.arg(durationText(*left));
        return text;
    }
    case State::done:
    case State::failed:
    case State::cancelled:
        return m_startedAt.isValid() ? durationText(elapsedSeconds()) : QString();
    }
    return {};
}

// A repeated state is ignored, so no signal fires. The start is stamped only on the first move to
// running, so a resumed run keeps its first start. Leaving paused for any state adds that pause to
// m_pausedMs.
void Run::setState(State state) {
    if (state == m_state)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (state == State::running && !m_startedAt.isValid())
        m_startedAt = now;
    if (state == State::paused && !m_pausedSince.isValid())
        m_pausedSince = now;
    if (state != State::paused && m_pausedSince.isValid()) {
        m_pausedMs += m_pausedSince.msecsTo(now);
        m_pausedSince = {};
    }
    m_state = state;
    Q_EMIT stateChanged();
    Q_EMIT pausableChanged();
    Q_EMIT timesChanged();
}

void Run::setProgress(double progress) {
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void Run::finish(State state, std::optional<ToolResult> result, QString error) {
    // The end is stamped first and an open pause is closed at that same instant. This stops the
    // pause from counting past the end, and setState() then finds no open pause.
    m_endedAt = QDateTime::currentDateTimeUtc();
    if (m_pausedSince.isValid()) {
        m_pausedMs += m_pausedSince.msecsTo(m_endedAt);
        m_pausedSince = {};
    }
    m_toolResult = std::move(result);
    if (m_toolResult)
        m_result = new RunResult(*m_toolResult, this);
    m_error = std::move(error);
    setState(state);
}

namespace {

QJsonValue dateJson(const QDateTime &date) {
    // An invalid date is written as JSON null, and dateFrom() turns null (read as an empty string)
    // back into an invalid date.
    return date.isValid() ? QJsonValue(date.toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

QDateTime dateFrom(const QJsonValue &value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

} // namespace

QJsonObject Run::toJson() const {
    // Secrets (a certificate's or a PDF's password) never reach the stores: a run taken up again
    // after a crash asks for them anew.
    QJsonObject options = m_options.toJson();
    if (const ToolDescriptor *descriptor = ToolRunner::descriptor(m_tool.id))
        for (const OptionSpec &opt : descriptor->schema())
            if (opt.control == ControlKind::secureField)
                options.remove(opt.name);
    QJsonArray files;
    for (const DroppedFile &f : m_files)
        files << f.path();
    QJsonObject json{{u"id"_s, m_id},
                     {u"tool"_s, m_tool.id},
                     {u"toolName"_s, m_tool.name},
                     {u"files"_s, files},
                     {u"options"_s, options},
                     {u"state"_s, stateName()},
                     {u"progress"_s, m_progress},
                     {u"queuedAt"_s, dateJson(m_queuedAt)},
                     {u"startedAt"_s, dateJson(m_startedAt)},
                     {u"endedAt"_s, dateJson(m_endedAt)},
                     {u"elapsedSeconds"_s, elapsedSeconds()},
                     {u"error"_s, m_error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(m_error)}};
    // The remaining time is written only while an estimate exists, and the partial list only when
    // it has entries; a missing result is still written, as null.
    if (const auto left = remainingSeconds())
        json.insert(u"remainingSeconds"_s, *left);
    if (!m_partial.isEmpty())
        json.insert(u"partial"_s, QJsonArray::fromStringList(m_partial));
    if (m_toolResult) {
        QJsonArray outputs;
        for (const QUrl &u : m_toolResult->outputs)
            outputs << (u.isLocalFile() ? u.toLocalFile() : u.toString());
        json.insert(u"result"_s, QJsonObject{{u"outputs"_s, outputs},
                                             {u"summary"_s, m_toolResult->summary},
                                             {u"bytesSaved"_s, double(m_toolResult->bytesSaved)},
                                             {u"secondsSaved"_s, m_toolResult->secondsSaved},
                                             {u"text"_s, m_toolResult->text ? QJsonValue(*m_toolResult->text)
                                                                            : QJsonValue(QJsonValue::Null)}});
    } else {
        json.insert(u"result"_s, QJsonValue::Null);
    }
    return json;
}

// Returns null for an empty id, a tool the lookup does not know, a state name the enum lacks, or
// options the tool's schema does not accept. A tool with no descriptor is read against an empty
// schema. Fields are set directly, so no signal fires.
std::unique_ptr<Run> Run::fromJson(const QJsonObject &json,
                                   const std::function<std::optional<ToolDefinition>(const QString &)> &lookup,
                                   const std::function<bool(const QString &)> &isHeavy) {
    const QString id = json.value(u"id"_s).toString();
    const auto tool = lookup(json.value(u"tool"_s).toString());
    bool known = false;
    const int state = QMetaEnum::fromType<State>().keyToValue(json.value(u"state"_s).toString().toLatin1(), &known);
    if (id.isEmpty() || !tool || !known)
        return nullptr;
    QList<DroppedFile> files;
    for (const QJsonValue &path : json.value(u"files"_s).toArray())
        files << FileInspector::inspect(path.toString());
    const ToolDescriptor *descriptor = ToolRunner::descriptor(tool->id);
    const std::optional<ToolOptions> options =
        ToolOptions::fromJson(descriptor ? descriptor->schema() : OptionSchema(), json.value(u"options"_s).toObject());
    if (!options)
        return nullptr;
    auto run = std::make_unique<Run>(id, *tool, files, *options, isHeavy(tool->id));
    run->m_state = State(state);
    run->m_progress = json.value(u"progress"_s).toDouble();
    run->m_queuedAt = dateFrom(json.value(u"queuedAt"_s));
    run->m_startedAt = dateFrom(json.value(u"startedAt"_s));
    run->m_endedAt = dateFrom(json.value(u"endedAt"_s));
    // Pause time is not stored, so it is derived: with 100 s between start and end and 80 s of
    // recorded elapsed time, m_pausedMs becomes 20000. Without both dates it is not set here.
    if (run->m_startedAt.isValid() && run->m_endedAt.isValid())
        run->m_pausedMs = std::max<qint64>(0, run->m_startedAt.msecsTo(run->m_endedAt) -
                                                  std::llround(json.value(u"elapsedSeconds"_s).toDouble() * 1000));
    run->m_error = json.value(u"error"_s).toString();
    for (const QJsonValue &path : json.value(u"partial"_s).toArray())
        run->m_partial << path.toString();
    const QJsonObject result = json.value(u"result"_s).toObject();
    // A null or missing result reads as an empty object, which leaves the run without one.
    if (!result.isEmpty()) {
        ToolResult r;
        for (const QJsonValue &o : result.value(u"outputs"_s).toArray()) {
            const QString text = o.toString();
            // Text starting with "/" is taken as an absolute local path, as toJson() wrote it;
            // anything else is parsed back as a URL.
            r.outputs << (text.startsWith(u'/') ? QUrl::fromLocalFile(text) : QUrl(text));
        }
        r.summary = result.value(u"summary"_s).toString();
        r.bytesSaved = qint64(result.value(u"bytesSaved"_s).toDouble());
        r.secondsSaved = result.value(u"secondsSaved"_s).toDouble();
        if (result.value(u"text"_s).isString())
            r.text = result.value(u"text"_s).toString();
        run->m_toolResult = r;
        run->m_result = new RunResult(r, run.get());
    }
    return run;
}
