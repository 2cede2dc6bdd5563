#include "archives.h"

#include "core/dest.h"
#include "core/formats.h"
#include "core/logging.h"
#include "core/tobrixerror.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace UtilityTools {

namespace {

QString nameOf(const QString &path) {
    return QFileInfo(path).fileName();
}

[[noreturn]] void throwReadError(const QString &path, int err) {
    throw FileSystemError(QStringLiteral("Lecture impossible de « %1 » : %2")
                              .arg(nameOf(path), FileSystemError::reason(err ? err : EIO)));
}

// --- Archives ---------------------------------------------------------------------------------

struct ReadFree {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<archive, ReadFree>;
using Writer = std::unique_ptr<archive, WriteFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

const QString kUnsupported = QStringLiteral("Extraction échouée (format non supporté ?).");
const QString kCorrupt = QStringLiteral("Extraction échouée : archive corrompue ou tronquée.");

// libarchive's code for "not a format it knows" (its ARCHIVE_ERRNO_FILE_FORMAT on Linux).
constexpr int kFileFormatErrno = EILSEQ;

QString display(const QByteArray &name) {
    return QString::fromUtf8(name);
}

// Errors libarchive reports with a system error number that belongs to the file system.
bool isFileSystemErrno(int err) {
    switch (err) {
    case ENOENT:
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTDIR:
    case ENOSPC:
    case EROFS:
    case ENAMETOOLONG:
    case EDQUOT:
    case EMFILE:
    case ENFILE:
        return true;
    default:
        return false;
    }
}

// Only formats and filters that work in process: no external decompressor is ever started, and
// formats such as mtree, whose entries can point at arbitrary files on disk, stay off.
Reader openArchive(const QString &path) {
    Reader a(archive_read_new());
    for (auto enable :
         {archive_read_support_filter_gzip, archive_read_support_filter_bzip2, archive_read_support_filter_xz,
          archive_read_support_filter_lzma, archive_read_support_filter_zstd, archive_read_support_filter_lz4,
          archive_read_support_filter_compress})
        enable(a.get());
    for (auto enable :
         {archive_read_support_format_tar, archive_read_support_format_zip, archive_read_support_format_7zip,
          archive_read_support_format_rar, archive_read_support_format_rar5, archive_read_support_format_cpio,
          archive_read_support_format_iso9660, archive_read_support_format_raw})
        enable(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK) {
        const int err = archive_errno(a.get());
        if (isFileSystemErrno(err))
            throwReadError(path, err);
        throw ToolError::failed(err == kFileFormatErrno ? kUnsupported : kCorrupt);
    }
    return a;
}

// Reads the next header; nothing at the end. Failures become the French messages.
archive_entry *nextHeader(archive *a, const QString &path, bool first) {
    archive_entry *entry = nullptr;
    const int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF)
        return nullptr;
    if (rc < ARCHIVE_WARN) {
        const int err = archive_errno(a);
        if (isFileSystemErrno(err))
            throwReadError(path, err);
        throw ToolError::failed(first && err == kFileFormatErrno ? kUnsupported : kCorrupt);
    }
    // The raw reader accepts any bytes: it only counts as an archive behind a compression filter.
    if (first && archive_format(a) == ARCHIVE_FORMAT_RAW && archive_filter_count(a) <= 1)
        throw ToolError::failed(kUnsupported);
    return entry;
}

// An entry name made relative and free of "." and empty components; nothing when the name
// would leave the destination (absolute, or any ".." component).
std::optional<QByteArray> safeRelative(const char *raw) {
    if (!raw)
        throw ToolError::failed(QStringLiteral("Extraction échouée : un nom de l'archive est illisible."));
    if (!*raw)
        return std::nullopt;
    const QByteArray name(raw);
    if (name.startsWith('/'))
        return std::nullopt;
    QByteArrayList parts;
    for (const QByteArray &part : name.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        parts << part;
    }
    return parts.join('/');
}

[[noreturn]] void refuseOutside(const char *raw) {
    throw ToolError::failed(QStringLiteral("Extraction refusée : « %1 » sortirait du dossier de destination.")
                                .arg(display(raw ? QByteArray(raw) : QByteArray())));
}

[[noreturn]] void refuseSymlinkPath(const QByteArray &name) {
    throw ToolError::failed(
        QStringLiteral("Extraction refusée : « %1 » passerait par un lien symbolique.").arg(display(name)));
}

[[noreturn]] void refuseBytes(const ExtractLimits &limits) {
    throw ToolError::failed(
        QStringLiteral("Extraction arrêtée : l'archive se décompresserait en plus de %1 (bombe de décompression ?).")
            .arg(Formats::bytes(limits.maxBytes)));
}

[[noreturn]] void refuseEntries(const ExtractLimits &limits) {
    throw ToolError::failed(
        QStringLiteral("Extraction arrêtée : l'archive contient plus de %1 éléments (bombe de décompression ?).")
            .arg(QLocale(QLocale::French).toString(limits.maxEntries)));
}

bool isEncrypted(archive_entry *entry) {
    return archive_entry_is_encrypted(entry) > 0;
}

// The kinds of entries an extraction writes; devices, FIFOs and sockets are left out.
bool isWritableKind(archive_entry *entry) {
    const mode_t type = archive_entry_filetype(entry);
    return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK || archive_entry_hardlink(entry);
}

// The file a bare compressed stream (.gz, .bz2…) becomes: the archive's name less its extension.
QByteArray rawEntryName(const QString &archivePath) {
    const QString name = nameOf(archivePath);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name + QStringLiteral(".data");
    return QFile::encodeName(stem);
}

// True for the one entry of a bare compressed file (.gz, .bz2…), which is given the type of a
// regular file: the raw reader leaves the type unset.
bool isBareStream(archive *a, archive_entry *entry) {
    if (archive_format(a) != ARCHIVE_FORMAT_RAW)
        return false;
    archive_entry_set_filetype(entry, AE_IFREG);
    return true;
}

// Removes a folder this run created, by raw names: names that are not valid UTF-8 must go too.
void removeTree(const QString &path) {
    ::nftw(
        QFile::encodeName(path).constData(),
        [](const char *item, const struct stat *, int type, FTW *) {
            type == FTW_DP ? ::rmdir(item) : ::unlink(item);
            return 0;
        },
        64, FTW_DEPTH | FTW_PHYS);
}

// The proper prefixes of a relative path: "a/b/c" gives "a" and "a/b".
QByteArrayList parentsOf(const QByteArray &rel) {
    QByteArrayList out;
    for (qsizetype i = rel.indexOf('/'); i >= 0; i = rel.indexOf('/', i + 1))
        out << rel.left(i);
    return out;
}

// Reads an entry's data without writing it and returns its size. The count stops at the bomb
// bound as it grows: a single compressed stream can expand to far more than a disk holds, and
// reading all of it would take minutes.
qint64 drainData(archive *a, const QString &path, qint64 budget, const ExtractLimits &limits,
                 const RunContext &context) {
    qint64 total = 0;
    const void *buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        context.checkCancelled();
        const int rc = archive_read_data_block(a, &buffer, &size, &offset);
        if (rc == ARCHIVE_EOF)
            return total;
        if (rc < ARCHIVE_WARN) {
            const int err = archive_errno(a);
            if (isFileSystemErrno(err))
                throwReadError(path, err);
            throw ToolError::failed(kCorrupt);
        }
        total += qint64(size);
        if (total > budget)
            refuseBytes(limits);
    }
}

