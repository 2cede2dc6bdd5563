#include "changejournal.h"

#include "digest.h"
#include "runcontext.h"
#include "toolengine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 nanoseconds(const struct timespec &t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A folder: the total size and newest time of what it holds, and a digest of its listing, so that
// a file added, removed, renamed or edited inside shows.
Fingerprint folderPrint(const QString &path, const struct stat &self) {
    Fingerprint f;
    f.isDir = true;
    f.mode = int(self.st_mode & 07777);
    f.size = 0;
    f.mtimeNs = 0;
    QStringList lines;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const qsizetype prefix = path.size() + 1;
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(entry).constData(), &st) != 0)
            continue;
        const qint64 size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
        const qint64 time = nanoseconds(st.st_mtim);
        f.size += size;
        if (!S_ISDIR(st.st_mode))
            f.mtimeNs = std::max(f.mtimeNs, time);
        lines << entry.mid(prefix) + u'\t' + QString::number(size) + u'\t' +
                     (S_ISDIR(st.st_mode) ? QString() : QString::number(time));
    }
    lines.sort();
    f.hash = QCryptographicHash::hash(lines.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex();
    return f;
}

// The trash folders of this user that may hold a file of `original`: the home trash, then the
// trash at the top of the volume holding it.
struct TrashFolder {
    QString path;
    QString topdir; // where relative paths of its trash-info files start; empty for the home trash
};

QList<TrashFolder> trashFolders(const QString &original) {
    QList<TrashFolder> folders{
        {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash"), {}}};
    struct stat st {};
    if (::stat(QFile::encodeName(QFileInfo(original).absolutePath()).constData(), &st) == 0) {
        // Up to the mount point: the last folder on the same device.
        QString dir = QFileInfo(original).absolutePath();
        for (;;) {
            const QString parent = QFileInfo(dir).absolutePath();
            struct stat up {};
            if (parent == dir || ::stat(QFile::encodeName(parent).constData(), &up) != 0 || up.st_dev != st.st_dev)
                break;
            dir = parent;
        }
        const QString uid = QString::number(::getuid());
        folders << TrashFolder{dir + QStringLiteral("/.Trash/") + uid, dir}
                << TrashFolder{dir + QStringLiteral("/.Trash-") + uid, dir};
    }
    return folders;
}

// The trash-info file Qt wrote names the original path as it is, where the trash's format wants
// it escaped as in a URL ("%20" for a space, "%23" for a "#"): file managers then restore to the
// wrong place, or refuse. Written again, escaped, when it is the path as it is.
void escapeTrashInfoPath(const QString &inTrash, const QString &original) {
    const QString infoPath = Changes::trashInfoOf(inTrash);
    QFile info(infoPath);
    if (!info.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> lines = info.readAll().split('\n');
    info.close();
    bool changed = false;
    for (QByteArray &line : lines) {
        if (!line.startsWith("Path="))
            continue;
        const QString value = QString::fromUtf8(line.mid(5));
        const bool asItIs = value == original || (!value.startsWith(u'/') && original.endsWith(u'/' + value));
        const QByteArray escaped = QUrl::toPercentEncoding(value, "/");
        if (asItIs && escaped != value.toUtf8()) {
            line = "Path=" + escaped;
            changed = true;
        }
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (!changed)
        return;
    // Through a new file renamed over the old one, so that a reader never sees half of it.
    const QString temporary = infoPath + QStringLiteral(".tobrix-new");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(lines.join('\n') + '\n') < 0 ||
        !out.flush()) {
        out.remove();
        return;
    }
    out.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(infoPath).constData()) != 0)
        QFile::remove(temporary);
}

} // namespace

std::optional<Fingerprint> Fingerprint::of(const QString &path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(local.constData(), &st) != 0)
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return folderPrint(path, st);
    Fingerprint f;
    f.size = qint64(st.st_size);
    f.mtimeNs = nanoseconds(st.st_mtim);
    f.mode = int(st.st_mode & 07777);
    if (S_ISREG(st.st_mode) && f.size <= kMaxHashed) {
        try {
            f.hash = Digest::fileAt(local, {Digest::Algorithm::sha256}).value(0).toLatin1();
        } catch (...) {
            // Unreadable: size and time still tell a change.
        }
    } else if (S_ISLNK(st.st_mode)) {
        f.hash = QCryptographicHash::hash(QFile::symLinkTarget(path).toUtf8(), QCryptographicHash::Sha256).toHex();
    }
    return f;
}

