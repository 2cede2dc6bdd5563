#include "filetools.h"

#include "core/changejournal.h"
#include "core/dest.h"
#include "core/digest.h"
#include "core/fileinspector.h"
#include "core/formats.h"
#include "core/logging.h"
#include "core/parallel.h"
#include "core/tobrixerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace FileTools {

namespace {

const QString kBullet = QStringLiteral("  • ");

// --- Walking folders ---------------------------------------------------------------------------
// Paths stay in the file system's own bytes from the walk to the system call: a name that is not
// valid UTF-8 would not survive a trip through QString, and the file could not be reopened.

QByteArray join(const QByteArray &dir, const QByteArray &name) {
    QByteArray path = dir;
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

QString displayName(const QByteArray &name) {
    return QFile::decodeName(name);
}

bool isDotOrDotDot(const char *n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// One child of a folder. `stat` is empty when the child could not be examined.
struct Child {
    QByteArray name;
    std::optional<struct stat> stat;
};

// The children of a folder, hidden ones included, sorted by name so that every listing (and so
// every result) is the same from one run to the next. Nothing when the folder cannot be opened.
std::optional<std::vector<Child>> listChildren(const QByteArray &path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Child> children;
    while (const dirent *e = ::readdir(dir)) {
        if (isDotOrDotDot(e->d_name))
            continue;
        Child child{QByteArray(e->d_name), std::nullopt};
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            child.stat = st;
        children.push_back(std::move(child));
    }
    ::closedir(dir);
    std::sort(children.begin(), children.end(), [](const Child &a, const Child &b) { return a.name < b.name; });
    return children;
}

// The identity of a file on its file system: names that share it (hard links) are one file.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileId &, const FileId &) = default;
};
size_t qHash(const FileId &id, size_t seed = 0) {
    return qHashMulti(seed, id.device, id.inode);
}

struct Item {
    QByteArray name;
    bool isDir = false;
    std::optional<qint64> size; // regular files only; empty when it could not be read
    std::optional<FileId> id;   // likewise
};

// The regular files and real sub-folders of one folder, by name. Links are never followed (a
// link loop cannot trap a walk, and a walk never leaves the folder it was given); an unreadable
// folder reads as empty. Only regular files are stat'ed: the directory entry's type is enough
// for the rest.
std::vector<Item> readFolder(const QByteArray &path, bool followLink) {
    std::vector<Item> items;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return items;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return items;
    }
    while (const dirent *e = ::readdir(dir)) {
        if (isDotOrDotDot(e->d_name))
            continue;
        unsigned char type = e->d_type;
        std::optional<qint64> size;
        std::optional<FileId> id;
        if (type == DT_REG || type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISREG(st.st_mode)) {
                    type = DT_REG;
                    size = st.st_size;
                    id = FileId{quint64(st.st_dev), quint64(st.st_ino)};
                } else
                    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            // A regular file whose size cannot be read is still listed, with no size.
        }
        if (type == DT_DIR)
            items.push_back({QByteArray(e->d_name), true, std::nullopt, std::nullopt});
        else if (type == DT_REG)
            items.push_back({QByteArray(e->d_name), false, size, id});
    }
    ::closedir(dir);
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.name < b.name; });
    return items;
}

// How many items a loop over listed files handles between two cancellation checks: a check is a
// call through the run's context, an item is a few hundred nanoseconds.
constexpr size_t kCheckEvery = 1024;

// Whether a walk enters the metadata folders of version control (.git, .hg, .svn).
enum class VcsFolders { enter, skip };

bool isVcsFolder(const QByteArray &name) {
    return name == ".git" || name == ".hg" || name == ".svn";
}

// Calls onFile(path, item) for every regular file under `root`, at any depth, depth first
// in name order. The walk keeps one folder open at a time and its own stack, so neither deep
// trees nor wide ones exhaust descriptors or the call stack. The run's cancellation is checked
// at every folder and every kCheckEvery files.
template <typename OnFile>
void walkFiles(const QByteArray &root, bool followRootLink, const RunContext &context, OnFile &&onFile,
               VcsFolders vcs = VcsFolders::enter) {
    struct Frame {
        QByteArray path;
        std::vector<Item> items;
        size_t next = 0;
    };
    context.checkCancelled();
    std::vector<Frame> stack;
    stack.push_back({root, readFolder(root, followRootLink)});
    size_t seen = 0;
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next == top.items.size()) {
            stack.pop_back();
            continue;
        }
        Item &item = top.items[top.next++];
        QByteArray path = join(top.path, item.name);
        if (item.isDir) {
            if (vcs == VcsFolders::skip && isVcsFolder(item.name))
                continue;
            context.checkCancelled();
            std::vector<Item> items = readFolder(path, false);
            stack.push_back({std::move(path), std::move(items)}); // `top` is invalid from here
        } else {
            if (++seen % kCheckEvery == 0)
                context.checkCancelled();
            onFile(path, item);
        }
    }
}

struct FoundFile {
    QByteArray path;
    QByteArray name;
    std::optional<qint64> size;
    std::optional<FileId> id;
};

std::vector<FoundFile> recursiveFiles(const QByteArray &root, const RunContext &context,
                                      VcsFolders vcs = VcsFolders::enter) {
    std::vector<FoundFile> files;
    walkFiles(
        root, true, context,
        [&](const QByteArray &path, const Item &item) {
            files.push_back({path, item.name, item.size, item.id});
        },
        vcs);
    return files;
}

// A found file's path from the folder the user dropped, as the user would look for it.
QString relativePath(const QByteArray &root, const QByteArray &path) {
    const qsizetype skip = root.size() + (root.endsWith('/') ? 0 : 1);
    return displayName(path.mid(skip));
}

