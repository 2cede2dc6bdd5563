/*
 * Turns a fixed, ordered list of popular tool ids into the matching catalog entries, keeping the
 * list's order and dropping any id the tool registry does not hold.
 */
#include "popular.h"

#include "core/toolregistry.h"

namespace Popular {

// Built once on first call and returned by reference, so every caller reads the same list.
const QStringList &ids() {
    static const QStringList list{
        QStringLiteral("video-compress"), QStringLiteral("image-convert"),     QStringLiteral("image-compress"),
        QStringLiteral("pdf-merge"),      QStringLiteral("ocr-image"),         QStringLiteral("audio-extract"),
        QStringLiteral("create-gif"),     QStringLiteral("remove-background"), QStringLiteral("json-formatter"),
        QStringLiteral("qr-generator"),   QStringLiteral("hash-generator"),    QStringLiteral("color-extractor")};
    return list;
}

QList<ToolDefinition> tools() {
    QList<ToolDefinition> out;
    for (const QString &id : ids()) {
        const auto it = ToolRegistry::byID().constFind(id);
        if (it != ToolRegistry::byID().constEnd())
            out << *it;
    }
    return out;
}

} // namespace Popular
