#include "whispermodelcheck.h"

#include "platform/defaults.h"
#include "transcriptionservice.h"
#include "whispermodels.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace WhisperModelCheck {

namespace {

constexpr quint32 kMagic = 0x67676d6c; // "ggml"
// What whisper.cpp's decoder is built around, whatever the model's size: 30-second windows of
// 1500 audio frames and 448 text positions, 80 or 128 mel bands over a 400-sample FFT.
constexpr qint32 kAudioContext = 1500;
constexpr qint32 kTextContext = 448;
constexpr qint32 kFftBins = 201;
// Generous bounds on the rest, far above every published model, far below what would exhaust
// the memory before a single weight is read.
constexpr qint32 kMaxVocab = 1 << 18;
// The decoder's special tokens sit right after the 50 257 text tokens (51 864 in the English-only
// models): a smaller vocabulary would send it past the end of its tables.
constexpr qint32 kMinVocab = 51864;
constexpr qint32 kMaxState = 1 << 14;
constexpr qint32 kMaxLayers = 256;
constexpr qint32 kMaxTokenBytes = 1 << 10;
constexpr qint32 kMaxNameBytes = 256;

// Bytes per block and elements per block of the ggml tensor types a whisper model may hold.
struct TypeSize {
    int bytes;
    int block;
};
std::optional<TypeSize> typeSize(qint32 type) {
    switch (type) {
    case 0: // F32
        return TypeSize{4, 1};
    case 1: // F16
        return TypeSize{2, 1};
    case 2: // Q4_0
        return TypeSize{18, 32};
    case 3: // Q4_1
        return TypeSize{20, 32};
    case 6: // Q5_0
        return TypeSize{22, 32};
    case 7: // Q5_1
        return TypeSize{24, 32};
    case 8: // Q8_0
        return TypeSize{34, 32};
    case 10: // Q2_K
        return TypeSize{84, 256};
    case 11: // Q3_K
        return TypeSize{110, 256};
    case 12: // Q4_K
        return TypeSize{144, 256};
    case 13: // Q5_K
        return TypeSize{176, 256};
    case 14: // Q6_K
        return TypeSize{210, 256};
    default:
        return std::nullopt;
    }
}

// The block size of the weights' type for a file type (the "ftype" of the header); nothing for a
// file type whisper.cpp does not know.
std::optional<int> weightBlock(qint32 ftype) {
    static const int blocks[] = {1, 1, 32, 32, -1, -1, -1, 32, 32, 32, 256, 256, 256, 256, 256};
    const qint32 type = ftype % 1000; // the thousands count the quantisation version
    if (ftype < 0 || type >= qint32(std::size(blocks)) || blocks[type] < 0)
        return std::nullopt;
    return blocks[type];
}

class Reader {
public:
    explicit Reader(QFile &file) : m_file(file), m_size(file.size()) {}

    qint64 left() const { return m_size - m_file.pos(); }