// A first pass over the headers, before anything is written: it refuses hostile names, entries
// that would go through a symlink of the archive, encrypted entries and bombs. Declared sizes
// are trusted here; the extraction pass counts real bytes again. Returns the number of entries
// the extraction would write.
qint64 inspectArchive(const QString &path, const ExtractLimits &limits, const RunContext &context) {
    Reader a = openArchive(path);
    QSet<QByteArray> symlinks;
    qint64 entries = 0, bytes = 0, written = 0;
    for (bool first = true;; first = false) {
        context.checkCancelled();
        archive_entry *entry = nextHeader(a.get(), path, first);
        if (!entry)
            break;
        if (++entries > limits.maxEntries)
            refuseEntries(limits);
        if (isEncrypted(entry))
            throw ToolError::failed(QStringLiteral("Extraction échouée : archive protégée par un mot de passe."));
        const bool raw = isBareStream(a.get(), entry);
        if (!raw) {
            const auto rel = safeRelative(archive_entry_pathname(entry));
            if (!rel)
                refuseOutside(archive_entry_pathname(entry));
            if (rel->isEmpty())
                continue;
            if (const char *link = archive_entry_hardlink(entry); link && !safeRelative(link))
                refuseOutside(link);
            for (const QByteArray &parent : parentsOf(*rel))
                if (symlinks.contains(parent))
                    refuseSymlinkPath(*rel);
            if (archive_entry_filetype(entry) == AE_IFLNK && !archive_entry_hardlink(entry))
                symlinks.insert(*rel);
            else
                symlinks.remove(*rel);
        }
        if (isWritableKind(entry))
            ++written;
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        if (archive_entry_size_is_set(entry) && !raw)
            bytes += std::max<qint64>(0, archive_entry_size(entry));
        else
            bytes += drainData(a.get(), path, limits.maxBytes - bytes, limits, context);
        if (bytes > limits.maxBytes)
            refuseBytes(limits);
    }
    return written;
}