// Reads up to `size` bytes, fewer only at the end of the file; -1 on a read error (errno set).
ssize_t readFull(int fd, char *buffer, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::read(fd, buffer + filled, size - filled);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        filled += size_t(n);
    }
    return ssize_t(filled);
}

// Reads a whole file block by block, handing each block to `take`; false when it cannot be read.
// A cancelled run stops it between two blocks.
template <typename Take> bool readBlocks(const QByteArray &path, const RunContext &context, Take &&take) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    constexpr size_t kBlock = 1 << 18;
    const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ssize_t n;
    while ((n = readFull(fd, block.get(), kBlock)) > 0) {
        take(block.get(), size_t(n));
        if (size_t(n) < kBlock)
            break;
        context.checkCancelled();
    }
    return n >= 0;
}

// A 128-bit fingerprint of a file's whole content (XXH3: an order of magnitude faster than a
// cryptographic digest). Equal prints only propose a group: sameContent() decides.
std::optional<std::pair<quint64, quint64>> contentPrint(const QByteArray &path, const RunContext &context) {
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), XXH3_freeState);
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK)
        return std::nullopt;
    if (!readBlocks(path, context, [&](const char *data, size_t n) { XXH3_128bits_update(state.get(), data, n); }))
        return std::nullopt;
    const XXH128_hash_t h = XXH3_128bits_digest(state.get());
    return std::pair<quint64, quint64>{h.high64, h.low64};
}

