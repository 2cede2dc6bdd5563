/*
 * Helpers shared by the tests: running the tobrix executable with input and a timeout, reading and
 * writing whole files, collecting tool ids, and pointing HOME and the XDG folders into a temporary
 * home.
 */
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifndef TOBRIX_BINARY
#define TOBRIX_BINARY "tobrix"
#endif

namespace TestSupport {

QStringList ids(const QList<ToolDefinition> &tools) {
    QStringList list;
    for (const ToolDefinition &t : tools)
        list << t.id;
    return list;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

Process runTobrix(const QStringList &args, const QByteArray &input, int timeoutMs) {
    QProcess p;
    p.setProgram(QStringLiteral(TOBRIX_BINARY));
    // When TOBRIX_TEST_BINARY is set and not empty, it replaces the program path compiled in
    // through TOBRIX_BINARY.
    const QByteArray binary = qgetenv("TOBRIX_TEST_BINARY");
    if (!binary.isEmpty())
        p.setProgram(QString::fromLocal8Bit(binary));
    p.setArguments(args);
    p.start();
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    // The write channel is closed even when there is no input, so a child that reads standard
    // input sees end of file instead of waiting.
    p.closeWriteChannel();
    Process result;
    // A program that fails to start also lands here. On a timeout, exitCode stays -1 and any
    // output is dropped.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        result.err = QStringLiteral("timed out");
        return result;
    }
    // A crash gives -1, the same exit code as a timeout.
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.out = QString::fromUtf8(p.readAllStandardOutput());
    result.err = QString::fromUtf8(p.readAllStandardError());
    return result;
}

QString writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

void isolateUserFolders(QTemporaryDir &home) {
    const QString root = home.path();
    for (const char *sub : {"config", "data", "cache", "runtime", "Desktop"})
        QDir().mkpath(root + u'/' + QLatin1String(sub));
    // Only the owner may read, write or enter the runtime folder.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("XDG_DESKTOP_DIR", (root + QStringLiteral("/Desktop")).toLocal8Bit());
}

} // namespace TestSupport
