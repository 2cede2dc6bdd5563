/*
 * Makes text bound for a terminal harmless by turning control characters and bidirectional
 * controls into visible escapes. isHostile decides for one character, visible rewrites a whole
 * string, and Output wraps a stdio FILE as a QIODevice. When escaping, Output::writeData decodes
 * each chunk with a UTF-8 decoder kept across writes, so a character split between two chunks
 * survives.
 */
#include "terminaltext.h"

namespace TerminalText {

bool isHostile(char32_t c) {
    if (c < 0x20)
        return c != u'\t' && c != u'\n';
    if (c >= 0x7f && c <= 0x9f)
        return true;
    // Embeddings and overrides (LRE, RLE, PDF, LRO, RLO), then isolates (LRI, RLI, FSI, PDI).
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

void appendEscape(QString &out, char16_t c) {
    if (c < 0x20)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

} // namespace

QString visible(QStringView text) {
    qsizetype i = 0;
    // Fast path: text with nothing hostile in it is returned as a copy, without building a new
    // string; surrogate halves are never hostile, so pairs pass through whole.
    while (i < text.size() && !isHostile(text[i].unicode()))
        ++i;
    if (i == text.size())
        return text.toString();
    QString out;
    out.reserve(text.size() + 16);
    out += text.first(i);
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isHostile(c))
            out += QChar(c);
        else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        else
            appendEscape(out, c);
    }
    return out;
}

Output::Output(FILE *file, bool escape) : m_file(file), m_escape(escape) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 Output::writeData(const char *data, qint64 size) {
    QByteArray bytes;
    if (!m_escape) {
        bytes = QByteArray::fromRawData(data, size);
    } else {
        QString text = m_decoder.decode(QByteArrayView(data, size));
        // A CR held back from the previous write is restored in front, so a CR LF split across two
        // writes is still seen as a pair.
        if (m_pendingReturn)
            text.prepend(u'\r');
        // A carriage return at the end may be the first half of a line break.
        m_pendingReturn = text.endsWith(u'\r');
        if (m_pendingReturn)
            text.chop(1);
        bytes = visible(text).toUtf8();
    }
    if (!bytes.isEmpty() && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file) != size_t(bytes.size()))
        return -1;
    std::fflush(m_file);
    // Reports the caller's byte count rather than the escaped length, so the caller sees a
    // complete write.
    return size;
}

} // namespace TerminalText
