#include "archives.h"

#include "core/changejournal.h"
#include "core/dest.h"
#include "core/formats.h"
#include "core/logging.h"
#include "core/tobrixerror.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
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
#include <utility>
#include <vector>

namespace Archives {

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

// --- Writing entries --------------------------------------------------------------------------
// Every entry is made relative to descriptors of folders inside the destination, opened one
// name at a time and never through a link: whatever links earlier entries made, no name can lead
// outside, and no entry costs a walk down the whole absolute path.

[[noreturn]] void throwWriteError(int err, const QByteArray &rel) {
    throw FileSystemError(QStringLiteral("Écriture impossible de « %1 » : %2")
                              .arg(display(rel), FileSystemError::reason(err ? err : EIO)));
}

// The destination folder and the chain of folders under it that the last entry went through:
// archives list their entries folder by folder, so most entries reuse the whole chain.
class DestTree {
public:
    explicit DestTree(const QString &destPath)
        : m_root(::open(QFile::encodeName(destPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        if (m_root < 0)
            throwWriteError(errno, QFile::encodeName(nameOf(destPath)));
    }
    ~DestTree() {
        forget();
        ::close(m_root);
    }
    DestTree(const DestTree &) = delete;
    DestTree &operator=(const DestTree &) = delete;

    // The folder that holds `rel`, missing folders made on the way; `leaf` points at the last
    // name of `rel`. A link on the way refuses the entry, a file on the way fails it.
    int parentOf(const QByteArray &rel, const char *&leaf) { return walk(rel, leaf, true); }
    // The same without making or replacing anything: -1 when the folder is not there as a folder.
    int existingParentOf(const QByteArray &rel, const char *&leaf) { return walk(rel, leaf, false); }

    // Drops the open folders, after something was removed: a folder of the chain may be gone.
    void forget() { closeFrom(0); }

    // Clears the name `leaf` in `parent` for a new entry. An existing folder stays for a folder
    // entry (true is returned); anything else is removed, as a later entry replaces an earlier one.
    bool makeRoom(int parent, const char *leaf, bool forFolder, const QByteArray &rel) {
        struct stat st;
        if (::fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (forFolder)
                return true;
            forget();
            if (::unlinkat(parent, leaf, AT_REMOVEDIR) != 0)
                throwWriteError(errno, rel);
        } else if (::unlinkat(parent, leaf, 0) != 0) {
            throwWriteError(errno, rel);
        }
        return false;
    }

private:
    struct Open {
        QByteArray name;
        int fd;
    };

    void closeFrom(size_t depth) {
        while (m_chain.size() > depth) {
            ::close(m_chain.back().fd);
            m_chain.pop_back();
        }
    }

    int walk(const QByteArray &rel, const char *&leaf, bool create) {
        size_t depth = 0;
        qsizetype start = 0;
        for (qsizetype slash; (slash = rel.indexOf('/', start)) >= 0; start = slash + 1, ++depth) {
            const QByteArrayView name(rel.constData() + start, slash - start);
            if (depth < m_chain.size() && m_chain[depth].name == name)
                continue;
            closeFrom(depth);
            const int parent = depth ? m_chain[depth - 1].fd : m_root;
            Open next{name.toByteArray(), -1};
            next.fd = create ? enter(parent, next.name, rel) : ::openat(parent, next.name.constData(), kFolderFlags);
            if (next.fd < 0)
                return -1;
            m_chain.push_back(std::move(next));
        }
        closeFrom(depth);
        leaf = rel.constData() + start;
        return depth ? m_chain[depth - 1].fd : m_root;
    }

    static int enter(int parent, const QByteArray &name, const QByteArray &rel) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int fd = ::openat(parent, name.constData(), kFolderFlags);
            if (fd >= 0)
                return fd;
            const int err = errno;
            if (err == ENOENT) {
                if (::mkdirat(parent, name.constData(), kImplicitFolderMode) != 0 && errno != EEXIST)
                    throwWriteError(errno, rel);
            } else if (err == ELOOP || err == ENOTDIR) {
                struct stat st;
                if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    refuseSymlinkPath(rel);
                throwWriteError(ENOTDIR, rel);
            } else {
                throwWriteError(err, rel);
            }
        }
        throwWriteError(EEXIST, rel);
    }

    static constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Folders the archive does not list: everyone may read them, the umask permitting.
    static constexpr mode_t kImplicitFolderMode = 0775;

    int m_root;
    std::vector<Open> m_chain;
};

// The dates an entry gives; nothing set leaves the system's own.
struct EntryTimes {
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    bool any = false;

    explicit EntryTimes(archive_entry *entry) {
        if (archive_entry_atime_is_set(entry))
            times[0] = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)}, any = true;
        if (archive_entry_mtime_is_set(entry))
            times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}, any = true;
    }
};

