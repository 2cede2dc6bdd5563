#pragma once

#include "digest.h"
#include "runcontext.h"

// Digests of a run: the same results as Digest::file and Digest::fileAt, with the run's
// cancellation checked between blocks, so that a cancelled run stops within one block even on a
// file of several gigabytes.
namespace Digest {

QList<QString> file(const QString &path, const QList<Algorithm> &algorithms, const RunContext &context);
QList<QString> fileAt(const QByteArray &localPath, const QList<Algorithm> &algorithms, const RunContext &context);

} // namespace Digest