// True when both files can be read and hold the same bytes. A cancelled run stops it between two
// blocks.
bool sameContent(const QByteArray &a, const QByteArray &b, const RunContext &context) {
    const int fa = ::open(a.constData(), O_RDONLY | O_CLOEXEC);
    const int fb = fa < 0 ? -1 : ::open(b.constData(), O_RDONLY | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    constexpr size_t kBlock = 1 << 18;
    const auto ba = std::make_unique_for_overwrite<char[]>(kBlock);
    const auto bb = std::make_unique_for_overwrite<char[]>(kBlock);
    struct Closer {
        int fa, fb;
        ~Closer() {
            if (fa >= 0)
                ::close(fa);
            if (fb >= 0)
                ::close(fb);
        }
    } closer{fa, fb};
    while (same) {
        context.checkCancelled();
        const ssize_t na = readFull(fa, ba.get(), kBlock);
        const ssize_t nb = readFull(fb, bb.get(), kBlock);
        if (na < 0 || na != nb || std::memcmp(ba.get(), bb.get(), size_t(na)) != 0)
            same = false;
        else if (na == 0)
            break;
    }
    return same;
}

// A fingerprint of a file's first block; nothing when it cannot be read.
std::optional<size_t> headPrint(const QByteArray &path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char block[4096];
    const ssize_t filled = readFull(fd, block, sizeof block);
    ::close(fd);
    if (filled < 0)
        return std::nullopt;
    return qHashBits(block, size_t(filled), 0);
}

// The folder the folder tools work on: the first input if it is a folder, else its folder.
QString rootFolder(const QList<DroppedFile> &files) {
    if (files.isEmpty())
        throw ToolError::noInput();
    const QFileInfo info(files.first().path());
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

QString bulletList(const QStringList &names) {
    QStringList lines;
    for (const QString &n : names)
        lines << kBullet + n;
    return lines.join(u'\n');
}

// The first `limit` names as bullets; a cut list says how many it leaves out.
QString cutBulletList(const QStringList &names, qsizetype limit) {
    if (names.size() <= limit)
        return bulletList(names);
    return bulletList(names.first(limit)) + QStringLiteral("\n… et %1 autres").arg(names.size() - limit);
}

// --- Copies and moves --------------------------------------------------------------------------

[[noreturn]] void throwCopyError(const QString &source, int err) {
    throw FileSystemError(QStringLiteral("Copie impossible de « %1 » : %2")
                              .arg(QFileInfo(source).fileName(), FileSystemError::reason(err)));
}

// Copies `source` to the new file `target` (which must not exist) with the source's permissions
// and dates. Returns 0 or the errno of the first failure, ECANCELED when the run was cancelled
// (checked between chunks of 64 MiB); a failed copy leaves no target behind.
int copyFile(const QString &source, const QString &target, const RunContext &context) {
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st;
    const int statErr = ::fstat(in, &st) == 0 ? 0 : errno;
    if (statErr || !S_ISREG(st.st_mode)) {
        const int err = statErr ? statErr : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        ::close(in);
        return err;
    }
    const QByteArray targetPath = QFile::encodeName(target);
    const int out = ::open(targetPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    int err = 0;
    bool fallback = false;
    for (;;) {
        if (context.isCancelled()) {
            err = ECANCELED;
            break;
        }
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 26, 0);
        if (n > 0)
            continue;
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            fallback = true;
            break;
        }
        err = errno;
        break;
    }
    if (fallback && err == 0) {
        constexpr size_t kBlock = 1 << 20;
        const auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
        for (;;) {
            if (context.isCancelled()) {
                err = ECANCELED;
                break;
            }
            const ssize_t n = readFull(in, buffer.get(), kBlock);
            if (n == 0)
                break;
            if (n < 0) {
                err = errno;
                break;
            }
            for (ssize_t done = 0; done < n && err == 0;) {
                const ssize_t w = ::write(out, buffer.get() + done, size_t(n - done));
                if (w < 0 && errno != EINTR)
                    err = errno;
                else if (w > 0)
                    done += w;
            }
            if (err)
                break;
        }
    }
    if (err == 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        ::fchmod(out, st.st_mode & 07777);
    }
    if (::close(out) != 0 && err == 0)
        err = errno;
    ::close(in);
    if (err)
        ::unlink(targetPath.constData());
    return err;
}

// Moves `source` to `target` unless something already has that name. The check and the move are
// one step where the file system allows it, so a file that appears meanwhile is not replaced.
bool moveWithoutReplacing(const QByteArray &source, const QByteArray &target) {
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    struct stat st;
    if (::lstat(target.constData(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(source.constData(), target.constData()) == 0;
}

// The digest the user pasted. A line copied from a checksum file ("<digest>  name", or
// "<digest> *name" for binary mode) holds the digest first: the file name after it is dropped.
QString expectedDigest(const QString &pasted) {
    const QString text = pasted.trimmed().toLower();
    static const QRegularExpression kChecksumLine(
        QStringLiteral("^([0-9a-f]{128}|[0-9a-f]{64}|[0-9a-f]{40}|[0-9a-f]{32})\\s+\\*?\\S.*$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = kChecksumLine.match(text);
    return match.hasMatch() ? match.captured(1) : text;
}

// The algorithm a hexadecimal digest comes from, told by its length; SHA-256 for anything else
// (which then cannot match).
std::pair<Digest::Algorithm, QString> algorithmOf(const QString &digest) {
    static const QRegularExpression kHex(QStringLiteral("^[0-9a-f]+$"));
    if (kHex.match(digest).hasMatch()) {
        switch (digest.size()) {
        case 32:
            return {Digest::Algorithm::md5, QStringLiteral("MD5")};
        case 40:
            return {Digest::Algorithm::sha1, QStringLiteral("SHA-1")};
        case 128:
            return {Digest::Algorithm::sha512, QStringLiteral("SHA-512")};
        default:
            break;
        }
    }
    return {Digest::Algorithm::sha256, QStringLiteral("SHA-256")};
}

// --- Folder sizes ------------------------------------------------------------------------------
// The size walk only adds numbers: it works from descriptors of the folders (no path is ever
// built), reads the directory entries straight into one buffer and keeps, per depth, the names
// of the sub-folders still to visit in a buffer that is reused, so an entry costs no allocation.

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

class SizeWalk {
public:
    explicit SizeWalk(const RunContext &context) : m_context(context), m_entries(1 << 16) {}

    // The total size of the regular files under the folder `name` of `parentFd`, at any depth.
    // Links are never followed; unreadable folders and files count as empty.
    qint64 total(int parentFd, const char *name) {
        const int fd = ::openat(parentFd, name, kFolderFlags);
        if (fd < 0)
            return 0;
        m_top = parentFd;
        m_topName = name;
        qint64 sum = 0;
        enter(0, fd, 0, sum);
        for (size_t depth = 0;;) {
            Frame &frame = m_frames[depth];
            if (frame.next == frame.folders.size()) {
                release(frame);
                if (depth == 0)
                    break;
                --depth;
                continue;
            }
            const size_t offset = frame.next;
            frame.next += std::strlen(frame.folders.data() + offset) + 1;
            const int parent = reopen(depth);
            const int child = parent < 0 ? -1 : ::openat(parent, frame.folders.data() + offset, kFolderFlags);
            if (child < 0)
                continue;
            enter(++depth, child, offset, sum);
        }
        return sum;
    }

private:
    static constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Folders kept open at once: deeper walks close the shallowest ones and reopen them by name
    // on the way back, so no depth runs out of descriptors.
    static constexpr int kMaxOpen = 16;

    struct Frame {
        int fd = -1;
        size_t nameAt = 0;         // where this folder's name is in its parent's list
        std::vector<char> folders; // sub-folder names, each ending with a zero byte
        size_t next = 0;
    };

    void enter(size_t depth, int fd, size_t nameAt, qint64 &sum) {
        if (depth == m_frames.size())
            m_frames.emplace_back();
        Frame &frame = m_frames[depth];
        frame.fd = fd;
        frame.nameAt = nameAt;
        frame.folders.clear();
        frame.next = 0;
        ++m_open;
        m_context.checkCancelled();
        list(frame, sum);
        for (size_t d = 0; m_open > kMaxOpen && d < depth; ++d)
            release(m_frames[d]);
    }

    void release(Frame &frame) {
        if (frame.fd >= 0) {
            ::close(frame.fd);
            frame.fd = -1;
            --m_open;
        }
    }

    // The descriptor of the folder at `depth`, reopened by name from the nearest open folder
    // above it.
    int reopen(size_t depth) {
        if (m_frames[depth].fd >= 0)
            return m_frames[depth].fd;
        size_t from = depth;
        while (from > 0 && m_frames[from - 1].fd < 0)
            --from;
        for (size_t d = from; d <= depth; ++d) {
            const int parent = d == 0 ? m_top : m_frames[d - 1].fd;
            const char *name = d == 0 ? m_topName : m_frames[d - 1].folders.data() + m_frames[d].nameAt;
            const int fd = ::openat(parent, name, kFolderFlags);
            if (d > from)
                release(m_frames[d - 1]);
            if (fd < 0)
                return -1;
            m_frames[d].fd = fd;
            ++m_open;
        }
        return m_frames[depth].fd;
    }

    // Adds the sizes of the folder's regular files and notes its sub-folders.
    void list(Frame &frame, qint64 &sum) {
        for (;;) {
            const ssize_t n = ::getdents64(frame.fd, m_entries.data(), m_entries.size());
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const struct dirent64 *>(m_entries.data() + at);
                at += e->d_reclen;
                if (isDotOrDotDot(e->d_name))
                    continue;
                unsigned char type = e->d_type;
                if (type == DT_REG || type == DT_UNKNOWN) {
                    struct stat st;
                    if (::fstatat(frame.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    if (S_ISREG(st.st_mode))
                        sum += st.st_size;
                    type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
                }
                if (type == DT_DIR)
                    frame.folders.insert(frame.folders.end(), e->d_name, e->d_name + std::strlen(e->d_name) + 1);
            }
        }
    }

    const RunContext &m_context;
    std::vector<char> m_entries;
    std::vector<Frame> m_frames;
    int m_top = -1;
    const char *m_topName = nullptr;
    int m_open = 0;
};

} // namespace

// --- Operations --------------------------------------------------------------------------------

ToolResult folderSize(const QList<DroppedFile> &files, const RunContext &context) {
    const QString root = rootFolder(files);
    const QByteArray rootPath = QFile::encodeName(root);
    const std::vector<Child> children = listChildren(rootPath).value_or(std::vector<Child>{});

    struct Entry {
        QString name;
        qint64 size;
    };
    std::vector<Entry> entries;
    entries.reserve(children.size());
    const Fd rootFd{::open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    SizeWalk walk(context);
    for (const Child &child : children) {
        context.checkCancelled();
        qint64 size = 0;
        if (child.stat && S_ISDIR(child.stat->st_mode)) {
            size = rootFd.fd < 0 ? 0 : walk.total(rootFd.fd, child.name.constData());
        } else if (child.stat) {
            // A link to a folder counts as the link itself: following it could loop or leave the root.
            size = child.stat->st_size;
        }
        entries.push_back({displayName(child.name), size});
        context.report(double(entries.size()) / double(children.size()));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.size > b.size; });

    QStringList lines;
    for (size_t i = 0; i < entries.size() && i < 25; ++i)
        lines << Formats::bytes(entries[i].size).leftJustified(12, u' ', true) + QStringLiteral("  ") + entries[i].name;
    const QString text = QStringLiteral("📁 ") + QFileInfo(root).fileName() + QStringLiteral("\n\n") + lines.join(u'\n');
    return ToolResult::ofText(text, QString::number(entries.size()) + QStringLiteral(" éléments analysés."), 60);
}

ToolResult duplicates(const QList<DroppedFile> &files, const RunContext &context) {
    const QByteArray rootPath = QFile::encodeName(rootFolder(files));
    // The listing, the first blocks, the full prints and the byte comparisons take roughly
    // comparable shares of a typical run.
    const std::vector<FoundFile> listed = recursiveFiles(rootPath, context);
    context.report(0.25);

    // Hard links are names of one file: deleting one frees nothing, so only the first name of
    // each file takes part.
    std::vector<FoundFile> found;
    found.reserve(listed.size());
    QSet<FileId> seenIds;
    for (const FoundFile &f : listed) {
        if (f.id && f.size.value_or(0) > 0) {
            if (seenIds.contains(*f.id))
                continue;
            seenIds.insert(*f.id);
        }
        found.push_back(f);
    }

    // Files of a size nobody else has cannot have a twin, nor files whose first blocks differ
    // from those of every other file of their size: only what is left is read in full. The
    // groups are those of the full digests all the same.
    QHash<qint64, int> sizeCount;
    for (size_t i = 0; i < found.size(); ++i) {
        if (i % kCheckEvery == 0)
            context.checkCancelled();
        if (found[i].size.value_or(0) > 0)
            ++sizeCount[*found[i].size];
    }
    std::vector<const FoundFile *> sameSize;
    for (const FoundFile &f : found)
        if (f.size.value_or(0) > 0 && sizeCount.value(*f.size) > 1)
            sameSize.push_back(&f);

    std::vector<std::optional<size_t>> heads(sameSize.size());
    Parallel::forEach(
        sameSize.size(), [&](size_t i) { heads[i] = headPrint(sameSize[i]->path); }, context);
    context.report(0.5);
    QHash<std::pair<qint64, size_t>, int> headCount;
    for (size_t i = 0; i < sameSize.size(); ++i)
        if (heads[i])
            ++headCount[{*sameSize[i]->size, *heads[i]}];
    std::vector<const FoundFile *> candidates;
    for (size_t i = 0; i < sameSize.size(); ++i)
        if (heads[i] && headCount.value({*sameSize[i]->size, *heads[i]}) > 1)
            candidates.push_back(sameSize[i]);

    qCDebug(lcFiles) << "duplicates:" << found.size() << "files listed," << sameSize.size() << "share a size,"
                     << candidates.size() << "read in full";
    std::vector<std::optional<std::pair<quint64, quint64>>> prints(candidates.size());
    Parallel::forEach(
        candidates.size(), [&](size_t i) { prints[i] = contentPrint(candidates[i]->path, context); }, context);
    context.report(0.75);

    // Files of equal size and print, in listing order; a file that vanished or became unreadable
    // since the listing is left out.
    QHash<std::pair<qint64, std::pair<quint64, quint64>>, qsizetype> bucketOfKey;
    std::vector<std::vector<const FoundFile *>> buckets;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!prints[i])
            continue;
        const auto key = std::pair{*candidates[i]->size, *prints[i]};
        const auto it = bucketOfKey.constFind(key);
        if (it == bucketOfKey.constEnd()) {
            bucketOfKey.insert(key, qsizetype(buckets.size()));
            buckets.push_back({candidates[i]});
        } else
            buckets[size_t(*it)].push_back(candidates[i]);
    }
    std::erase_if(buckets, [](const auto &b) { return b.size() < 2; });

    // A group holds files with the same bytes: each file is compared with the first of the groups
    // already made from its bucket (nearly always one).
    std::vector<std::vector<std::vector<const FoundFile *>>> split(buckets.size());
    Parallel::forEach(
        buckets.size(),
        [&](size_t b) {
            for (const FoundFile *f : buckets[b]) {
                auto home = std::find_if(split[b].begin(), split[b].end(),
                                         [&](const auto &g) { return sameContent(g.front()->path, f->path, context); });
                if (home == split[b].end())
                    split[b].push_back({f});
                else
                    home->push_back(f);
            }
        },
        context);
    std::vector<std::vector<const FoundFile *>> groups;
    for (auto &bucket : split)
        for (auto &group : bucket)
            groups.push_back(std::move(group));
    std::erase_if(groups, [](const auto &g) { return g.size() < 2; });
    std::stable_sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) { return a.size() > b.size(); });

    qint64 recoverable = 0;
    QStringList blocks;
    for (const auto &group : groups) {
        recoverable += group.front()->size.value_or(0) * qint64(group.size() - 1);
        QStringList names;
        for (const FoundFile *f : group)
            names << relativePath(rootPath, f->path);
        blocks << bulletList(names);
    }
    const QString text = groups.empty() ? QStringLiteral("Aucun doublon trouvé. ✅")
                                        : QString::number(groups.size()) + QStringLiteral(" groupe(s) de doublons · ") +
                                              Formats::bytes(recoverable) + QStringLiteral(" récupérables\n\n") +
                                              blocks.join(QStringLiteral("\n\n"));
    return ToolResult::ofText(text, QString::number(groups.size()) + QStringLiteral(" doublon(s) détecté(s)."), 120);
}

namespace {

// Names whose presence makes a folder a project's: empty files under it (a package's
// __init__.py, a placeholder a build expects) are part of the project, not junk.
const QByteArrayList &projectMarkers() {
    static const QByteArrayList kMarkers{".git",           "pyproject.toml", "setup.py", "package.json",
                                         "CMakeLists.txt", "Cargo.toml",     "go.mod",   "Makefile"};
    return kMarkers;
}

bool isProjectMarker(const QByteArray &name) {
    return projectMarkers().contains(name);
}

// Empty files that mean something by their name alone, wherever they are.
bool isMeaningfulEmptyFile(const QByteArray &name) {
    return name == "__init__.py" || name == "py.typed" || name == ".gitkeep" || name == ".keep" || name == ".nojekyll";
}

bool holdsProjectMarker(const std::vector<Item> &items) {
    return std::any_of(items.cbegin(), items.cend(), [](const Item &i) { return isProjectMarker(i.name); });
}

// Whether `folder` or a folder above it, up to the top of the file system, holds a project
// marker: a folder dropped from inside a source tree is part of that tree.
bool insideProject(const QByteArray &folder) {
    QByteArray dir = QFile::encodeName(QFileInfo(QFile::decodeName(folder)).absoluteFilePath());
    for (;;) {
        const qsizetype slash = dir.lastIndexOf('/');
        if (slash < 0 || dir == "/")
            return false;
        dir.truncate(std::max<qsizetype>(slash, 1));
        struct stat st;
        for (const QByteArray &marker : projectMarkers())
            if (::lstat(join(dir, marker).constData(), &st) == 0)
                return true;
    }
}

// Folders that only hold what tools rebuild on their own.
bool isCacheFolder(const QByteArray &name, const QByteArray &parentPath) {
    if (name == "__pycache__" || name == ".pytest_cache")
        return true;
    return name == ".cache" && (parentPath == "node_modules" || parentPath.endsWith("/node_modules"));
}

struct Junk {
    QByteArray path;
    bool isFolder = false;
};

// What the cleaner proposes under `root`, depth first in name order: system litter, temporary
// files, compiled Python files, cache folders (listed whole, not entered) and empty files outside
// projects. Version-control folders are never entered.
std::vector<Junk> findJunk(const QByteArray &root, const RunContext &context) {
    struct Frame {
        QByteArray path;
        std::vector<Item> items;
        bool project = false;
        size_t next = 0;
    };
    context.checkCancelled();
    std::vector<Junk> junk;
    std::vector<Frame> stack;
    {
        std::vector<Item> items = readFolder(root, true);
        const bool project = holdsProjectMarker(items) || insideProject(root);
        stack.push_back({root, std::move(items), project});
    }
    size_t seen = 0;
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next == top.items.size()) {
            stack.pop_back();
            continue;
        }
        const Item &item = top.items[top.next++];
        QByteArray path = join(top.path, item.name);
        if (item.isDir) {
            if (isVcsFolder(item.name))
                continue;
            if (isCacheFolder(item.name, top.path)) {
                junk.push_back({std::move(path), true});
                continue;
            }
            context.checkCancelled();
            std::vector<Item> items = readFolder(path, false);
            const bool project = top.project || holdsProjectMarker(items);
            stack.push_back({std::move(path), std::move(items), project}); // `top` is invalid from here
            continue;
        }
        if (++seen % kCheckEvery == 0)
            context.checkCancelled();
        const QByteArray &n = item.name;
        // A leading dot starts a hidden name, not an extension.
        const qsizetype dot = n.lastIndexOf('.');
        const QByteArray ext = dot > 0 ? n.mid(dot + 1) : QByteArray();
        const bool litter = n == ".DS_Store" || n == "Thumbs.db" || n == ".localized" || ext == "tmp" || ext == "pyc";
        const bool empty = item.size.value_or(0) == 0 && !top.project && !isMeaningfulEmptyFile(n);
        if (litter || empty)
            junk.push_back({std::move(path), false});
    }
    return junk;
}

} // namespace

