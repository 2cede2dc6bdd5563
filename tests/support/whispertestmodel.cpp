/*
 * Builds a whisper.cpp ggml model file in memory and writes it in one go. write() emits the
 * header, the mel filters and the vocabulary, then every tensor through Writer, whose seeded
 * generator supplies all random values in write order. layer() adds the tensors of one encoder or
 * decoder block.
 */
#include "whispertestmodel.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QtEndian>
#include <qfloat16.h>

#include <cmath>

namespace WhisperTestModel {

namespace {

constexpr int kVocab = 51865; // multilingual: language detection and translation work
constexpr int kAudioContext = 1500;
constexpr int kTextContext = 448;
constexpr int kMels = 80;
constexpr int kFftBins = 201;
constexpr int kFileMagic = 0x67676d6c; // "ggml"
enum Type { f32 = 0, f16 = 1 };

class Writer {
public:
    // A seed yields the same file only while the tensors are written in the same order, because
    // every value is drawn from this one generator.
    Writer(quint32 seed) : m_random(seed) {}

    // i32 and f copy the value's four bytes as the host stores them.
    void i32(qint32 v) { m_out.append(reinterpret_cast<const char *>(&v), 4); }
    void f(float v) { m_out.append(reinterpret_cast<const char *>(&v), 4); }
    void bytes(const QByteArray &b) { m_out.append(b); }

    // One tensor: its header, then values drawn uniformly in ±scale (or all `fill` when scale is 0).
    void tensor(const QByteArray &name, Type type, std::initializer_list<int> dims, float scale, float fill = 0) {
        // Each tensor's header holds the dimension count, the name length, the type, each
        // dimension, then the name. The value count is the product of the dimensions: {4, 16}
        // gives 64 values, 4 bytes each as f32 or 2 bytes as f16.
        i32(qint32(dims.size()));
        i32(qint32(name.size()));
        i32(type);
        qint64 count = 1;
        for (int d : dims) {
            i32(d);
            count *= d;
        }
        bytes(name);
        for (qint64 i = 0; i < count; ++i) {
            // generateDouble() returns a value in [0, 1), so the values lie in [-scale, scale).
            const float v = scale == 0 ? fill : float((m_random.generateDouble() * 2 - 1) * scale);
            if (type == f32) {
                f(v);
            } else {
                const qfloat16 h(v);
                m_out.append(reinterpret_cast<const char *>(&h), 2);
            }
        }
    }

    QByteArray &data() { return m_out; }

private:
    QRandomGenerator m_random;
    QByteArray m_out;
};

// Short syllables, so decoded text reads as words rather than byte soup.
QByteArray word(int id) {
    // Each step writes one of the 13 consonants and one of the 5 vowels. Id 0 gives " ba", with a
    // leading space because 0 % 3 == 0, and id 14 gives "ce".
    static const char consonants[] = "bcdfglmnprstv";
    static const char vowels[] = "aeiou";
    QByteArray w;
    if (id % 3 == 0)
        w += ' ';
    int n = id;
    do {
        w += consonants[n % 13];
        n /= 13;
        w += vowels[n % 5];
        n /= 5;
    } while (n > 0);
    return w;
}

void layer(Writer &w, const QByteArray &prefix, int s, bool cross) {
    auto norm = [&](const QByteArray &name) {
        // Norm weights are all 1 (scale 0, fill 1), and their biases are small random values.
        w.tensor(prefix + name + ".weight", f32, {s}, 0, 1);
        w.tensor(prefix + name + ".bias", f32, {s}, 0.1f);
    };
    auto attention = [&](const QByteArray &name) {
        w.tensor(prefix + name + ".query.weight", f16, {s, s}, 0.5f);
        w.tensor(prefix + name + ".query.bias", f32, {s}, 0.1f);
        // The key projection is written with a weight and no bias.
        w.tensor(prefix + name + ".key.weight", f16, {s, s}, 0.5f);
        w.tensor(prefix + name + ".value.weight", f16, {s, s}, 0.5f);
        w.tensor(prefix + name + ".value.bias", f32, {s}, 0.1f);
        w.tensor(prefix + name + ".out.weight", f16, {s, s}, 0.5f);
        w.tensor(prefix + name + ".out.bias", f32, {s}, 0.1f);
    };
    norm("mlp_ln");
    w.tensor(prefix + "mlp.0.weight", f16, {s, 4 * s}, 0.5f);
    w.tensor(prefix + "mlp.0.bias", f32, {4 * s}, 0.1f);
    w.tensor(prefix + "mlp.2.weight", f16, {4 * s, s}, 0.5f);
    w.tensor(prefix + "mlp.2.bias", f32, {s}, 0.1f);
    norm("attn_ln");
    attention("attn");
    if (cross) {
        norm("cross_attn_ln");
        attention("cross_attn");
    }
}

} // namespace

bool write(const QString &path, quint32 seed, Shape shape) {
    const int s = shape.state;
    Writer w(seed);
    w.i32(kFileMagic);
    // These fields go out in the order of the file layout. The last value declares f16 as the
    // model's weight type.
    for (int v : {kVocab, kAudioContext, s, shape.heads, shape.layers, kTextContext, s, shape.heads, shape.layers,
                  kMels, int(f16)})
        w.i32(v);

    // Triangular mel filters spread evenly over the FFT bins.
    w.i32(kMels);
    w.i32(kFftBins);
    for (int m = 0; m < kMels; ++m) {
        // For m = 0 the peak is at bin 200/81 ≈ 2.47, and the triangle falls to 0 at 201/80 ≈ 2.51
        // bins on either side of it.
        const double centre = (m + 1) * double(kFftBins - 1) / (kMels + 1);
        const double width = double(kFftBins) / kMels;
        for (int b = 0; b < kFftBins; ++b)
            w.f(float(std::max(0.0, 1.0 - std::abs(b - centre) / width)));
    }

    // The text tokens; the special tokens after them are named by whisper.cpp itself.
    constexpr int kTextTokens = 50257;
    w.i32(kTextTokens);
    for (int id = 0; id < kTextTokens; ++id) {
        const QByteArray token = word(id);
        w.i32(qint32(token.size()));
        w.bytes(token);
    }

    w.tensor("encoder.positional_embedding", f32, {s, kAudioContext}, 0.5f);
    w.tensor("encoder.conv1.weight", f16, {3, kMels, s}, 0.5f);
    w.tensor("encoder.conv1.bias", f32, {1, s}, 0.1f);
    w.tensor("encoder.conv2.weight", f16, {3, s, s}, 0.5f);
    w.tensor("encoder.conv2.bias", f32, {1, s}, 0.1f);
    w.tensor("encoder.ln_post.weight", f32, {s}, 0, 1);
    w.tensor("encoder.ln_post.bias", f32, {s}, 0.1f);
    for (int i = 0; i < shape.layers; ++i)
        layer(w, "encoder.blocks." + QByteArray::number(i) + '.', s, false);
    w.tensor("decoder.positional_embedding", f32, {s, kTextContext}, 0.5f);
    w.tensor("decoder.token_embedding.weight", f16, {s, kVocab}, 1.0f);
    w.tensor("decoder.ln.weight", f32, {s}, 0, 1);
    w.tensor("decoder.ln.bias", f32, {s}, 0.1f);
    for (int i = 0; i < shape.layers; ++i)
        layer(w, "decoder.blocks." + QByteArray::number(i) + '.', s, true);

    QFile out(path);
    // Returns false when the file cannot be opened or when fewer bytes are written than were
    // built.
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(w.data()) == w.data().size();
}

} // namespace WhisperTestModel