// True when some folder between `dest` and the entry is a symlink on disk.
bool passesThroughSymlink(const QByteArray &dest, const QByteArray &rel) {
    for (const QByteArray &parent : parentsOf(rel)) {
        struct stat st;
        if (::lstat(QByteArray(dest + '/' + parent).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return true;
    }
    return false;
}

[[noreturn]] void throwWriteError(archive *w, const QByteArray &rel) {
    const int err = archive_errno(w);
    if (isFileSystemErrno(err))
        throw FileSystemError(
            QStringLiteral("Écriture impossible de « %1 » : %2").arg(display(rel), FileSystemError::reason(err)));
    // The secure-symlink check of the writer is the last line of defence behind our own.
    refuseSymlinkPath(rel);
}

void extractInto(const QString &path, const QString &destPath, const ExtractLimits &limits, const RunContext &context) {
    Reader a = openArchive(path);
    Writer w(archive_write_disk_new());
    archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const QByteArray dest = QFile::encodeName(destPath);
    const qint64 archiveSize = std::max<qint64>(1, QFileInfo(path).size());
    qint64 entries = 0, bytes = 0;
    for (bool first = true;; first = false) {
        context.checkCancelled();
        archive_entry *entry = nextHeader(a.get(), path, first);
        if (!entry)
            break;
        if (++entries > limits.maxEntries)
            refuseEntries(limits);
        const bool raw = isBareStream(a.get(), entry);
        const auto rel =
            raw ? std::optional<QByteArray>(rawEntryName(path)) : safeRelative(archive_entry_pathname(entry));
        if (!rel)
            refuseOutside(archive_entry_pathname(entry));
        if (rel->isEmpty() || !isWritableKind(entry))
            continue;
        if (passesThroughSymlink(dest, *rel))
            refuseSymlinkPath(*rel);
        archive_entry_copy_pathname(entry, QByteArray(dest + '/' + *rel).constData());
        if (const char *link = archive_entry_hardlink(entry)) {
            const auto target = safeRelative(link);
            if (!target)
                refuseOutside(link);
            if (passesThroughSymlink(dest, *target + "/x"))
                refuseSymlinkPath(*target);
            archive_entry_copy_hardlink(entry, QByteArray(dest + '/' + *target).constData());
        }
        if (raw)
            archive_entry_set_perm(entry, 0644);
        if (archive_write_header(w.get(), entry) < ARCHIVE_WARN)
            throwWriteError(w.get(), *rel);
        const void *buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            context.checkCancelled();
            const int rc = archive_read_data_block(a.get(), &buffer, &size, &offset);
            if (rc == ARCHIVE_EOF)
                break;
            if (rc < ARCHIVE_WARN)
                throw ToolError::failed(kCorrupt);
            bytes += qint64(size);
            if (bytes > limits.maxBytes)
                refuseBytes(limits);
            if (archive_write_data_block(w.get(), buffer, size, offset) < ARCHIVE_WARN)
                throwWriteError(w.get(), *rel);
        }
        if (archive_write_finish_entry(w.get()) < ARCHIVE_WARN)
            throwWriteError(w.get(), *rel);
        context.report(std::min(1.0, double(archive_filter_bytes(a.get(), -1)) / double(archiveSize)));
    }
    if (archive_write_close(w.get()) < ARCHIVE_WARN)
        throwWriteError(w.get(), QFile::encodeName(nameOf(destPath)));
}

// --- ZIP creation -----------------------------------------------------------------------------

// ZIP marks non-ASCII names as UTF-8, so a name that is not valid UTF-8 would make the archive
// unreadable everywhere: such components are read as Latin-1, the usual legacy encoding.
QByteArray zipName(const QByteArray &name) {
    QByteArrayList parts = name.split('/');
    for (QByteArray &part : parts) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        [[maybe_unused]] const QString text = decoder(part);
        if (decoder.hasError())
            part = QString::fromLatin1(part).toUtf8();
    }
    return parts.join('/');
}

