/*
 * Computes lower-case hexadecimal digests of files and of in-memory bytes with OpenSSL's EVP
 * interface. fileAt opens the file by its raw path bytes and starts one digest context per
 * requested algorithm. It then feeds each block it reads to all of them, so the file is read once
 * however many algorithms are asked for. file and sha256 convert their path and forward to fileAt,
 * and each open or read failure becomes a FileSystemError built by fail.
 */
#include "digest.h"

#include "tobrixerror.h"
#include "toolengine.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace Digest {

namespace {

const EVP_MD *md(Algorithm a) {
    switch (a) {
    case Algorithm::md5:
        return EVP_md5();
    case Algorithm::sha1:
        return EVP_sha1();
    case Algorithm::sha256:
        return EVP_sha256();
    case Algorithm::sha512:
        return EVP_sha512();
    }
    // Reached only for a value outside the four enumerators, which is then hashed as SHA-256.
    return EVP_sha256();
}

struct CtxDeleter {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxDeleter>;

QString hex(const unsigned char *data, unsigned int size) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(data), size).toHex());
}

// Writes at most EVP_MAX_MD_SIZE bytes and sets size to the algorithm's length, so hex gets
// exactly the digest: 16 bytes (32 digits) for MD5, 64 bytes (128 digits) for SHA-512.
QString finish(EVP_MD_CTX *ctx) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx, out, &size);
    return hex(out, size);
}

// The message shows only the file name, not its folder, and FileSystemError::reason turns the
// error number into text.
[[noreturn]] void fail(const QByteArray &path, int err) {
    throw FileSystemError(QStringLiteral("Lecture impossible de « %1 » : %2")
                              .arg(QFileInfo(QFile::decodeName(path)).fileName(), FileSystemError::reason(err)));
}

} // namespace

QList<QString> file(const QString &path, const QList<Algorithm> &algorithms, const RunContext &context) {
    return fileAt(QFile::encodeName(path), algorithms, context);
}

QList<QString> fileAt(const QByteArray &path, const QList<Algorithm> &algorithms, const RunContext &context) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(path, errno);
    // Closes the descriptor on every way out, including the exceptions thrown by fail and
    // checkCancelled.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // One context per requested algorithm, in request order, so the returned list lines up with
    // algorithms; an empty list still reads the whole file and returns an empty list.
    std::vector<Ctx> contexts;
    for (Algorithm a : algorithms) {
        Ctx ctx(EVP_MD_CTX_new());
        EVP_DigestInit_ex(ctx.get(), md(a), nullptr);
        contexts.push_back(std::move(ctx));
    }
    // Left uninitialised: zeroing a megabyte per file dominated hashing many small files. A block
    // takes about a millisecond: checking for a cancel once per block costs nothing.
    constexpr size_t kBlock = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
    for (;;) {
        context.checkCancelled();
        const ssize_t n = ::read(fd, buffer.get(), kBlock);
        if (n == 0)
            break;
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR)
                continue;
            fail(path, errno);
        }
        for (auto &ctx : contexts)
            EVP_DigestUpdate(ctx.get(), buffer.get(), size_t(n));
    }
    QList<QString> digests;
    for (auto &ctx : contexts)
        digests << finish(ctx.get());
    return digests;
}

QString sha256(const QString &path) {
    return file(path, {Algorithm::sha256}).first();
}

QString bytes(const QByteArray &data, Algorithm algorithm) {
    Ctx ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), md(algorithm), nullptr);
    EVP_DigestUpdate(ctx.get(), data.constData(), size_t(data.size()));
    return finish(ctx.get());
}

} // namespace Digest
