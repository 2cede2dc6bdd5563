#include "historystore.h"

#include "sharedstorefile.h"

#include "core/logging.h"
#include "core/tobrixerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cmath>
#include <unistd.h>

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
    while (i < n && std::isspace(static_cast<unsigned char>(data[i])))
        ++i;
    if (i == n || data[i] != '[')
        return std::nullopt;
    QList<QByteArray> elements;
    auto take = [&](qsizetype from, qsizetype to) {
        const QByteArray element = data.mid(from, to - from).trimmed();
        if (!element.isEmpty())
            elements << element;
    };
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
            if (depth == 0 && c == ']') {
                take(start, i);
                return elements;
            }
            depth = std::max(0, depth - 1);
        } else if (c == ',' && depth == 0) {
            take(start, i);
            start = i + 1;
        }
    }
    take(start, n);
    return elements;
}

// The text of one JSON value, as an element of the array of unreadable entries.
QByteArray jsonText(const QJsonValue &value) {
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
        {"id", id.toString(QUuid::WithoutBraces).toUpper()},
        {"toolID", toolID},
        {"toolName", toolName},
        {"categoryRaw", categoryRaw},
        {"date", double(epoch2001().msecsTo(date)) / 1000.0},
        {"inputCount", inputCount},
        {"outputPaths", QJsonArray::fromStringList(outputPaths)},
        {"bytesSaved", double(bytesSaved)},
        {"secondsSaved", secondsSaved},
    };
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonValue &value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    HistoryEntry e;

    const auto idText = text(o, "id");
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
    if (!date.isDouble() || !std::isfinite(date.toDouble()) || std::abs(date.toDouble()) > 1e11)
        return std::nullopt;
    e.date = epoch2001().addMSecs(qint64(std::llround(date.toDouble() * 1000.0)));

    const auto inputCount = integral<int>(o.value(QLatin1String("inputCount")));
    const auto bytesSaved = byteCount(o.value(QLatin1String("bytesSaved")));
    const QJsonValue seconds = o.value(QLatin1String("secondsSaved"));
    if (!inputCount || !bytesSaved || !seconds.isDouble() || !std::isfinite(seconds.toDouble()))
        return std::nullopt;
    e.inputCount = *inputCount;
    e.bytesSaved = *bytesSaved;
    e.secondsSaved = seconds.toDouble();

    const QJsonValue paths = o.value(QLatin1String("outputPaths"));
    if (!paths.isArray())
        return std::nullopt;
    for (const QJsonValue &p : paths.toArray()) {
        if (!p.isString())
            return std::nullopt;
        e.outputPaths << p.toString();
    }
    return e;
}

QVariantMap HistoryEntry::toVariant() const {
    return QVariantMap{
        {"id", id.toString(QUuid::WithoutBraces).toUpper()},
        {"toolID", toolID},
        {"toolName", toolName},
        {"categoryRaw", categoryRaw},
        {"date", date},
        {"inputCount", inputCount},
        {"outputPaths", outputPaths},
        {"bytesSaved", bytesSaved},
        {"secondsSaved", secondsSaved},
    };
}

HistoryStore::HistoryStore(Defaults defaults, QObject *parent, QString key, int maxItems)
    : QObject(parent), m_defaults(std::move(defaults)), m_key(std::move(key)), m_maxItems(maxItems), m_items(stored()) {
}

QVariantList HistoryStore::itemsVariant() const {
    QVariantList list;
    list.reserve(m_items.size());
    for (const auto &e : m_items)
        list << e.toVariant();
    return list;
}

bool HistoryStore::record(const HistoryEntry &entry) {
    QList<HistoryEntry> items;
    const bool saved = SharedStoreFile::update(m_defaults, [&] {
        Reading now = storedReading();
        items = std::move(now.items);
        items.removeIf([&](const HistoryEntry &e) { return e.id == entry.id; });
        items.prepend(entry);
        if (items.size() > m_maxItems)
            items.resize(m_maxItems);
        // A list without a JSON form is not written: the readable value stays, and so do the
        // entries that could not be read, which the next write moves aside.
        if (const auto data = encode(items)) {
            keepAside(now.unreadable);
            m_defaults.setBytes(m_key, *data);
        }
    });
    noteSaved(saved);
    if (!saved) {
        // Nothing reached the file: this process still lists its own runs.
        items = m_items;
        items.removeIf([&](const HistoryEntry &e) { return e.id == entry.id; });
        items.prepend(entry);
        if (items.size() > m_maxItems)
            items.resize(m_maxItems);
    }
    m_items = std::move(items);
    Q_EMIT itemsChanged();
    return saved;
}

void HistoryStore::clear() {
    const bool saved = SharedStoreFile::update(m_defaults, [&] { m_defaults.setBytes(m_key, *encode({})); });
    noteSaved(saved);
    m_items.clear();
    Q_EMIT itemsChanged();
}

