/*
 * Builds the French message for each tool error kind, and fills ToolResult values through small
 * factory helpers.
 */
#include "toolengine.h"

QString ToolError::description() const {
    switch (m_kind) {
    case Kind::notImplemented:
        // notImplemented("PDF Sign") reads « PDF Sign » arrive bientôt.
        return QStringLiteral("« ") + m_payload + QStringLiteral(" » arrive bientôt.");
    case Kind::badInput:
    case Kind::failed:
        return m_payload;
    case Kind::noInput:
        return QStringLiteral("Aucun fichier à traiter.");
    case Kind::cancelled:
        return QStringLiteral("Traitement annulé.");
    }
    // Reached only for a value outside the declared kinds, since the switch covers every one.
    return m_payload;
}

// Leaves outputs empty and bytesSaved at zero.
ToolResult ToolResult::ofText(const std::optional<QString> &text, const QString &summary, double seconds) {
    ToolResult r;
    r.text = text;
    r.summary = summary;
    r.secondsSaved = seconds;
    return r;
}

ToolResult ToolResult::ofUrls(const QList<QUrl> &outputs, const QString &summary, double seconds, qint64 bytesSaved) {
    ToolResult r;
    r.outputs = outputs;
    r.summary = summary;
    r.secondsSaved = seconds;
    r.bytesSaved = bytesSaved;
    return r;
}

ToolResult ToolResult::ofFiles(const QStringList &paths, const QString &summary, double seconds, qint64 bytesSaved) {
    QList<QUrl> urls;
    urls.reserve(paths.size());
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return ofUrls(urls, summary, seconds, bytesSaved);
}