// A folder's permissions and dates are set once everything inside it is written: writing a
// file changes its folder's date, and a read-only folder would refuse its own content.
struct FolderFix {
    QByteArray rel;
    mode_t mode;
    EntryTimes times;
};

// The permissions an entry ends with: the umask applies, and the set-id and sticky bits are
// never restored.
mode_t fileMode(archive_entry *entry) {
    return archive_entry_perm(entry) & 0777;
}
// What a folder is made with until its content is written: open to its owner, closed to others'
// writes.
mode_t makingMode(archive_entry *entry) {
    return (fileMode(entry) | 0700) & 0775;
}

class Extraction {
public:
    Extraction(archive *a, const QString &path, const QString &destPath, const ExtractLimits &limits,
               const RunContext &context)
        : m_a(a), m_path(path), m_tree(destPath), m_limits(limits), m_context(context) {}

    // Writes one entry named `rel`, relative to the destination, with its data.
    void write(archive_entry *entry, const QByteArray &rel) {
        if (const char *link = archive_entry_hardlink(entry))
            return writeHardLink(entry, rel, link);
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            return writeFolder(entry, rel);
        case AE_IFLNK:
            return writeSymlink(entry, rel);
        default:
            return writeFile(entry, rel);
        }
    }

    // Sets the folders' permissions and dates, deepest first; folders an entry replaced since
    // are left alone.
    void finish() {
        std::sort(m_folders.begin(), m_folders.end(),
                  [](const FolderFix &x, const FolderFix &y) { return x.rel > y.rel; });
        for (const FolderFix &fix : m_folders) {
            const char *leaf = nullptr;
            const int parent = m_tree.existingParentOf(fix.rel, leaf);
            if (parent < 0)
                continue;
            const Fd fd{::openat(parent, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            if (fd.fd < 0)
                continue;
            if (fix.times.any)
                ::futimens(fd.fd, fix.times.times);
            ::fchmod(fd.fd, fix.mode & ~m_umask);
        }
        m_tree.forget();
    }

    // Counts a file's declared size against the bound before anything of it is written.
    void expect(archive_entry *entry) {
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > m_limits.maxBytes - m_bytes)
            refuseBytes(m_limits);
    }

private:
    void writeFolder(archive_entry *entry, const QByteArray &rel) {
        const char *leaf = nullptr;
        const int parent = m_tree.parentOf(rel, leaf);
        const EntryTimes times(entry);
        for (;;) {
            if (::mkdirat(parent, leaf, makingMode(entry)) == 0) {
                m_folders.push_back({rel, fileMode(entry), times});
                return;
            }
            if (errno != EEXIST)
                throwWriteError(errno, rel);
            if (m_tree.makeRoom(parent, leaf, true, rel)) {
                // A folder already made for earlier entries keeps its permissions; it takes the
                // entry's dates.
                if (times.any)
                    ::utimensat(parent, leaf, times.times, AT_SYMLINK_NOFOLLOW);
                return;
            }
        }
    }

    void writeSymlink(archive_entry *entry, const QByteArray &rel) {
        const char *target = archive_entry_symlink(entry);
        if (!target)
            throw ToolError::failed(kCorrupt);
        const char *leaf = nullptr;
        const int parent = m_tree.parentOf(rel, leaf);
        while (::symlinkat(target, parent, leaf) != 0) {
            if (errno != EEXIST)
                throwWriteError(errno, rel);
            m_tree.makeRoom(parent, leaf, false, rel);
        }
        if (const EntryTimes times(entry); times.any)
            ::utimensat(parent, leaf, times.times, AT_SYMLINK_NOFOLLOW);
    }

    void writeFile(archive_entry *entry, const QByteArray &rel) {
        const char *leaf = nullptr;
        const int parent = m_tree.parentOf(rel, leaf);
        Fd fd;
        while ((fd.fd = ::openat(parent, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode(entry))) <
               0) {
            if (errno != EEXIST)
                throwWriteError(errno, rel);
            m_tree.makeRoom(parent, leaf, false, rel);
        }
        writeData(fd.fd, entry, rel);
        const EntryTimes times(entry);
        if (times.any)
            ::futimens(fd.fd, times.times);
        if (::close(std::exchange(fd.fd, -1)) != 0)
            throwWriteError(errno, rel);
    }

    // A second name for a file the archive already wrote. Its target is reached like any entry,
    // and must not itself be a link.
    void writeHardLink(archive_entry *entry, const QByteArray &rel, const char *link) {
        const auto target = safeRelative(link);
        if (!target || target->isEmpty())
            refuseOutside(link);
        const char *targetLeaf = nullptr;
        const Fd from{::fcntl(m_tree.parentOf(*target, targetLeaf), F_DUPFD_CLOEXEC, 0)};
        if (from.fd < 0)
            throwWriteError(errno, rel);
        struct stat st;
        if (::fstatat(from.fd, targetLeaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            refuseSymlinkPath(*target);
        const char *leaf = nullptr;
        const int parent = m_tree.parentOf(rel, leaf);
        while (::linkat(from.fd, targetLeaf, parent, leaf, 0) != 0) {
            if (errno != EEXIST)
                throwWriteError(errno, rel);
            m_tree.makeRoom(parent, leaf, false, rel);
        }
        // Some formats (cpio) carry the data with the last name of a file.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            Fd fd{::openat(parent, leaf, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)};
            if (fd.fd < 0)
                throwWriteError(errno, rel);
            writeData(fd.fd, entry, rel);
        }
        // The file keeps the dates of its first name.
    }

    // Copies the entry's data into `fd`, holes included. The count of real bytes stops at the
    // bomb bound as it grows: a single compressed stream can expand to far more than a disk holds.
    void writeData(int fd, archive_entry *entry, const QByteArray &rel) {
        const void *buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        qint64 end = 0;
        for (;;) {
            m_context.checkCancelled();
            const int rc = archive_read_data_block(m_a, &buffer, &size, &offset);
            if (rc == ARCHIVE_EOF)
                break;
            if (rc < ARCHIVE_WARN) {
                const int err = archive_errno(m_a);
                if (isFileSystemErrno(err))
                    throwReadError(m_path, err);
                throw ToolError::failed(kCorrupt);
            }
            m_bytes += qint64(size);
            if (m_bytes > m_limits.maxBytes)
                refuseBytes(m_limits);
            for (size_t done = 0; done < size;) {
                const ssize_t n =
                    ::pwrite(fd, static_cast<const char *>(buffer) + done, size - done, off_t(offset) + off_t(done));
                if (n < 0 && errno != EINTR)
                    throwWriteError(errno, rel);
                done += size_t(std::max<ssize_t>(n, 0));
            }
            end = std::max<qint64>(end, offset + qint64(size));
        }
        // A file ending in a hole gets its full length.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > end &&
            ::ftruncate(fd, off_t(archive_entry_size(entry))) != 0)
            throwWriteError(errno, rel);
    }

    static mode_t currentUmask() {
        // Read from the process status: setting the umask to read it back would race other threads.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("Umask:"))
                    return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        return 022;
    }

    archive *m_a;
    QString m_path;
    DestTree m_tree;
    ExtractLimits m_limits;
    const RunContext &m_context;
    std::vector<FolderFix> m_folders;
    qint64 m_bytes = 0;
    mode_t m_umask = currentUmask();
};