// Adds `source` (a file, or a folder and everything under it, symlinks kept as links) with entry
// names relative to `base`, skipping the archive being written.
void addToZip(archive *zip, const QString &source, const QByteArray &base, const struct stat &self,
              const RunContext &context) {
    Reader disk(archive_read_disk_new());
    archive_read_disk_set_symlink_physical(disk.get());
    // A ZIP keeps none of extended attributes, ACLs, file flags or holes: not looking for them saves
    // several system calls per file.
    archive_read_disk_set_behavior(disk.get(), ARCHIVE_READDISK_NO_XATTR | ARCHIVE_READDISK_NO_ACL |
                                                   ARCHIVE_READDISK_NO_FFLAGS | ARCHIVE_READDISK_NO_SPARSE);
    if (archive_read_disk_open(disk.get(), QFile::encodeName(source).constData()) != ARCHIVE_OK)
        throwReadError(source, archive_errno(disk.get()));
    const QByteArray prefix = base.endsWith('/') ? base : base + '/';
    std::vector<char> buffer(1 << 20);
    Entry entry(archive_entry_new());
    for (;;) {
        context.checkCancelled();
        archive_entry_clear(entry.get());
        const int rc = archive_read_next_header2(disk.get(), entry.get());
        if (rc == ARCHIVE_EOF)
            break;
        const QString current = QFile::decodeName(archive_entry_pathname(entry.get()));
        if (rc < ARCHIVE_WARN)
            throwReadError(current.isEmpty() ? source : current, archive_errno(disk.get()));
        if (archive_read_disk_can_descend(disk.get()))
            archive_read_disk_descend(disk.get());
        const mode_t type = archive_entry_filetype(entry.get());
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            continue;
        if (archive_entry_dev(entry.get()) == dev_t(self.st_dev) &&
            archive_entry_ino64(entry.get()) == qint64(self.st_ino))
            continue;
        const QByteArray full(archive_entry_pathname(entry.get()));
        if (!full.startsWith(prefix))
            continue;
        archive_entry_copy_pathname(entry.get(), zipName(full.mid(prefix.size())).constData());
        if (archive_write_header(zip, entry.get()) < ARCHIVE_WARN)
            throw ToolError::failed(QStringLiteral("Compression échouée."));
        if (type != AE_IFREG)
            continue;
        for (;;) {
            context.checkCancelled();
            const la_ssize_t n = archive_read_data(disk.get(), buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0)
                throwReadError(current, archive_errno(disk.get()));
            if (archive_write_data(zip, buffer.data(), size_t(n)) < 0) {
                const int err = archive_errno(zip);
                throw FileSystemError(QStringLiteral("Écriture impossible de l'archive : %1")
                                          .arg(FileSystemError::reason(err ? err : EIO)));
            }
        }
    }
}

} // namespace