    bool i32(qint32 &v) {
        char b[4];
        if (m_file.read(b, 4) != 4)
            return false;
        std::memcpy(&v, b, 4); // whisper.cpp reads its files in the machine's order
        return true;
    }
    bool skip(qint64 n) { return n >= 0 && n <= left() && m_file.seek(m_file.pos() + n); }
    QByteArray read(qint64 n) { return n >= 0 && n <= left() ? m_file.read(n) : QByteArray(); }

private:
    QFile &m_file;
    qint64 m_size;
};

struct Header {
    qint32 vocab, audioContext, audioState, audioHeads, audioLayers, textContext, textState, textHeads, textLayers,
        mels, ftype;
};

// The elements whisper.cpp allocates for a model of `h`, before it reads a weight.
qint64 expectedElements(const Header &h) {
    const qint64 s = h.audioState;
    const qint64 encoder = s * h.audioContext + 3 * qint64(h.mels) * s + s + 3 * s * s + s + 2 * s;
    const qint64 norm = 2 * s;
    const qint64 attention = 4 * s * s + 3 * s;
    const qint64 mlp = 8 * s * s + 5 * s;
    const qint64 decoder = s * h.textContext + s * h.vocab + 2 * s;
    return encoder + h.audioLayers * (2 * norm + attention + mlp) + decoder +
           h.textLayers * (3 * norm + 2 * attention + mlp);
}

QString headerFlaw(const Header &h) {
    const auto within = [](qint32 v, qint32 low, qint32 high) { return v >= low && v <= high; };
    if (!within(h.vocab, kMinVocab, kMaxVocab))
        return u"vocabulaire de %1 mots"_s.arg(h.vocab);
    if (h.audioContext != kAudioContext || h.textContext != kTextContext)
        return u"contextes %1 et %2"_s.arg(h.audioContext).arg(h.textContext);
    if (!within(h.audioState, 1, kMaxState) || h.textState != h.audioState)
        return u"dimensions %1 et %2"_s.arg(h.audioState).arg(h.textState);
    if (!within(h.audioHeads, 1, h.audioState) || h.audioState % h.audioHeads != 0 ||
        !within(h.textHeads, 1, h.textState) || h.textState % h.textHeads != 0)
        return u"têtes d'attention %1 et %2"_s.arg(h.audioHeads).arg(h.textHeads);
    if (!within(h.audioLayers, 1, kMaxLayers) || !within(h.textLayers, 1, kMaxLayers))
        return u"couches %1 et %2"_s.arg(h.audioLayers).arg(h.textLayers);
    if (h.mels != 80 && h.mels != 128)
        return u"%1 bandes mel"_s.arg(h.mels);
    const auto block = weightBlock(h.ftype);
    if (!block)
        return u"type de poids %1"_s.arg(h.ftype);
    if (h.audioState % *block != 0)
        return u"dimension %1 pour des poids par blocs de %2"_s.arg(h.audioState).arg(*block);
    return {};
}

QString walk(QFile &file) {
    Reader in(file);
    qint32 magic = 0;
    if (!in.i32(magic) || quint32(magic) != kMagic)
        return u"signature ggml absente"_s;
    Header h{};
    for (qint32 *field : {&h.vocab, &h.audioContext, &h.audioState, &h.audioHeads, &h.audioLayers, &h.textContext,
                          &h.textState, &h.textHeads, &h.textLayers, &h.mels, &h.ftype})
        if (!in.i32(*field))
            return u"en-tête tronqué"_s;
    if (const QString flaw = headerFlaw(h); !flaw.isEmpty())
        return u"en-tête incohérent (%1)"_s.arg(flaw);

    qint32 filterMels = 0, filterBins = 0;
    if (!in.i32(filterMels) || !in.i32(filterBins))
        return u"filtres mel tronqués"_s;
    if (filterMels != h.mels || filterBins != kFftBins || !in.skip(qint64(filterMels) * filterBins * 4))
        return u"filtres mel incohérents"_s;

    qint32 words = 0;
    if (!in.i32(words) || words < 0 || words > h.vocab)
        return u"vocabulaire incohérent"_s;
    for (qint32 i = 0; i < words; ++i) {
        qint32 length = 0;
        if (!in.i32(length) || length < 0 || length > kMaxTokenBytes || !in.skip(length))
            return u"vocabulaire tronqué au mot %1"_s.arg(i);
    }

    // The weights, to the last byte: every tensor once, its header sane and its data in the file.
    const qint64 expectedTensors = 11 + 15 * qint64(h.audioLayers) + 24 * qint64(h.textLayers);
    QSet<QByteArray> names;
    qint64 elements = 0;
    while (in.left() > 0) {
        qint32 dims = 0, nameBytes = 0, type = 0;
        if (!in.i32(dims) || !in.i32(nameBytes) || !in.i32(type))
            return u"poids tronqués"_s;
        const auto size = typeSize(type);
        if (dims < 1 || dims > 3 || nameBytes < 1 || nameBytes > kMaxNameBytes || !size)
            return u"poids incohérents (tenseur %1)"_s.arg(names.size() + 1);
        qint64 count = 1;
        for (qint32 d = 0; d < dims; ++d) {
            qint32 extent = 0;
            if (!in.i32(extent))
                return u"poids tronqués"_s;
            if (extent < 1 || count * extent > std::numeric_limits<qint32>::max())
                return u"poids incohérents (tenseur %1)"_s.arg(names.size() + 1);
            count *= extent;
        }
        const QByteArray name = in.read(nameBytes);
        if (name.size() != nameBytes || names.contains(name))
            return u"poids incohérents (tenseur %1)"_s.arg(names.size() + 1);
        names.insert(name);
        if (count % size->block != 0 || !in.skip(count / size->block * size->bytes))
            return u"poids tronqués (%1)"_s.arg(QString::fromUtf8(name));
        elements += count;
        if (names.size() > expectedTensors)
            break;
    }
    if (names.size() != expectedTensors)
        return u"%1 tenseurs au lieu de %2"_s.arg(names.size()).arg(expectedTensors);
    if (elements != expectedElements(h))
        return u"taille des poids incohérente avec l'en-tête"_s;
    return {};
}

QString fingerprint(const QFileInfo &info) {
    return u"%1:%2"_s.arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

QString damagedText(const QString &name) {
    return u"Modèle Whisper « %1 » endommagé : supprimez-le ou retéléchargez-le."_s.arg(name);
}

QString flaw(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return walk(file);
}

void verify(const QString &name, const QString &path, const RunContext &context) {
    const QFileInfo info(path);
    if (!flaw(path).isEmpty())
        throw TranscriptionError(damagedText(name));
    // A file of exactly the published size is taken for the published file: its digest must be
    // the published one. Reading a few hundred megabytes takes a moment, so a file found good is
    // not read again while its size and time stay the same.
    const auto size = WhisperModels::publishedSize(name);
    const auto sha1 = WhisperModels::knownSha1(name);
    if (!size || !sha1 || info.size() != *size)
        return;
    const QString key = u"tobrix.whisper.verified."_s + name;
    Defaults defaults;
    if (defaults.string(key) == fingerprint(info))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TranscriptionError(damagedText(name));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = file.read(block.data(), block.size())) > 0;) {
        hash.addData(QByteArrayView(block.constData(), n));
        context.checkCancelled();
    }
    if (hash.result().toHex() != *sha1)
        throw TranscriptionError(damagedText(name));
    defaults.setString(key, fingerprint(info));
}

} // namespace WhisperModelCheck
