#include "valuevariants.h"

#include <QFileInfo>

QVariantMap fileToVariant(const DroppedFile &f) {
    return QVariantMap{
        {"id", f.id.toString(QUuid::WithoutBraces)},
        {"url", f.url},
        {"path", f.path()},
        {"name", QFileInfo(f.path()).fileName()},
        {"kind", rawValue(f.kind)},
        {"ext", f.ext},
        {"utType", f.utType},
        {"byteSize", f.byteSize},
    };
}

QVariantList filesToVariant(const QList<DroppedFile> &files) {
    QVariantList list;
    for (const auto &f : files)
        list << fileToVariant(f);
    return list;
}

QVariantMap resultToVariant(const ToolResult &r) {
    QStringList paths;
    QVariantList urls;
    for (const QUrl &u : r.outputs) {
        paths << (u.isLocalFile() ? u.toLocalFile() : u.toString());
        urls << u;
    }
    return QVariantMap{
        {"outputs", paths},     {"outputUrls", urls},         {"text", r.text ? QVariant(*r.text) : QVariant()},
        {"summary", r.summary}, {"bytesSaved", r.bytesSaved}, {"secondsSaved", r.secondsSaved},
    };
}

namespace {

template <typename T> QVariant opt(const std::optional<T> &v) {
    return v ? QVariant::fromValue(*v) : QVariant();
}

bool isEmpty(const QVariant &v) {
    return v.isNull() || !v.isValid() || v.toString().isEmpty();
}

} // namespace

QVariantMap optionsToVariant(const ToolOptions &o) {
    return QVariantMap{
        {"outputFormat", opt(o.outputFormat)},
        {"quality", o.quality},
        {"resizeWidth", opt(o.resizeWidth)},
        {"scalePercent", opt(o.scalePercent)},
        {"level", o.level},
        {"prores", o.prores},
        {"intervalSeconds", o.intervalSeconds},
        {"text", o.text},
        {"secondary", o.secondary},
        {"flagA", o.flagA},
        {"rangeStart", o.rangeStart},
        {"rangeEnd", o.rangeEnd},
        {"position", o.position},
        {"preset", o.preset},
        {"applyDelete", o.applyDelete},
        {"aiModel", o.aiModel},
    };
}

bool applyOption(ToolOptions &o, const QString &name, const QVariant &value) {
    auto toInt = [&](int &out) {
        bool ok = false;
        const int v = value.toInt(&ok);
        if (ok)
            out = v;
        return ok;
    };
    auto toOptionalInt = [&](std::optional<int> &out) {
        if (isEmpty(value)) {
            out.reset();
            return true;
        }
        int v = 0;
        if (!toInt(v))
            return false;
        out = v;
        return true;
    };
    if (name == QLatin1String("outputFormat")) {
        o.outputFormat = isEmpty(value) ? std::nullopt : std::optional<QString>(value.toString());
        return true;
    }
    if (name == QLatin1String("quality"))
        return toInt(o.quality);
    if (name == QLatin1String("resizeWidth"))
        return toOptionalInt(o.resizeWidth);
    if (name == QLatin1String("scalePercent"))
        return toOptionalInt(o.scalePercent);
    if (name == QLatin1String("intervalSeconds")) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok)
            o.intervalSeconds = v;
        return ok;
    }
    if (name == QLatin1String("flagA")) {
        o.flagA = value.toBool();
        return true;
    }
    if (name == QLatin1String("applyDelete")) {
        o.applyDelete = value.toBool();
        return true;
    }
    QString *text = name == QLatin1String("level")        ? &o.level
                    : name == QLatin1String("prores")     ? &o.prores
                    : name == QLatin1String("text")       ? &o.text
                    : name == QLatin1String("secondary")  ? &o.secondary
                    : name == QLatin1String("rangeStart") ? &o.rangeStart
                    : name == QLatin1String("rangeEnd")   ? &o.rangeEnd
                    : name == QLatin1String("position")   ? &o.position
                    : name == QLatin1String("preset")     ? &o.preset
                    : name == QLatin1String("aiModel")    ? &o.aiModel
                                                          : nullptr;
    if (!text)
        return false;
    *text = value.toString();
    return true;
}

DroppedFile variantToFile(const QVariantMap &m) {
    DroppedFile f;
    f.url = m.value(QStringLiteral("url")).toUrl();
    f.ext = m.value(QStringLiteral("ext")).toString();
    f.kind = fromRawValue<FileKind>(m.value(QStringLiteral("kind")).toString()).value_or(FileKind::other);
    f.utType = m.value(QStringLiteral("utType")).toString();
    f.byteSize = m.value(QStringLiteral("byteSize")).toLongLong();
    return f;
}

ToolOptions variantToOptions(const QVariantMap &m) {
    ToolOptions o;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        applyOption(o, it.key(), it.value());
    return o;
}