ToolResult cleaner(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const QByteArray rootPath = QFile::encodeName(rootFolder(files));
    const std::vector<Junk> junk = findJunk(rootPath, context);

    const QString tail = options.flag(QStringLiteral("applyDelete")) ? QStringLiteral(" mis à la corbeille.")
                                                                     : QStringLiteral(" fichier(s) inutiles trouvés.");
    if (junk.empty())
        return ToolResult::ofText(QStringLiteral("Rien à nettoyer. ✅"), QStringLiteral("0") + tail, 45);

    auto listed = [&](const Junk &j) -> QString {
        return relativePath(rootPath, j.path) + (j.isFolder ? QStringLiteral("/") : QString());
    };
    QStringList names;
    for (const Junk &j : junk)
        names << listed(j);
    if (!options.flag(QStringLiteral("applyDelete")))
        return ToolResult::ofText(
            QStringLiteral("À mettre à la corbeille (activez « Confirmer la suppression ») :\n\n") +
                cutBulletList(names, 50),
            QString::number(junk.size()) + tail, 45);

    // The items are the user's: they go to the trash, where they can be restored, never away for
    // good. A cancel stops between two items, and what is in the trash stays there.
    QStringList moved;
    QStringList failed;
    for (const Junk &j : junk) {
        context.checkCancelled();
        (Changes::trash(context, QFile::decodeName(j.path)).isEmpty() ? failed : moved) << listed(j);
    }
    QString text = QString::number(moved.size()) +
                   QStringLiteral(" élément(s) mis à la corbeille (récupérables depuis la corbeille).");
    if (!moved.isEmpty())
        text += QStringLiteral("\n\n") + cutBulletList(moved, 50);
    if (!failed.isEmpty())
        text += QStringLiteral("\n\nImpossible de mettre à la corbeille (laissés en place) :\n\n") +
                cutBulletList(failed, 50);
    return ToolResult::ofText(text, QString::number(moved.size()) + tail, 45);
}