void HistoryStore::keepAside(const QList<QByteArray> &texts) {
    if (texts.isEmpty())
        return;
    const QString key = unreadableKey();
    QList<QByteArray> kept;
    if (const auto before = m_defaults.bytes(key)) {
        if (const auto elements = arrayElements(*before))
            kept = *elements;
        else if (!before->isEmpty())
            kept << jsonText(QString::fromUtf8(*before));
    }
    // A text that is not JSON by itself (cut off, a number Qt's reader refuses) is kept as a
    // JSON string, so the kept value stays one array that splits back into the same texts.
    for (const QByteArray &text : texts) {
        if (text.size() > kMaxStoredBytes)
            continue;
        QJsonParseError error;
        QJsonDocument::fromJson('[' + text + ']', &error);
        kept << (error.error == QJsonParseError::NoError ? text : jsonText(QString::fromUtf8(text)));
    }
    // Within the limit of a stored value, the oldest texts go first.
    qint64 size = 2;
    qsizetype from = kept.size();
    while (from > 0 && size + kept[from - 1].size() + 1 <= kMaxStoredBytes)
        size += kept[--from].size() + 1;
    if (from > 0)
        qCWarning(lcStores) << "dropping" << from << "unreadable history entries past the size limit";
    m_defaults.setBytes(key, '[' + kept.mid(from).join(',') + ']');
}

void HistoryStore::noteSaved(bool saved) {
    if (saved) {
        m_saveProblem.clear();
        return;
    }
    if (!m_saveProblem.isEmpty())
        return;
    // The reason, from the file when it exists, else from the folder that should hold it.
    const QString path = m_defaults.filePath();
    QString reason;
    if (!Defaults::openable(path)) {
        reason = QStringLiteral("« %1 » n'est pas un fichier ordinaire.").arg(QDir::toNativeSeparators(path));
    } else {
        // The file, or else the nearest folder above it that exists, and what keeps it from
        // being written.
        QString target = path;
        while (!QFileInfo::exists(target) && QFileInfo(target).absolutePath() != target)
            target = QFileInfo(target).absolutePath();
        int err = 0;
        if (target != path && !QFileInfo(target).isDir())
            err = ENOTDIR;
        else if (::access(QFile::encodeName(target).constData(), W_OK) != 0)
            err = errno;
        reason = err ? QStringLiteral("« %1 » : %2").arg(QDir::toNativeSeparators(target), FileSystemError::reason(err))
                     : QStringLiteral("écriture impossible dans « %1 ».").arg(QDir::toNativeSeparators(path));
    }
    m_saveProblem = QStringLiteral("Historique non enregistré : ") + reason;
    Q_EMIT saveFailed(m_saveProblem);
}

void HistoryStore::reload() {
    SharedStoreFile::reread(m_defaults);
    setItems(stored());
}

void HistoryStore::followOtherProcesses() {
    if (m_watcher)
        return;
    m_watcher = new SharedStoreWatcher(m_defaults, this);
    connect(m_watcher, &SharedStoreWatcher::changed, this, &HistoryStore::reload);
}

void HistoryStore::setItems(QList<HistoryEntry> items) {
    if (items == m_items)
        return;
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

HistoryStore::Reading HistoryStore::storedReading() const {
    const QVariant value = m_defaults.value(m_key);
    if (!value.isValid())
        return {};
    if (value.metaType().id() != QMetaType::QByteArray)
        return {{}, {jsonText(QJsonValue::fromVariant(value))}};
    const QByteArray data = value.toByteArray();
    // Decoding a value this large would only stall start-up; it is set aside whole (and dropped
    // there, being past the limit of a kept value).
    if (data.size() > kMaxStoredBytes)
        return {{}, {data}};
    Reading reading = read(data);
    // The stores never write more than the limit; a longer list still loads, cut to the newest.
    if (reading.items.size() > m_maxItems)
        reading.items.resize(m_maxItems);
    return reading;
}

std::optional<QByteArray> HistoryStore::encode(const QList<HistoryEntry> &items) {
    QJsonArray array;
    for (const auto &e : items) {
        if (!std::isfinite(e.secondsSaved) || !e.date.isValid())
            return std::nullopt;
        array << e.toJson();
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<HistoryEntry>> HistoryStore::decode(const QByteArray &data) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<HistoryEntry> items;
    const QJsonArray array = doc.array();
    items.reserve(array.size());
    for (const QJsonValue &v : array) {
        auto e = HistoryEntry::fromJson(v);
        if (!e)
            return std::nullopt;
        items << std::move(*e);
    }
    return items;
}

HistoryStore::Reading HistoryStore::read(const QByteArray &data) {
    Reading reading;
    const auto elements = arrayElements(data);
    if (!elements) {
        reading.unreadable << jsonText(QString::fromUtf8(data));
        return reading;
    }
    reading.items.reserve(elements->size());
    for (const QByteArray &element : *elements) {
        QJsonParseError error;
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
        const qint64 v = qMax<qint64>(0, e.bytesSaved);
        total = v > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max() : total + v;
    }
    return total;
}

double HistoryStore::totalSecondsSaved() const {
    double total = 0;
    for (const auto &e : m_items)
        total += e.secondsSaved;
    return total;
}

QString HistoryStore::totalTimeSavedDescription() const {
    return timeSavedDescription(totalSecondsSaved());
}

QString HistoryStore::timeSavedDescription(double seconds) {
    const double minutes = std::trunc(seconds / 60.0);
    const qint64 m = std::isfinite(minutes) ? qint64(qBound(-9.0e15, minutes, 9.0e15)) : 0;
    if (m > 59)
        return QStringLiteral("%1 h %2 min").arg(m / 60).arg(m % 60);
    return QStringLiteral("%1 min").arg(m);
}