QString FileChange::kindName(Kind kind) {
    switch (kind) {
    case Kind::created:
        return QStringLiteral("created");
    case Kind::moved:
        return QStringLiteral("moved");
    case Kind::removed:
        return QStringLiteral("removed");
    case Kind::replaced:
        return QStringLiteral("replaced");
    }
    return {};
}

std::optional<FileChange::Kind> FileChange::kindNamed(const QString &name) {
    for (Kind k : {Kind::created, Kind::moved, Kind::removed, Kind::replaced})
        if (kindName(k) == name)
            return k;
    return std::nullopt;
}

ChangeJournal::~ChangeJournal() = default;

namespace Changes {

void record(const RunContext &context, QList<FileChange> &changes) {
    ChangeJournal *journal = context.journal();
    if (!journal || changes.isEmpty())
        return;
    if (!journal->record(changes))
        throw ToolError::failed(QStringLiteral("Journal des changements indisponible (%1) : rien n'a été modifié.")
                                    .arg(journal->problem()));
}

FileChange moved(const QString &from, const QString &to) {
    FileChange c{.kind = FileChange::Kind::moved, .path = from, .target = to};
    if (const auto print = Fingerprint::of(from))
        c.before = *print;
    return c;
}

FileChange created(const QString &path) {
    return {.kind = FileChange::Kind::created, .path = path};
}

void recordCreated(const RunContext &context, const QString &path) {
    QList<FileChange> one{created(path)};
    record(context, one);
}

QString moveToTrash(const QString &path) {
    // The trash lives in the data folder, which a fresh account may not have yet: without it the
    // file would go to a trash at the top of its volume instead.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return {};
    if (inTrash.isEmpty())
        return QStringLiteral("?");
    escapeTrashInfoPath(inTrash, QFileInfo(path).absoluteFilePath());
    return inTrash;
}

QString trash(const RunContext &context, const QString &path, FileChange::Kind kind) {
    FileChange change{.kind = kind, .path = path};
    if (context.journal()) {
        if (const auto print = Fingerprint::of(path))
            change.before = *print;
    }
    QList<FileChange> one{change};
    record(context, one);
    const QString inTrash = moveToTrash(path);
    if (!inTrash.isEmpty() && context.journal())
        context.journal()->trashed(one.first().id, inTrash);
    return inTrash;
}

bool moveWithoutReplacing(const QString &from, const QString &to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

QString trashInfoOf(const QString &inTrash) {
    const QFileInfo info(inTrash);
    return QFileInfo(info.absolutePath()).absolutePath() + QStringLiteral("/info/") + info.fileName() +
           QStringLiteral(".trashinfo");
}

bool restoreFromTrash(const QString &inTrash, const QString &to) {
    QDir().mkpath(QFileInfo(to).absolutePath());
    if (!moveWithoutReplacing(inTrash, to))
        return false;
    QFile::remove(trashInfoOf(inTrash));
    return true;
}

QString findInTrash(const QString &original) {
    const QString absolute = QFileInfo(original).absoluteFilePath();
    QString best;
    QString bestDate;
    for (const auto &[folder, topdir] : trashFolders(original)) {
        QDir info(folder + QStringLiteral("/info"));
        const QStringList names = info.entryList({QStringLiteral("*.trashinfo")}, QDir::Files);
        for (const QString &name : names) {
            QFile file(info.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QString path;
            QString date;
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("Path="))
                    path = QUrl::fromPercentEncoding(line.mid(5).trimmed());
                else if (line.startsWith("DeletionDate="))
                    date = QString::fromLatin1(line.mid(13).trimmed());
            }
            if (!path.startsWith(u'/') && !topdir.isEmpty())
                path = topdir + u'/' + path;
            if (path != absolute || date < bestDate)
                continue;
            const QString inTrash = folder + QStringLiteral("/files/") + name.chopped(10);
            if (!QFileInfo::exists(inTrash) && !QFileInfo(inTrash).isSymLink())
                continue;
            best = inTrash;
            bestDate = date;
        }
    }
    return best;
}

} // namespace Changes
