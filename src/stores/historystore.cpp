/*
 * Keeps the history of runs in the shared SQLite database and turns entries to and from the JSON
 * array of the old settings. HistoryEntry moves between a finished run, that JSON object and the
 * variant map the views read. HistoryStore holds the newest-first list in m_items, filled by
 * stored() from the `history` and `history_output` tables. record() and clear() write through
 * Database::write and then replace m_items. importOld() and read() split an old JSON value into
 * its elements so each entry parses alone, and store the texts that do not parse in the
 * `unreadable` table.
 */
#include "historystore.h"

#include "database.h"

#include "core/logging.h"
#include "core/tobrixerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cerrno>
#include <cmath>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The reference date of the stored "date" numbers.
const QDateTime &epoch2001() {
    static const QDateTime d(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return d;
}

// A JSON number that is a whole number within the range of T.
template <typename T> std::optional<T> integral(const QJsonValue &v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The upper bound is minus the lowest value, exactly one past the highest. For int that is
    // 2^31, so 2147483647 passes and 2147483648 fails.
    if (!std::isfinite(d) || std::trunc(d) != d || d < double(std::numeric_limits<T>::min()) ||
        d >= -double(std::numeric_limits<T>::min()))
        return std::nullopt;
    return T(d);
}

// A byte count: a whole number, held to the range of qint64. The stored form of the largest count
// is 2^63 (a JSON number is a double), which must read back as that count and not fail the list.
std::optional<qint64> byteCount(const QJsonValue &v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return std::nullopt;
    // toJson writes bytesSaved as a double, and the largest qint64 rounds up to this value, so
    // 2^63 and above are clamped to the maximum rather than refused.
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    if (d >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (d <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

std::optional<QString> text(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// The texts of the elements of a JSON array, split at the commas of its top level (outside every
// string, object and array) so that one damaged element does not hide the others. Nothing when the
// value is not an array; a value cut off before its end ends with what is left of the last element.
std::optional<QList<QByteArray>> arrayElements(const QByteArray &data) {
    const qsizetype n = data.size();
    qsizetype i = 0;
    // Leading whitespace is skipped; any other first character than '[' means the value is not an
    // array.
    while (i < n && std::isspace(static_cast<unsigned char>(data[i])))
        ++i;
    if (i == n || data[i] != '[')
        return std::nullopt;
    QList<QByteArray> elements;
    // Elements that are blank after trimming are not kept, so "[]" gives an empty list and "[1,]"
    // gives only "1".
    auto take = [&](qsizetype from, qsizetype to) {
        const QByteArray element = data.mid(from, to - from).trimmed();
        if (!element.isEmpty())
            elements << element;
    };
    // depth counts the objects and arrays open inside the outer array. Brackets and commas inside
    // a string are ignored, and an escaped quote does not end the string.
    qsizetype start = ++i;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (; i < n; ++i) {
        const char c = data[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // Only a ']' at depth zero closes the outer array. Everything after it is ignored.
            // Example: [{"a":1},x,"b,c"] gives {"a":1}, x and "b,c".
            if (depth == 0 && c == ']') {
                take(start, i);
                return elements;
            }
            // Clamped at zero, so a stray closing brace at the top level cannot make later commas
            // count as nested.
            depth = std::max(0, depth - 1);
        } else if (c == ',' && depth == 0) {
            take(start, i);
            start = i + 1;
        }
    }
    // Reached only when the outer ']' never came: the text up to the end is the last element.
    take(start, n);
    return elements;
}

// The text of one JSON value, as an element of the array of unreadable entries.
QByteArray jsonText(const QJsonValue &value) {
    // The value is serialized as a one-element array and the brackets are cut off. The string abc
    // becomes ["abc"], then "abc".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

HistoryEntry HistoryEntry::fromRun(const ToolDefinition &tool, int inputCount, const ToolResult &result,
                                   const QDateTime &date) {
    HistoryEntry e;
    e.id = QUuid::createUuid();
    e.toolID = tool.id;
    e.toolName = tool.name;
    e.categoryRaw = rawValue(tool.category);
    // Stored in UTC, so toJson and the table's milliseconds do not depend on the local zone.
    e.date = date.toUTC();
    e.inputCount = inputCount;
    for (const QUrl &u : result.outputs)
        e.outputPaths << (u.isLocalFile() ? u.toLocalFile() : u.path());
    e.bytesSaved = result.bytesSaved;
    e.secondsSaved = result.secondsSaved;
    return e;
}

QJsonObject HistoryEntry::toJson() const {
    return QJsonObject{
        {u"id"_s, id.toString(QUuid::WithoutBraces).toUpper()},
        {u"toolID"_s, toolID},
        {u"toolName"_s, toolName},
        {u"categoryRaw"_s, categoryRaw},
        {u"date"_s, double(epoch2001().msecsTo(date)) / 1000.0},
        {u"inputCount"_s, inputCount},
        {u"outputPaths"_s, QJsonArray::fromStringList(outputPaths)},
        {u"bytesSaved"_s, double(bytesSaved)},
        {u"secondsSaved"_s, secondsSaved},
    };
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    HistoryEntry e;

    const auto idText = text(o, "id");
    // 36 characters is the braceless form that toJson writes. A braced or shorter id is refused
    // before parsing.
    if (!idText || idText->size() != 36)
        return std::nullopt;
    e.id = QUuid::fromString(*idText);
    if (e.id.isNull() && *idText != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;

    const auto toolID = text(o, "toolID");
    const auto toolName = text(o, "toolName");
    const auto categoryRaw = text(o, "categoryRaw");
    if (!toolID || !toolName || !categoryRaw)
        return std::nullopt;
    e.toolID = *toolID;
    e.toolName = *toolName;
    e.categoryRaw = *categoryRaw;

    const QJsonValue date = o.value(QLatin1String("date"));
    // Limiting the value to 1e11 seconds keeps the millisecond product at most 1e14, well inside
    // the range that llround and qint64 can take.
    if (!date.isDouble() || !std::isfinite(date.toDouble()) || std::abs(date.toDouble()) > 1e11)
        return std::nullopt;
    e.date = epoch2001().addMSecs(qint64(std::llround(date.toDouble() * 1000.0)));

    const auto inputCount = integral<int>(o.value(QLatin1String("inputCount")));
    const auto bytesSaved = byteCount(o.value(QLatin1String("bytesSaved")));
    const QJsonValue seconds = o.value(QLatin1String("secondsSaved"));
    // secondsSaved may be any finite number, negative included. Only inputCount and bytesSaved
    // must be whole numbers.
    if (!inputCount || !bytesSaved || !seconds.isDouble() || !std::isfinite(seconds.toDouble()))
        return std::nullopt;
    e.inputCount = *inputCount;
    e.bytesSaved = *bytesSaved;
    e.secondsSaved = seconds.toDouble();

    const QJsonValue paths = o.value(QLatin1String("outputPaths"));
    if (!paths.isArray())
        return std::nullopt;
    // A single output path that is not a string makes the whole entry unreadable.
    for (const QJsonValue &p : paths.toArray()) {
        if (!p.isString())
            return std::nullopt;
        e.outputPaths << p.toString();
    }
    return e;
}

QVariantMap HistoryEntry::toVariant() const {
    return QVariantMap{
        {u"id"_s, id.toString(QUuid::WithoutBraces).toUpper()},
        {u"toolID"_s, toolID},
        {u"toolName"_s, toolName},
        {u"categoryRaw"_s, categoryRaw},
        {u"date"_s, date},
        {u"inputCount"_s, inputCount},
        {u"outputPaths"_s, outputPaths},
        {u"bytesSaved"_s, bytesSaved},
        {u"secondsSaved"_s, secondsSaved},
    };
}

namespace {

QString idText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// One entry as rows: the entry, then its outputs in order.
bool insertEntry(QSqlQuery &q, const HistoryEntry &e) {
    if (!Database::exec(q,
                        QStringLiteral("INSERT INTO history (id, tool_id, tool_name, category, date_ms, input_count,"
                                       " bytes_saved, seconds_saved) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {idText(e.id), e.toolID, e.toolName, e.categoryRaw, e.date.toMSecsSinceEpoch(), e.inputCount,
                         e.bytesSaved, e.secondsSaved}))
        return false;
    // The new row's seq. Each history_output row refers to it as `entry`, and stored() joins the
    // two on it.
    const qint64 seq = q.lastInsertId().toLongLong();
    for (qsizetype i = 0; i < e.outputPaths.size(); ++i) {
        if (!Database::exec(q, QStringLiteral("INSERT INTO history_output (entry, position, path) VALUES (?, ?, ?)"),
                            {seq, qint64(i), e.outputPaths[i]}))
            return false;
    }
    return true;
}

// A value SQLite cannot keep: a non-finite number of seconds would be stored as NULL.
bool storable(const HistoryEntry &e) {
    return std::isfinite(e.secondsSaved) && e.date.isValid();
}

bool trim(QSqlQuery &q, int maxItems) {
    // Keeps the maxItems rows with the highest seq, which are the latest recorded, and deletes the
    // rest.
    return Database::exec(
        q, QStringLiteral("DELETE FROM history WHERE seq NOT IN (SELECT seq FROM history ORDER BY seq DESC LIMIT ?)"),
        {maxItems});
}

bool keepUnreadable(QSqlQuery &q, const char *source, const QByteArray &content) {
    // The name of the settings key the text came from, the raw text, and the time it was set
    // aside.
    return Database::exec(q, QStringLiteral("INSERT INTO unreadable (source, content, kept_ms) VALUES (?, ?, ?)"),
                          {QString::fromLatin1(source), content, QDateTime::currentMSecsSinceEpoch()});
}

} // namespace

HistoryStore::HistoryStore(Defaults defaults, QObject *parent, int maxItems)
    : QObject(parent), m_db(Database::forDefaults(defaults)), m_maxItems(maxItems),
      m_items(stored().value_or(QList<HistoryEntry>())) {}

HistoryStore::~HistoryStore() = default;

QVariantList HistoryStore::itemsVariant() const {
    QVariantList list;
    list.reserve(m_items.size());
    for (const auto &e : m_items)
        list << e.toVariant();
    return list;
}

std::optional<QList<HistoryEntry>> HistoryStore::stored() const {
    QSqlDatabase db = m_db->connection();
    if (!db.isOpen())
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // One read transaction for both statements: a write landing between them is not half seen.
    if (!q.exec(QStringLiteral("BEGIN")))
        return std::nullopt;
    QList<HistoryEntry> items;
    // Maps each row's seq to its index in items, so output rows can be attached to the right
    // entry.
    QHash<qint64, qsizetype> bySeq;
    bool ok = Database::exec(q,
                             QStringLiteral("SELECT seq, id, tool_id, tool_name, category, date_ms, input_count,"
                                            " bytes_saved, seconds_saved FROM history ORDER BY seq DESC LIMIT ?"),
                             {m_maxItems});
    while (ok && q.next()) {
        HistoryEntry e;
        e.id = QUuid::fromString(q.value(1).toString());
        e.toolID = q.value(2).toString();
        e.toolName = q.value(3).toString();
        e.categoryRaw = q.value(4).toString();
        e.date = QDateTime::fromMSecsSinceEpoch(q.value(5).toLongLong(), Qt::UTC);
        e.inputCount = q.value(6).toInt();
        e.bytesSaved = q.value(7).toLongLong();
        e.secondsSaved = q.value(8).toDouble();
        bySeq.insert(q.value(0).toLongLong(), items.size());
        items << std::move(e);
    }
    if (ok && !items.isEmpty()) {
        // Only outputs at or above the lowest seq read are fetched. Example: with seqs 10, 9 and 8
        // the query asks for entry >= 8, and rows of any entry not in bySeq are skipped.
        ok = Database::exec(
            q, QStringLiteral("SELECT entry, path FROM history_output WHERE entry >= ? ORDER BY entry, position"),
            {*std::min_element(bySeq.keyBegin(), bySeq.keyEnd())});
        while (ok && q.next()) {
            const auto it = bySeq.constFind(q.value(0).toLongLong());
            if (it != bySeq.cend())
                items[*it].outputPaths << q.value(1).toString();
        }
    }
    // The SELECT is finished before COMMIT, and COMMIT runs even after a failed read, so the
    // transaction opened above is always closed.
    q.finish();
    q.exec(QStringLiteral("COMMIT"));
    if (!ok)
        return std::nullopt;
    return items;
}

bool HistoryStore::record(const HistoryEntry &entry) {
    bool saved = false;
    std::optional<QList<HistoryEntry>> now;
    if (!storable(entry)) {
        // Kept in this process's list only; what is stored stays readable.
        saved = true;
    } else {
        saved = m_db->write([&](QSqlDatabase &db) {
            QSqlQuery q(db);
            // Deleting by id first means recording an id again moves it to the front with a new
            // seq instead of adding a duplicate row.
            return Database::exec(q, QStringLiteral("DELETE FROM history WHERE id = ?"), {idText(entry.id)}) &&
                   insertEntry(q, entry) && trim(q, m_maxItems);
        });
        if (saved)
            now = stored(); // with the runs the other processes recorded meanwhile
    }
    noteSaved(saved);
    // Also reached for an entry that cannot be stored, and when the re-read after a good write
    // fails.
    if (!now) {
        // Nothing reached the database (or it could not be read back): this process still lists
        // its own runs.
        now = m_items;
        // The same id is removed before prepending, the way the database write does, and the list
        // is then cut to maxItems.
        now->removeIf([&](const HistoryEntry &e) { return e.id == entry.id; });
        now->prepend(entry);
        if (now->size() > m_maxItems)
            now->resize(m_maxItems);
    }
    m_items = std::move(*now);
    Q_EMIT itemsChanged();
    return saved;
}

void HistoryStore::clear() {
    const bool saved = m_db->write([](QSqlDatabase &db) {
        QSqlQuery q(db);
        return Database::exec(q, QStringLiteral("DELETE FROM history"));
    });
    // The in-memory list is emptied even when the write failed, so the view shows it empty either
    // way.
    noteSaved(saved);
    m_items.clear();
    Q_EMIT itemsChanged();
}

QString HistoryStore::saveProblem() const {
    // A failed save takes priority; otherwise the database's own notice, if any.
    return m_saveProblem.isEmpty() ? m_db->notice() : m_saveProblem;
}

void HistoryStore::noteSaved(bool saved) {
    // Clearing on success lets the next failure set the message and send saveFailed again.
    if (saved) {
        m_saveProblem.clear();
        return;
    }
    if (!m_saveProblem.isEmpty())
        return;
    m_saveProblem = QStringLiteral("Historique non enregistré : ") + m_db->writeProblem();
    Q_EMIT saveFailed(m_saveProblem);
}

void HistoryStore::reload() {
    // When the tables cannot be read, the current list stays as it is.
    if (auto items = stored())
        setItems(std::move(*items));
}

void HistoryStore::followOtherProcesses() {
    m_db->follow();
    // UniqueConnection keeps a second call from reloading twice per change.
    connect(m_db.get(), &Database::changed, this, &HistoryStore::reload, Qt::UniqueConnection);
}

void HistoryStore::setItems(QList<HistoryEntry> items) {
    // Compared entry by entry with the defaulted ==, so a reload that changes nothing sends no
    // signal.
    if (items == m_items)
        return;
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

bool HistoryStore::importOld(QSqlDatabase &db, const Defaults &settings) {
    QSqlQuery q(db);
    const QString key = QString::fromLatin1(Database::kOldHistoryKey);
    Reading reading;
    const QVariant value = settings.value(key);
    if (value.isValid()) {
        // A value that is not bytes is kept aside in its JSON form. A value larger than
        // kMaxStoredBytes is kept raw, without parsing.
        if (value.metaType().id() != QMetaType::QByteArray)
            reading.unreadable << jsonText(QJsonValue::fromVariant(value));
        else if (value.toByteArray().size() > kMaxStoredBytes)
            reading.unreadable << value.toByteArray();
        else
            reading = read(value.toByteArray());
    }
    // Oldest first, so that the newest gets the highest place in the order of recording.
    for (auto it = reading.items.crbegin(); it != reading.items.crend(); ++it) {
        // An entry that cannot be stored is dropped without being set aside.
        if (!storable(*it))
            continue;
        if (!Database::exec(q, QStringLiteral("DELETE FROM history WHERE id = ?"), {idText(it->id)}) ||
            !insertEntry(q, *it))
            return false;
    }
    // Trimmed to the class limit kMaxItems, because there is no store here to give its own.
    if (!trim(q, kMaxItems))
        return false;
    for (const QByteArray &text : std::as_const(reading.unreadable)) {
        if (!keepUnreadable(q, Database::kOldHistoryKey, text))
            return false;
    }
    // What an earlier build had already set aside.
    if (const auto aside = settings.bytes(QString::fromLatin1(Database::kOldUnreadableKey)); aside && !aside->isEmpty())
        return keepUnreadable(q, Database::kOldUnreadableKey, *aside);
    return true;
}

std::optional<QByteArray> HistoryStore::encode(const QList<HistoryEntry> &items) {
    QJsonArray array;
    for (const auto &e : items) {
        // The same two conditions as storable(): a non-finite number or an invalid date has no
        // JSON form.
        if (!std::isfinite(e.secondsSaved) || !e.date.isValid())
            return std::nullopt;
        array << e.toJson();
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

HistoryStore::Reading HistoryStore::read(const QByteArray &data) {
    Reading reading;
    const auto elements = arrayElements(data);
    if (!elements) {
        // When the data is not an array at all, the whole text becomes one unreadable element, as
        // a JSON string.
        reading.unreadable << jsonText(QString::fromUtf8(data));
        return reading;
    }
    reading.items.reserve(elements->size());
    for (const QByteArray &element : *elements) {
        QJsonParseError error;
        // Each element is parsed inside brackets so that it may be any JSON value, and exactly one
        // value must come out.
        const QJsonDocument doc = QJsonDocument::fromJson('[' + element + ']', &error);
        std::optional<HistoryEntry> e;
        if (error.error == QJsonParseError::NoError && doc.array().size() == 1)
            e = HistoryEntry::fromJson(doc.array().first());
        if (e)
            reading.items << std::move(*e);
        else
            reading.unreadable << element;
    }
    return reading;
}

qint64 HistoryStore::totalBytesSaved() const {
    qint64 total = 0;
    // Saturates instead of wrapping: a damaged value near the limit must not turn the total negative.
    for (const auto &e : m_items) {
        // Negative counts add nothing. Near the limit the sum stops at the maximum: a total of
        // max−5 plus 10 gives max.
        const qint64 v = qMax<qint64>(0, e.bytesSaved);
        total = v > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max() : total + v;
    }
    return total;
}

double HistoryStore::totalSecondsSaved() const {
    double total = 0;
    // A plain sum: negative seconds lower it, and it is not clamped.
    for (const auto &e : m_items)
        total += e.secondsSaved;
    return total;
}

QString HistoryStore::totalTimeSavedDescription() const {
    return timeSavedDescription(totalSecondsSaved());
}

QString HistoryStore::timeSavedDescription(double seconds) {
    // Minutes are truncated toward zero. A non-finite result counts as 0, and the bound keeps the
    // cast to qint64 within range.
    const double minutes = std::trunc(seconds / 60.0);
    const qint64 m = std::isfinite(minutes) ? qint64(qBound(-9.0e15, minutes, 9.0e15)) : 0;
    // 3725 seconds is 62 minutes and gives "1 h 2 min"; 3599 seconds gives "59 min".
    if (m > 59)
        return QStringLiteral("%1 h %2 min").arg(m / 60).arg(m % 60);
    return QStringLiteral("%1 min").arg(m);
}