ToolResult organizer(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    const QString root = rootFolder(files);
    const QByteArray rootPath = QFile::encodeName(root);
    const auto children = listChildren(rootPath);
    if (!children)
        throw ToolError::failed(QStringLiteral("Dossier illisible."));

    static const QList<std::pair<FileKind, QString>> kFolders{
        {FileKind::video, QStringLiteral("Vidéo")},       {FileKind::audio, QStringLiteral("Audio")},
        {FileKind::image, QStringLiteral("Image")},       {FileKind::pdf, QStringLiteral("PDF")},
        {FileKind::document, QStringLiteral("Document")}, {FileKind::archive, QStringLiteral("Archive")},
        {FileKind::text, QStringLiteral("Texte")},        {FileKind::code, QStringLiteral("Code")},
        {FileKind::other, QStringLiteral("Fichier")},
    };
    auto folderIndex = [&](const QByteArray &name) {
        const QString ext = QFileInfo(displayName(name)).suffix().toLower();
        const FileKind kind =
            FileInspector::kind(ext, ext.isEmpty() ? std::nullopt : FileInspector::typeForExtension(ext));
        for (qsizetype i = 0; i < kFolders.size(); ++i)
            if (kFolders[i].first == kind)
                return i;
        return kFolders.size() - 1;
    };

    std::vector<std::pair<const Child *, qsizetype>> plan;
    std::vector<qsizetype> counts(size_t(kFolders.size()), 0);
    for (const Child &child : *children) {
        // Hidden files (a shell's .bashrc, .profile) are found by name where they are: they stay.
        if (!child.stat || !S_ISREG(child.stat->st_mode) || child.name.startsWith('.'))
            continue;
        const qsizetype folder = folderIndex(child.name);
        plan.emplace_back(&child, folder);
        ++counts[size_t(folder)];
    }

    std::vector<qsizetype> order;
    for (qsizetype i = 0; i < kFolders.size(); ++i)
        if (counts[size_t(i)] > 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return counts[size_t(a)] > counts[size_t(b)]; });
    QStringList lines;
    for (qsizetype i : order)
        lines << QStringLiteral("  ") + QString::number(counts[size_t(i)]) + QStringLiteral("×  → ") +
                     kFolders[i].second + u'/';
    const QString planText = lines.join(u'\n');

    if (!options.flag(QStringLiteral("applyDelete")))
        return ToolResult::ofText(
            QStringLiteral("Aperçu du rangement (activez « Confirmer ») :\n\n") + planText,
            QStringLiteral("Aperçu prêt (") + QString::number(children->size()) + QStringLiteral(" fichiers)."), 90);

    // The moved files are the user's: a cancel stops between two files, and what is moved stays
    // where it went (the folders made for them are not outputs to remove). Each group of moves is
    // recorded in the run's journal before any of them is made, in one transaction.
    constexpr size_t kGroup = 512;
    const bool journaled = context.journal() != nullptr;
    std::vector<bool> folderSeen(size_t(kFolders.size()), false);
    qsizetype moved = 0;
    for (size_t start = 0; start < plan.size(); start += kGroup) {
        context.checkCancelled();
        const size_t end = std::min(plan.size(), start + kGroup);
        QList<FileChange> changes;
        std::vector<QByteArray> newFolders;
        for (size_t i = start; i < end; ++i) {
            const auto &[child, folder] = plan[i];
            const QByteArray folderPath = join(rootPath, kFolders[folder].second.toUtf8());
            if (!folderSeen[size_t(folder)]) {
                folderSeen[size_t(folder)] = true;
                struct stat st;
                if (::lstat(folderPath.constData(), &st) != 0) {
                    newFolders.push_back(folderPath);
                    if (journaled)
                        changes << Changes::created(QFile::decodeName(folderPath));
                }
            }
            if (journaled)
                changes << Changes::moved(QFile::decodeName(join(rootPath, child->name)),
                                          QFile::decodeName(join(folderPath, child->name)));
        }
        Changes::record(context, changes);
        for (const QByteArray &folderPath : newFolders)
            ::mkdir(folderPath.constData(), 0777);
        for (size_t i = start; i < end; ++i) {
            const auto &[child, folder] = plan[i];
            // Between two files; the moves recorded but not made are settled by an undo.
            if (i > start)
                context.checkCancelled();
            const QByteArray folderPath = join(rootPath, kFolders[folder].second.toUtf8());
            // Only into a real folder: a link of that name could lead outside the root.
            struct stat st;
            if (::lstat(folderPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            if (moveWithoutReplacing(join(rootPath, child->name), join(folderPath, child->name)))
                ++moved;
        }
        context.report(double(end) / double(plan.size()));
    }
    ToolResult r = ToolResult::ofText(QString::number(moved) + QStringLiteral(" fichier(s) rangés.\n\n") + planText,
                                      QString::number(moved) + QStringLiteral(" fichiers rangés."), 90);
    r.outputs << QUrl::fromLocalFile(root);
    return r;
}

ToolResult checksumVerify(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    if (files.isEmpty())
        throw ToolError::noInput();
    const QString expected = expectedDigest(options.string(QStringLiteral("expected")));
    if (expected.isEmpty())
        throw ToolError::badInput(QStringLiteral("Collez le hash attendu (SHA-256)."));
    const auto [algorithm, algorithmName] = algorithmOf(expected);
    QString actual;
    try {
        actual = Digest::file(files.first().path(), {algorithm}, context).first();
    } catch (const FileSystemError &) {
        throw ToolError::failed(QStringLiteral("Lecture du fichier impossible."));
    }
    const bool same = actual == expected;
    const QString text = QStringLiteral("Algorithme : ") + algorithmName + QStringLiteral("\nAttendu : ") + expected +
                         QStringLiteral("\nObtenu  : ") + actual + QStringLiteral("\n\n") +
                         (same ? QStringLiteral("✅ IDENTIQUE") : QStringLiteral("❌ DIFFÉRENT"));
    return ToolResult::ofText(
        text, same ? QStringLiteral("Checksum vérifié ✅") : QStringLiteral("Checksum NE correspond PAS ❌"), 30);
}

ToolResult batchRename(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context) {
    if (files.isEmpty())
        throw ToolError::noInput();
    const QString base = options.text().isEmpty() ? QStringLiteral("fichier") : options.text();
    // The base becomes part of a file name: it must not name another folder.
    if (base.contains(u'/') || base.contains(QChar(0)))
        throw ToolError::badInput(QStringLiteral("Le nom de base ne peut contenir ni « / » ni caractère nul."));

    struct Job {
        QString source;
        QString stem; // the target's name without its extension
        QString ext;
        QString target;
        QString temp; // the copy, before it takes the target's name
        bool placed = false;
        bool claimed = false; // the target is a free name this run created empty
    };
    std::vector<Job> jobs;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const DroppedFile &f = files[i];
        const QFileInfo info(f.path());
        const QString stem = base + u'_' + QString::number(i + 1).rightJustified(3, u'0');
        const QString name = stem + (f.ext.isEmpty() ? QString() : QStringLiteral(".") + f.ext);
        jobs.push_back({info.absoluteFilePath(), stem, f.ext, info.absolutePath() + u'/' + name, {}});
    }

    // Every source is copied before any name is replaced: a target may be the name of another
    // input of this run, and replacing it first would lose that input. The copies start under
    // hidden temporary names in the target's folder so that taking the name is one rename.
    auto removeTemps = [&] {
        for (Job &job : jobs) {
            if (!job.temp.isEmpty() && !job.placed)
                ::unlink(QFile::encodeName(job.temp).constData());
            if (job.claimed && !job.placed)
                ::unlink(QFile::encodeName(job.target).constData());
        }
    };
    for (Job &job : jobs) {
        if (job.target == job.source)
            continue;
        const QString temp = QFileInfo(job.target).absolutePath() + QStringLiteral("/.tobrix_") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces);
        const int err = context.isCancelled() ? ECANCELED : copyFile(job.source, temp, context);
        if (err) {
            removeTemps();
            if (err == ECANCELED)
                throw ToolError::cancelled();
            throwCopyError(job.source, err);
        }
        job.temp = temp;
        context.adopt(temp);
        context.report(0.9 * double(&job - jobs.data() + 1) / double(jobs.size()));
    }

    // A target name held by something that is not an input of this run keeps it unless it is a
    // file with the source's very bytes (an earlier run's copy, which the new copy replaces): any
    // other file, folder or link is the user's, stays where it is under its name, and the copy
    // takes the next free name, which the text reports.
    QSet<QString> sources;
    for (const Job &job : jobs)
        sources.insert(job.source);
    QStringList renamedAside;
    for (Job &job : jobs) {
        if (job.temp.isEmpty() || sources.contains(job.target))
            continue;
        struct stat st;
        if (::lstat(QFile::encodeName(job.target).constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) && sameContent(QFile::encodeName(job.source), QFile::encodeName(job.target), context))
            continue;
        const QFileInfo taken(job.target);
        QString free;
        try {
            free = Dest::claimIn(taken.absolutePath(), job.stem, job.ext);
        } catch (...) {
            removeTemps();
            throw;
        }
        context.adopt(free);
        renamedAside << QStringLiteral("%1 → %2 (« %3 » existe déjà)")
                            .arg(QFileInfo(job.source).fileName(), QFileInfo(free).fileName(), taken.fileName());
        job.target = free;
        job.claimed = true;
    }

    // rename() replaces a file or a link at the target but never a folder, which is kept. The
    // renames are not interrupted: a half-renamed set would be harder to understand than a
    // whole one. A copy that replaced an existing file is never removed by a cancel (what it
    // replaced is gone); one under a new name is this run's output.
    //
    // With a journal (the window, the command line), what a copy takes the place of goes to the
    // trash first, so that an undo can bring it back, and every name is recorded (what goes to
    // the trash, then the copy) before anything moves.
    QList<FileChange> changes;
    std::vector<qsizetype> changeOf(jobs.size(), -1);
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job &job = jobs[i];
        if (job.temp.isEmpty())
            continue;
        struct stat st;
        // A name this run claimed is its own empty file, not something the user had.
        if (context.journal() && !job.claimed && ::lstat(QFile::encodeName(job.target).constData(), &st) == 0 &&
            !S_ISDIR(st.st_mode)) {
            FileChange gone{.kind = FileChange::Kind::replaced, .path = job.target};
            gone.before = Fingerprint::of(job.target).value_or(Fingerprint{});
            changeOf[i] = changes.size();
            changes << gone;
        }
        changes << Changes::created(job.target);
    }
    try {
        Changes::record(context, changes);
    } catch (...) {
        removeTemps();
        throw;
    }
    QSet<QString> replaced;
    std::optional<std::pair<QString, int>> firstError;
    for (Job &job : jobs) {
        if (job.temp.isEmpty())
            continue;
        if (const qsizetype c = changeOf[size_t(&job - jobs.data())]; c >= 0) {
            const QString inTrash = Changes::moveToTrash(job.target);
            if (!inTrash.isEmpty())
                context.journal()->trashed(changes[c].id, inTrash);
        }
        const bool isNew = !Dest::taken(job.target);
        if (::rename(QFile::encodeName(job.temp).constData(), QFile::encodeName(job.target).constData()) == 0) {
            job.placed = true;
            replaced.insert(job.target);
            if (isNew)
                context.adopt(job.target);
        } else if (!firstError)
            firstError = {job.source, errno};
    }
    if (firstError) {
        for (Job &job : jobs) {
            if (job.temp.isEmpty() || job.placed)
                continue;
            // Its source was replaced by another copy: the temporary copy is all that is left of it.
            if (replaced.contains(job.source)) {
                const QFileInfo info(job.source);
                ::rename(QFile::encodeName(job.temp).constData(),
                         QFile::encodeName(Dest::make(job.source, info.suffix())).constData());
                job.placed = true;
            }
        }
        removeTemps();
        throwCopyError(firstError->first, firstError->second);
    }

    ToolResult r;
    for (const Job &job : jobs)
        r.outputs << QUrl::fromLocalFile(job.target);
    if (!renamedAside.isEmpty())
        r.text = QStringLiteral("Noms déjà pris par d'autres fichiers, laissés en place ; copies enregistrées sous "
                                "le nom libre suivant :\n\n") +
                 bulletList(renamedAside);
    r.summary = QString::number(files.size()) + QStringLiteral(" fichier(s) renommés (copies).");
    r.secondsSaved = 30.0 * double(files.size());
    return r;
}

