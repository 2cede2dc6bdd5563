#pragma once

#include "droppedfile.h"

#include <optional>

// Builds every DroppedFile and answers the type questions the kind rules ask.
// Types come from an embedded extension table, so the answers do not depend on the
// desktop's MIME database.
namespace FileInspector {

DroppedFile inspect(const QUrl &url);
DroppedFile inspect(const QString &path);

FileKind kind(const QString &ext, const std::optional<QString> &type);
FileKind byExtension(const QString &ext);

// The uniform type identifier registered for a lower-cased extension, if any.
std::optional<QString> typeForExtension(const QString &ext);
// True when `type` is `target` or one of its ancestors is.
bool conformsTo(const QString &type, const QString &target);

} // namespace FileInspector
