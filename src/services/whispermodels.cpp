/*
 * Finds, names and fetches Whisper model files. `path` checks a model name and builds its file
 * path in `folder`; `ensurePresent` returns that path at once when a file is there, and otherwise
 * calls `download`. `download` runs `fetchInto` and turns its internal `Failure` into a French
 * `TranscriptionError` naming the model. `fetchInto` first settles the expected digest, from the
 * built-in list or the mirror's ".sha1" file. It then downloads into a uniquely named part file,
 * checks status, length and SHA-1, and only then renames the part file over the model.
 */
#include "whispermodels.h"

#include "core/toolengine.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "transcriptionservice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace WhisperModels {

namespace {

const QString kPublicLocation = u"https://huggingface.co/ggerganov/whisper.cpp/resolve/main"_s;
// The largest published model is under 3.1 GB; a transfer that goes past this is not a model.
constexpr qint64 kMaxBytes = qint64(4) << 30;

// whisper.cpp's list of models and their SHA-1 digests.
const QHash<QString, QByteArray> &published() {
    // A function-local static, so the table is built once, on the first call, and then shared by
    // `knownSha1` and `expectedSha1`.
    static const QHash<QString, QByteArray> list{
        {u"tiny"_s, "bd577a113a864445d4c299885e0cb97d4ba92b5f"},
        {u"tiny.en"_s, "c78c86eb1a8faa21b369bcd33207cc90d64ae9df"},
        {u"base"_s, "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
        {u"base.en"_s, "137c40403d78fd54d454da0f9bd998f78703390c"},
        {u"small"_s, "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
        {u"small.en"_s, "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"},
        {u"small.en-tdrz"_s, "b6c6e7e89af1a35c08e6de56b66ca6a02a2fdfa1"},
        {u"medium"_s, "fd9727b6e1217c2f614f9b698455c4ffd82463b4"},
        {u"medium.en"_s, "8c30f0e44ce9560643ebd10bbe50cd20eafd3723"},
        {u"large-v1"_s, "b1caaf735c4cc1429223d5a74f0f4d0b9b59a299"},
        {u"large-v2"_s, "0f4c8e34f21cf1a914c59d8b3ce882345ad349d6"},
        {u"large-v2-q5_0"_s, "00e39f2196344e901b3a2bd5814807a769bd1630"},
        {u"large-v3"_s, "ad82bf6a9043ceed055076d0fd39f5f186ff8062"},
        {u"large-v3-q5_0"_s, "e6e2ed78495d403bef4b7cff42ef4aaadcfea8de"},
        {u"large-v3-turbo"_s, "4af2b29d7ec73d781377bfd1758ca957a807e941"},
        {u"large-v3-turbo-q5_0"_s, "e050f7970618a659205450ad97eb95a18d69c9ee"},
    };
    return list;
}

// Used only inside this file; `download` is the one place that catches it and adds the model name
// to its reason.
class Failure {
public:
    explicit Failure(QString reason) : reason(std::move(reason)) {}
    QString reason;
};

QString location() {
    QString base = qEnvironmentVariable("TOBRIX_WHISPER_MODEL_URL");
    if (base.isEmpty())
        base = kPublicLocation;
    // Trailing slashes are dropped so that appending "/ggml-NAME.bin" leaves a single slash; a
    // base ending in "//" loses both.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

bool mirrored() {
    // Reads the same variable as `location`, and an empty value counts as unset in both, so the
    // public location is then used.
    return !qEnvironmentVariable("TOBRIX_WHISPER_MODEL_URL").isEmpty();
}

Http::Response fetch(Http::Request request) {
    try {
        return Http::send(request);
    } catch (const Http::TransferError &e) {
        throw Failure(e.description());
    }
}

// The digest the downloaded file must have.
QByteArray expectedSha1(const QString &name, const QString &fileUrl, const RunContext &context) {
    // A listed name never consults the mirror's ".sha1" file, so a mirror cannot change the digest
    // expected for a published model.
    if (const auto known = knownSha1(name))
        return *known;
    if (!mirrored())
        throw Failure(u"modèle absent de la liste publiée par whisper.cpp"_s);
    Http::Request request;
    request.url = QUrl(fileUrl + u".sha1"_s);
    request.maxBytes = 4096;
    request.context = context;
    const Http::Response response = fetch(request);
    // A body such as "<40 hex digits>  ggml-x.bin" yields just the digest: it is trimmed, cut to
    // 40 characters and lowercased before the pattern check.
    const QByteArray digest = response.body.trimmed().left(40).toLower();
    static const QRegularExpression hex(u"^[0-9a-f]{40}$"_s);
    if (response.status != 200 || !hex.match(QString::fromLatin1(digest)).hasMatch())
        throw Failure(u"empreinte SHA-1 du modèle introuvable (%1)"_s.arg(request.url.toString()));
    return digest;
}

QByteArray sha1Of(const QString &file, const RunContext &context) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw Failure(in.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Reads in 1 MiB blocks and checks for cancellation after each one, so hashing a large model
    // can be abandoned partway through.
    for (qint64 n; (n = in.read(block.data(), block.size())) > 0;) {
        hash.addData(QByteArrayView(block.constData(), n));
        context.checkCancelled();
    }
    return hash.result().toHex();
}

void fetchInto(const QString &name, const QString &target, const RunContext &context, const DownloadLimits &limits) {
    const QString fileUrl = location() + u"/ggml-"_s + name + u".bin"_s;
    // The digest is settled before any folder is made or byte fetched, so an unlisted name at the
    // public location fails without downloading.
    const QByteArray expected = expectedSha1(name, fileUrl, context);
    if (!QDir().mkpath(folder()))
        throw Failure(u"impossible de créer le dossier %1"_s.arg(folder()));
    // The random suffix keeps concurrent downloads of one model from writing to the same part
    // file.
    const QString part = target + u".part-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Removes the part file on every exit, including a throw; after a successful rename the part
    // path no longer exists.
    struct Discard {
        QString path;
        ~Discard() { QFile::remove(path); }
    } discard{part};

    Http::Request request;
    request.url = QUrl(fileUrl);
    // A whole model over a slow line takes a while; a mirror that stops sending is given up
    // much sooner.
    request.timeoutMs = limits.totalMs;
    request.idleTimeoutMs = limits.idleMs;
    request.maxBytes = kMaxBytes;
    request.context = context;
    request.saveTo = part;
    request.progress = [&context](qint64 received, qint64 total) {
        // With no announced total, no progress is reported.
        if (total > 0)
            context.report(double(received) / double(total));
    };
    const Http::Response response = fetch(request);
    if (response.status != 200)
        throw Failure(u"le serveur a répondu %1"_s.arg(response.status));
    const qint64 size = QFileInfo(part).size();
    bool announced = false;
    const qint64 length = response.header("Content-Length").toLongLong(&announced);
    // The length is compared only when it parses and the body carries no content encoding, because
    // an encoded body's announced length counts encoded bytes.
    if (announced && response.header("Content-Encoding").isEmpty() && size != length)
        throw Failure(u"fichier incomplet (%1 octets reçus sur %2)"_s.arg(size).arg(length));
    if (sha1Of(part, context) != expected)
        throw Failure(u"fichier corrompu (empreinte SHA-1 inattendue)"_s);
    // `QFile::rename` does not overwrite an existing file, so the old model is removed first.
    QFile::remove(target);
    if (!QFile::rename(part, target))
        throw Failure(u"impossible d'enregistrer %1"_s.arg(target));
}

} // namespace

QString folder() {
    return Paths::applicationSupport() + u"/Tobrix/models"_s;
}

QString path(const QString &name) {
    // The first character cannot be a dot, and slashes are never allowed: "large-v3" passes, while
    // "../x" and ".x" throw.
    static const QRegularExpression plain(u"^[A-Za-z0-9_-][A-Za-z0-9._-]*$"_s);
    if (!plain.match(name).hasMatch())
        throw TranscriptionError(u"Nom de modèle Whisper invalide : « %1 »."_s.arg(name));
    return folder() + u"/ggml-"_s + name + u".bin"_s;
}

std::optional<QByteArray> knownSha1(const QString &name) {
    const auto it = published().constFind(name);
    return it == published().constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<qint64> publishedSize(const QString &name) {
    // Only these four names have a size; for any other name this returns nothing, and
    // `WhisperModelCheck::verify` then skips its digest check.
    static const QHash<QString, qint64> sizes{
        {u"tiny"_s, 77'691'713},
        {u"base"_s, 147'951'465},
        {u"small"_s, 487'601'967},
        {u"medium"_s, 1'533'763'059},
    };
    const auto it = sizes.constFind(name);
    return it == sizes.constEnd() ? std::nullopt : std::optional(*it);
}

void download(const QString &name, const RunContext &context, const DownloadLimits &limits) {
    const QString target = path(name);
    try {
        fetchInto(name, target, context, limits);
    } catch (const Failure &f) {
        // Adds a final period unless one is there: "le serveur a répondu 404" gets a period
        // appended.
        const QString reason = f.reason.endsWith(u'.') ? f.reason : f.reason + u'.';
        throw TranscriptionError(u"Modèle Whisper « %1 » absent et téléchargement impossible : %2"_s.arg(name, reason));
    }
}

QString ensurePresent(const QString &name, const RunContext &context) {
    const QString target = path(name);
    // Only the file's existence is checked; its contents are not examined here.
    if (QFileInfo(target).isFile())
        return target;
    // Uses the default limits of two hours in total and sixty seconds without a byte.
    download(name, context);
    return target;
}

} // namespace WhisperModels
