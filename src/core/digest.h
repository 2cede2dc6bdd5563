#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "runcontext.h"

// File digests through OpenSSL's EVP interface, read in fixed blocks so memory stays flat
// whatever the file size. Several algorithms are computed in one pass over the file.
namespace Digest {

enum class Algorithm { md5, sha1, sha256, sha512 };

// Lower-case hexadecimal digests of the file at `path`, one per requested algorithm, in order.
// Throws FileSystemError (French text) when the file cannot be opened or read, and
// ToolError::cancelled between two blocks once `context` is cancelled.
QList<QString> file(const QString &path, const QList<Algorithm> &algorithms, const RunContext &context = {});

// SHA-256 of a file as 64 lower-case hexadecimal digits.
QString sha256(const QString &path);

// Same as file(), for a path in the file system's own bytes: names that are not valid UTF-8 do
// not survive a trip through QString, and folder walks must still open them.
QList<QString> fileAt(const QByteArray &localPath, const QList<Algorithm> &algorithms, const RunContext &context = {});

// Lower-case hexadecimal digest of bytes in memory.
QString bytes(const QByteArray &data, Algorithm algorithm);

} // namespace Digest