ExtractLimits ExtractLimits::forArchive(qint64 archiveSize) {
    constexpr qint64 kGiB = qint64(1) << 30;
    // Honest archives rarely expand more than a few tens of times; bombs expand thousands of times.
    return ExtractLimits{std::max(kGiB, archiveSize * 100), 500'000};
}

ToolResult createZip(const QList<DroppedFile> &files, const RunContext &context) {
    if (files.isEmpty())
        throw ToolError::noInput();
    const QString first = files.first().path();
    // Each input goes in under its own name, read from its own folder: inputs may come from
    // several folders.
    QStringList sources;
    for (const DroppedFile &f : files)
        sources << QFileInfo(f.path()).absoluteFilePath();
    for (const QString &source : sources)
        if (!Dest::taken(source))
            throwReadError(source, ENOENT);

    const QString out = Dest::make(first, QStringLiteral("zip"));
    Fd fd{::open(QFile::encodeName(out).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
    if (fd.fd < 0)
        throw FileSystemError(
            QStringLiteral("Impossible de créer « %1 » : %2").arg(nameOf(out), FileSystemError::reason(errno)));
    context.adopt(out);
    struct stat self {};
    ::fstat(fd.fd, &self);
    try {
        Writer zip(archive_write_new());
        archive_write_set_format_zip(zip.get());
        if (archive_write_open_fd(zip.get(), fd.fd) != ARCHIVE_OK)
            throw ToolError::failed(QStringLiteral("Compression échouée."));
        for (const QString &source : sources)
            addToZip(zip.get(), source, QFile::encodeName(QFileInfo(source).absolutePath()), self, context);
        if (archive_write_close(zip.get()) != ARCHIVE_OK)
            throw ToolError::failed(QStringLiteral("Compression échouée."));
    } catch (...) {
        // The half-written archive is ours and useless; nothing else is touched.
        qCDebug(lcArchive) << "ZIP creation stopped, removing" << out;
        ::unlink(QFile::encodeName(out).constData());
        throw;
    }
    ToolResult r =
        ToolResult::ofFiles({out}, QStringLiteral("Archive ZIP créée (%1 élément(s)).").arg(files.size()), 30);
    return r;
}

ToolResult extractArchive(const QList<DroppedFile> &files, const RunContext &context) {
    if (files.isEmpty())
        throw ToolError::noInput();
    return extractArchive(files, ExtractLimits::forArchive(QFileInfo(files.first().path()).size()), context);
}

ToolResult extractArchive(const QList<DroppedFile> &files, const ExtractLimits &limits, const RunContext &context) {
    if (files.isEmpty())
        throw ToolError::noInput();
    const QString path = files.first().path();
    const QFileInfo info(path);
    if (info.isDir())
        throw ToolError::badInput(QStringLiteral("« %1 » est un dossier, pas une archive.").arg(info.fileName()));
    if (info.exists() && info.size() == 0)
        throw ToolError::failed(kUnsupported);
    // A stream of zeros reads as an empty tar archive: nothing to extract is a failure, not an
    // empty folder reported as a success.
    if (inspectArchive(path, limits, context) == 0)
        throw ToolError::failed(QStringLiteral("Extraction échouée : l'archive ne contient aucun élément."));
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString dest = Dest::folder(path, dot > 0 ? name.left(dot) : name);
    context.adopt(dest);
    try {
        extractInto(path, dest, limits, context);
    } catch (const TobrixError &e) {
        // The folder was made by this run: a refused, broken or cancelled extraction leaves
        // nothing behind.
        qCDebug(lcArchive) << "extraction stopped:" << e.description();
        removeTree(dest);
        throw;
    } catch (...) {
        removeTree(dest);
        throw;
    }
    return ToolResult::ofFiles({dest}, QStringLiteral("Archive décompressée."), 30);
}

} // namespace UtilityTools
