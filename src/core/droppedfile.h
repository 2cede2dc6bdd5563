#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// `folder`: a dropped folder, which only the folder tools take.
enum class FileKind { video, audio, image, pdf, document, archive, text, code, other, folder };

QString rawValue(FileKind k);
template <typename E> std::optional<E> fromRawValue(const QString &raw);
template <> std::optional<FileKind> fromRawValue<FileKind>(const QString &raw);
inline size_t qHash(FileKind k, size_t seed = 0) {
    return ::qHash(rawValue(k), seed);
}

// One input file as the rest of the application sees it. Made only by FileInspector::inspect.
struct DroppedFile {
    QUuid id;
    QUrl url;
    FileKind kind = FileKind::other;
    QString ext; // lower-cased, without the dot; empty when none and for a folder
    QString utType = QStringLiteral("public.data");
    qint64 byteSize = 0;

    QString path() const { return url.toLocalFile(); }
    bool operator==(const DroppedFile &) const = default;
};

size_t qHash(const DroppedFile &f, size_t seed = 0);