// --- Descriptors -------------------------------------------------------------------------------

QList<ToolDescriptor> descriptors() {
    using namespace Qt::Literals::StringLiterals;
    using Operations::files;
    using Operations::withOptions;
    const auto confirm = [](const QString &label) {
        return OptionSpec{.name = u"applyDelete"_s,
                          .type = OptionType::boolean,
                          .defaultValue = false,
                          .label = label,
                          .flag = u"apply"_s,
                          .help = u"applique vraiment les suppressions et déplacements"_s,
                          .control = ControlKind::toggle};
    };
    return {
        {.id = u"batch-rename"_s,
         .name = u"Batch Rename"_s,
         .category = ToolCategory::files,
         .summary = u"Renomme en masse : préfixe, n°, date."_s,
         .systemImage = u"textformat.abc"_s,
         .run = withOptions(batchRename),
         .options = {{.name = u"text"_s,
                      .label = u"Préfixe"_s,
                      .flag = u"text"_s,
                      .valueName = u"T"_s,
                      .help = u"texte principal (« - » : lu sur l'entrée standard)"_s,
                      .control = ControlKind::field,
                      .placeholder = u"photo"_s}}},
        {.id = u"folder-size-analyzer"_s,
         .name = u"Folder Size Analyzer"_s,
         .category = ToolCategory::files,
         .summary = u"Repère les dossiers les plus lourds."_s,
         .systemImage = u"chart.pie"_s,
         .run = files(folderSize),
         .folderInput = true},
        {.id = u"duplicate-finder"_s,
         .name = u"Duplicate Finder"_s,
         .category = ToolCategory::files,
         .summary = u"Trouve les doublons (hash + taille)."_s,
         .systemImage = u"doc.on.doc.fill"_s,
         .run = files(duplicates),
         .folderInput = true},
        {.id = u"checksum-verify"_s,
         .name = u"Checksum Verify"_s,
         .category = ToolCategory::files,
         .summary = u"Compare un hash fourni au fichier."_s,
         .systemImage = u"checkmark.seal"_s,
         .acceptedExtensions = QStringList{u"*"_s},
         .run = withOptions(checksumVerify),
         .options = {{.name = u"expected"_s,
                      .label = u"SHA-256 attendu"_s,
                      .flag = u"expected"_s,
                      .valueName = u"S"_s,
                      .help = u"somme SHA-256 attendue"_s,
                      .control = ControlKind::field,
                      .placeholder = u"hash…"_s,
                      .aliases = {u"secondary"_s}}}},
        {.id = u"file-cleaner"_s,
         .name = u"File Cleaner"_s,
         .category = ToolCategory::files,
         .summary = u"Supprime temporaires, caches, fichiers vides."_s,
         .systemImage = u"trash"_s,
         .run = withOptions(cleaner),
         .options = {confirm(u"Confirmer la suppression"_s)},
         .folderInput = true},
        {.id = u"smart-folder-organizer"_s,
         .name = u"Smart Folder Organizer"_s,
         .category = ToolCategory::files,
         .summary = u"Classe les fichiers par type, date, projet."_s,
         .systemImage = u"folder.badge.gearshape"_s,
         .run = withOptions(organizer),
         .options = {confirm(u"Confirmer le rangement"_s)},
         .folderInput = true},
        {.id = u"disk-space-helper"_s,
         .name = u"Disk Space Helper"_s,
         .category = ToolCategory::system,
         .summary = u"Montre les gros fichiers et dossiers."_s,
         .systemImage = u"internaldrive"_s,
         .run = files(folderSize),
         .folderInput = true},
    };
}

} // namespace FileTools
