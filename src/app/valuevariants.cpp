/*
 * Converts the plain value records (dropped files, tool results, options) to and from the QVariant
 * maps the QML views read, and hands every option field to OptionFields. The file map carries more
 * keys than variantToFile reads back: id, path and name are derived on the way out and are not
 * restored.
 */
#include "valuevariants.h"

#include "core/optionfields.h"

#include <QFileInfo>

// path and name both come from f.path(); name is only its last component, taken through QFileInfo.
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
        // A local URL becomes a file path for display and any other URL keeps its text form, while
        // outputUrls keeps every URL as it is, in the same order as outputs.
        paths << (u.isLocalFile() ? u.toLocalFile() : u.toString());
        urls << u;
    }
    // An absent text becomes an invalid QVariant, which the views see as null.
    return QVariantMap{
        {"outputs", paths},     {"outputUrls", urls},         {"text", r.text ? QVariant(*r.text) : QVariant()},
        {"summary", r.summary}, {"bytesSaved", r.bytesSaved}, {"secondsSaved", r.secondsSaved},
    };
}

QVariantMap optionsToVariant(const ToolOptions &o) {
    return OptionFields::toVariant(o);
}

bool applyOption(ToolOptions &o, const QString &name, const QVariant &value) {
    return OptionFields::apply(o, name, value);
}

DroppedFile variantToFile(const QVariantMap &m) {
    // The id is not read from the map, so the file keeps the id a default DroppedFile has.
    DroppedFile f;
    f.url = m.value(QStringLiteral("url")).toUrl();
    f.ext = m.value(QStringLiteral("ext")).toString();
    // A kind that is missing or not one of FileKind's raw values falls back to FileKind::other
    // instead of failing.
    f.kind = fromRawValue<FileKind>(m.value(QStringLiteral("kind")).toString()).value_or(FileKind::other);
    f.utType = m.value(QStringLiteral("utType")).toString();
    // A missing byteSize reads as 0.
    f.byteSize = m.value(QStringLiteral("byteSize")).toLongLong();
    return f;
}

ToolOptions variantToOptions(const QVariantMap &m) {
    return OptionFields::fromVariant(m);
}
