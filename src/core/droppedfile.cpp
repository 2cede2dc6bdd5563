/*
 * Maps FileKind to and from its lower-case text name, and hashes DroppedFile over every member
 * that the defaulted operator== compares, so equal files hash alike.
 */
#include "droppedfile.h"

#include <array>

namespace {
// Indexed by the enum value, so this order must match FileKind's declaration, from video first to
// folder tenth.
constexpr std::array<const char *, 10> kKinds{"video",   "audio", "image", "pdf",   "document",
                                              "archive", "text",  "code",  "other", "folder"};
}

QString rawValue(FileKind k) {
    return QString::fromLatin1(kKinds[static_cast<size_t>(k)]);
}

// The comparison is case-sensitive, so any other text, such as "Video", gives nullopt.
template <> std::optional<FileKind> fromRawValue<FileKind>(const QString &raw) {
    for (size_t i = 0; i < kKinds.size(); ++i)
        if (raw == QLatin1String(kKinds[i]))
            return static_cast<FileKind>(i);
    return std::nullopt;
}

size_t qHash(const DroppedFile &f, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, f.id);
    seed = combine(seed, f.url);
    seed = combine(seed, f.kind);
    seed = combine(seed, f.ext);
    seed = combine(seed, f.utType);
    seed = combine(seed, f.byteSize);
    return seed;
}
