#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "core/tooldefinition.h"

namespace TestSupport {

// Output of one run of the tobrix executable.
struct Process {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built tobrix binary with `args`, feeding `input` on standard input.
Process runTobrix(const QStringList &args, const QByteArray &input = {}, int timeoutMs = 120000);

// The ids of `tools`, in order.
QStringList ids(const QList<ToolDefinition> &tools);

// The whole content of `path`, or "<missing>" when it cannot be read.
QByteArray readAll(const QString &path);

// Writes `bytes` to `path`, creating parent folders; returns the path.
QString writeFile(const QString &path, const QByteArray &bytes);

// Points HOME, XDG_* and the Qt test mode at a private temporary folder for this process, so a
// test never reads or writes the real user's settings, Desktop or data. Call once in initTestCase.
void isolateUserFolders(QTemporaryDir &home);

} // namespace TestSupport