// Extracts in one pass: each entry is checked as it comes (hostile names, encrypted entries,
// links on the way, bombs), and a refusal throws, leaving the caller to remove the folder.
// Returns the number of entries written.
qint64 extractInto(const QString &path, const QString &destPath, const ExtractLimits &limits,
                   const RunContext &context) {
    Reader a = openArchive(path);
    Extraction extraction(a.get(), path, destPath, limits, context);
    const qint64 archiveSize = std::max<qint64>(1, QFileInfo(path).size());
    qint64 entries = 0, written = 0;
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
        const auto rel =
            raw ? std::optional<QByteArray>(rawEntryName(path)) : safeRelative(archive_entry_pathname(entry));
        if (!rel)
            refuseOutside(archive_entry_pathname(entry));
        if (rel->isEmpty() || !isWritableKind(entry))
            continue;
        if (raw)
            archive_entry_set_perm(entry, 0644);
        extraction.expect(entry);
        extraction.write(entry, *rel);
        ++written;
        context.report(std::min(1.0, double(archive_filter_bytes(a.get(), -1)) / double(archiveSize)));
    }
    extraction.finish();
    return written;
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

    const QString out = Dest::claim(first, QStringLiteral("zip"));
    context.adopt(out);
    Fd fd{::open(QFile::encodeName(out).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
    if (fd.fd < 0) {
        const int err = errno;
        ::unlink(QFile::encodeName(out).constData());
        throw FileSystemError(
            QStringLiteral("Impossible de créer « %1 » : %2").arg(nameOf(out), FileSystemError::reason(err)));
    }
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
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString dest = Dest::folder(path, dot > 0 ? name.left(dot) : name);
    context.adopt(dest);
    try {
        // The folder and what it will hold, for an undo to put in the trash.
        Changes::recordCreated(context, dest);
        // A stream of zeros reads as an empty tar archive: nothing to extract is a failure, not
        // an empty folder reported as a success.
        if (extractInto(path, dest, limits, context) == 0)
            throw ToolError::failed(QStringLiteral("Extraction échouée : l'archive ne contient aucun élément."));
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

} // namespace Archives
