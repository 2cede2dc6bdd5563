#include "historystore.h"

#include "sharedstorefile.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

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
    if (!inputCount || !bytesSaved || !seconds.isDouble())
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

void HistoryStore::record(const HistoryEntry &entry) {
    QList<HistoryEntry> items;
    SharedStoreFile::update(m_defaults, [&] {
        items = stored();
        items.removeIf([&](const HistoryEntry &e) { return e.id == entry.id; });
        items.prepend(entry);
        if (items.size() > m_maxItems)
            items.resize(m_maxItems);
        // A list without a JSON form is not written: the readable value stays.
        if (const auto data = encode(items))
            m_defaults.setBytes(m_key, *data);
    });
    m_items = std::move(items);
    Q_EMIT itemsChanged();
}

void HistoryStore::clear() {
    SharedStoreFile::update(m_defaults, [&] { m_defaults.setBytes(m_key, *encode({})); });
    m_items.clear();
    Q_EMIT itemsChanged();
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

QList<HistoryEntry> HistoryStore::stored() const {
    const auto data = m_defaults.bytes(m_key);
    if (!data || data->size() > kMaxStoredBytes)
        return {};
    auto items = decode(*data);
    if (!items)
        return {};
    // The stores never write more than the limit; a longer list still loads, cut to the newest.
    if (items->size() > m_maxItems)
        items->resize(m_maxItems);
    return std::move(*items);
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
