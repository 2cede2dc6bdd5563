#include "jsonformatter.h"

#include "core/toolengine.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <vector>

namespace JsonFormatter {

namespace {

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// What ends a number or a literal in an accepted text.
bool endsScalar(char16_t c) {
    return c == u',' || c == u']' || c == u'}' || isSpace(c);
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The four hex digits of a \u escape, or -1.
int hexUnit(const char16_t *p) {
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// How many characters one decoded unit takes once written back in a string.
int escapedWidth(char16_t c) {
    if (c >= 0x20)
        return c == u'"' || c == u'\\' ? 2 : 1;
    return c == u'\b' || c == u'\f' || c == u'\n' || c == u'\r' || c == u'\t' ? 2 : 6;
}

// Where each object and array ends, in the order they open.
struct Container {
    qsizetype close = 0; // position of the closing bracket
    quint32 after = 0;   // index of the first container that opens after this one has closed
};

// The checking pass. It takes exactly what the strict reader takes: any character inside a
// string (control characters included), a backslash before any ASCII character, \u with four hex
// digits, and the numbers its lenient scan reads and the double conversion accepts — and, beyond
// that reader, numbers whose digits are all there but whose value a double cannot hold. On the way it
// adds up the length the formatted text can reach at most (every key kept).
class Checker {
public:
    explicit Checker(QStringView text) : m_begin(text.utf16()), m_p(m_begin), m_end(m_begin + text.size()) {}

    bool run() {
        skipSpace();
        if (!value(0))
            return false;
        skipSpace();
        return m_p == m_end;
    }

    std::vector<Container> containers;
    qsizetype bound = 0;

private:
    void skipSpace() {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    bool at(char16_t c) const { return m_p < m_end && *m_p == c; }

    bool value(int depth) {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case u'{':
            return object(depth);
        case u'[':
            return array(depth);
        case u'"':
            return string();
        case u't':
            return literal(u"true");
        case u'f':
            return literal(u"false");
        case u'n':
            return literal(u"null");
        default:
            return number();
        }
    }

    // Opens a container at `depth`: its index, or nothing past the depth bound.
    std::optional<size_t> open(int depth) {
        if (depth >= kMaxDepth)
            return std::nullopt;
        containers.emplace_back();
        bound += 2 * depth + 4;
        ++m_p;
        skipSpace();
        return containers.size() - 1;
    }

    void close(size_t index) {
        containers[index] = {m_p - m_begin, quint32(containers.size())};
        ++m_p;
    }

    // After an element: true on a comma (and moves past it), false on the closing bracket.
    std::optional<bool> separator(char16_t closing) {
        skipSpace();
        if (at(u',')) {
            ++m_p;
            skipSpace();
            return true;
        }
        if (at(closing))
            return false;
        return std::nullopt;
    }

    // A container at `depth` up to `closing`, each element read by `element` and adding
    // `perElement` (its indent, separator and line break) to the output bound.
    template <typename Element> bool container(int depth, char16_t closing, int perElement, Element element) {
        const auto index = open(depth);
        if (!index)
            return false;
        if (!at(closing)) {
            for (;;) {
                bound += 2 * depth + perElement;
                if (!element())
                    return false;
                const auto more = separator(closing);
                if (!more)
                    return false;
                if (!*more)
                    break;
            }
        }
        close(*index);
        return true;
    }

    bool array(int depth) {
        return container(depth, u']', 4, [&] { return value(depth + 1); });
    }

    bool object(int depth) {
        return container(depth, u'}', 7, [&] {
            if (!at(u'"') || !string())
                return false;
            skipSpace();
            if (!at(u':'))
                return false;
            ++m_p;
            skipSpace();
            return value(depth + 1);
        });
    }

    // The strict reader works on UTF-8, where a lone surrogate has become '?': after a backslash
    // that is an ordinary escape, while any other non-ASCII character there is refused.
    bool loneSurrogate(const char16_t *p) const {
        if (QChar::isLowSurrogate(*p))
            return true; // a backslash precedes it
        return QChar::isHighSurrogate(*p) && (p + 1 == m_end || !QChar::isLowSurrogate(p[1]));
    }

    bool string() {
        const char16_t *p = m_p + 1;
        qsizetype width = 2;
        for (;;) {
            if (p == m_end)
                return false;
            const char16_t c = *p;
            if (c == u'"')
                break;
            if (c != u'\\') {
                width += c < 0x20 ? escapedWidth(c) : 1;
                ++p;
                continue;
            }
            if (++p == m_end)
                return false;
            char16_t unit = *p;
            switch (unit) {
            case u'b':
                unit = u'\b';
                break;
            case u'f':
                unit = u'\f';
                break;
            case u'n':
                unit = u'\n';
                break;
            case u'r':
                unit = u'\r';
                break;
            case u't':
                unit = u'\t';
                break;
            case u'u': {
                const int decoded = m_end - p > 4 ? hexUnit(p + 1) : -1;
                if (decoded < 0)
                    return false;
                unit = char16_t(decoded);
                p += 4;
                break;
            }
            default:
                if (unit >= 0x80 && !loneSurrogate(p))
                    return false;
            }
            width += escapedWidth(unit);
            ++p;
        }
        m_p = p + 1;
        bound += width;
        return true;
    }

    bool literal(QStringView word) {
        if (m_end - m_p < word.size() || QStringView(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        bound += word.size();
        return true;
    }

    // The strict reader's scan: a sign, "0" or digits, a fraction, an exponent, each part
    // optional; the double conversion then decides. Plain forms short enough to stay well within
    // a double's range are taken without converting.
    bool number() {
        const char16_t *start = m_p;
        const char16_t *p = m_p;
        if (p < m_end && *p == u'-')
            ++p;
        const char16_t *integer = p;
        if (p < m_end && *p == u'0')
            ++p;
        else
            while (p < m_end && isDigit(*p))
                ++p;
        bool plain = p > integer;
        bool mantissaDigits = p > integer;
        if (p < m_end && *p == u'.') {
            const char16_t *fraction = ++p;
            while (p < m_end && isDigit(*p))
                ++p;
            plain = plain && p > fraction;
            mantissaDigits = mantissaDigits || p > fraction;
        }
        bool exponentDigits = true;
        if (p < m_end && (*p == u'e' || *p == u'E')) {
            plain = false;
            ++p;
            if (p < m_end && (*p == u'-' || *p == u'+'))
                ++p;
            const char16_t *exponent = p;
            while (p < m_end && isDigit(*p))
                ++p;
            exponentDigits = p > exponent;
        }
        m_p = p;
        bound += p - start;
        if (plain && p - start <= 300)
            return true;
        QByteArray token;
        token.reserve(p - start);
        for (const char16_t *c = start; c < p; ++c)
            token += char(*c);
        bool ok = false;
        token.toDouble(&ok);
        // A number past the range of a double (1e400, 1e-400) is still a JSON number, which the
        // formatter writes as it is; the strict reader alone refuses it.
        return ok || (mantissaDigits && exponentDigits);
    }

    const char16_t *m_begin;
    const char16_t *m_p;
    const char16_t *m_end;
};

// A member of an object being written: where its key and value are in the text.
struct Member {
    const char16_t *key;   // after the opening quote
    qsizetype keyLength;   // up to the closing quote
    const char16_t *value; // first character
    quint32 index;         // the value's container index, when it is one
    qint32 decoded;        // the key's decoded text among the object's, or -1 when written plainly
};

// The writing pass over a checked text. With `CountOnly` nothing is written: it measures the
// length the formatted text would take, plus two per non-empty container (the bound below is
// stated in that measure).
template <bool CountOnly> class Writer {
public:
    Writer(QStringView text, const std::vector<Container> &containers, char16_t *out)
        : m_begin(text.utf16()), m_end(m_begin + text.size()), m_containers(containers), m_out(out),
          m_members(kMaxDepth + 1), m_keys(kMaxDepth + 1) {}

    void document() {
        quint32 next = 0;
        value(skipSpace(m_begin), next, 0);
    }

    qsizetype written() const { return m_written; }
    qsizetype measure() const { return m_written + m_extra; }

private:
    void put(char16_t c) {
        if constexpr (!CountOnly)
            m_out[m_written] = c;
        ++m_written;
    }
    void put(const char16_t *s, qsizetype n) {
        if constexpr (!CountOnly)
            std::copy_n(s, n, m_out + m_written);
        m_written += n;
    }
    template <qsizetype N> void put(const char16_t (&s)[N]) { put(s, N - 1); }
    void indent(int depth) {
        if constexpr (!CountOnly)
            std::fill_n(m_out + m_written, 2 * depth, u' ');
        m_written += 2 * depth;
    }

    const char16_t *skipSpace(const char16_t *p) const {
        while (p < m_end && isSpace(*p))
            ++p;
        return p;
    }

    const char16_t *scalarEnd(const char16_t *p) const {
        while (p < m_end && !endsScalar(*p))
            ++p;
        return p;
    }

    // From an opening quote to after the closing one; tells whether a backslash occurs.
    static const char16_t *stringEnd(const char16_t *p, bool &escaped) {
        for (++p; *p != u'"'; ++p) {
            if (*p == u'\\') {
                escaped = true;
                ++p;
            }
        }
        return p + 1;
    }

    // Past the value at `p`; `next` moves past the containers it holds.
    const char16_t *skipValue(const char16_t *p, quint32 &next) const {
        if (*p == u'[' || *p == u'{') {
            const Container &c = m_containers[next];
            next = c.after;
            return m_begin + c.close + 1;
        }
        if (*p == u'"') {
            bool escaped = false;
            return stringEnd(p, escaped);
        }
        return scalarEnd(p);
    }

    // Writes the value at `p` and returns the position after it; a container takes the index
    // `next`, which then moves past it.
    const char16_t *value(const char16_t *p, quint32 &next, int depth) {
        switch (*p) {
        case u'[': {
            const quint32 index = next;
            next = m_containers[index].after;
            array(p, index, depth);
            return m_begin + m_containers[index].close + 1;
        }
        case u'{': {
            const quint32 index = next;
            next = m_containers[index].after;
            object(p, index, depth);
            return m_begin + m_containers[index].close + 1;
        }
        case u'"':
            return string(p);
        default: {
            const char16_t *end = scalarEnd(p);
            put(p, end - p);
            return end;
        }
        }
    }

    void empty(char16_t opening, char16_t closing, int depth) {
        put(opening);
        put(u"\n\n");
        indent(depth);
        put(closing);
    }

    void array(const char16_t *p, quint32 index, int depth) {
        p = skipSpace(p + 1);
        if (*p == u']')
            return empty(u'[', u']', depth);
        m_extra += 2;
        put(u"[\n");
        quint32 next = index + 1;
        for (;;) {
            indent(depth + 1);
            p = skipSpace(value(p, next, depth + 1));
            if (*p != u',')
                break;
            put(u",\n");
            p = skipSpace(p + 1);
        }
        put(u'\n');
        indent(depth);
        put(u']');
    }

    void object(const char16_t *p, quint32 index, int depth) {
        p = skipSpace(p + 1);
        if (*p == u'}')
            return empty(u'{', u'}', depth);
        std::vector<Member> &members = m_members[depth];
        std::vector<QString> &keys = m_keys[depth];
        members.clear();
        keys.clear();
        quint32 next = index + 1;
        for (;;) {
            bool escaped = false;
            const char16_t *keyEnd = stringEnd(p, escaped);
            Member m{p + 1, keyEnd - p - 2, nullptr, 0, -1};
            if (escaped) {
                m.decoded = qint32(keys.size());
                keys.push_back(decode(p));
            }
            p = skipSpace(skipSpace(keyEnd) + 1); // past the colon
            m.value = p;
            m.index = next;
            p = skipSpace(skipValue(p, next));
            members.push_back(m);
            if (*p != u',')
                break;
            p = skipSpace(p + 1);
        }
        const auto key = [&keys](const Member &m) {
            return m.decoded < 0 ? QStringView(m.key, m.keyLength) : QStringView(keys[m.decoded]);
        };
        std::stable_sort(members.begin(), members.end(),
                         [&key](const Member &a, const Member &b) { return key(a) < key(b); });
        // Of keys given twice the last one counts, as the strict reader decides.
        auto kept = members.begin();
        for (auto it = members.begin() + 1; it != members.end(); ++it) {
            if (key(*it) != key(*kept))
                ++kept;
            *kept = *it;
        }
        members.erase(kept + 1, members.end());

        m_extra += 2;
        put(u"{\n");
        for (size_t i = 0; i < members.size(); ++i) {
            const Member &m = members[i];
            indent(depth + 1);
            string(m.key - 1);
            put(u" : ");
            quint32 valueIndex = m.index;
            value(m.value, valueIndex, depth + 1);
            if (i + 1 < members.size())
                put(u",\n");
        }
        put(u'\n');
        indent(depth);
        put(u'}');
    }

    // The unit the escape at `p` (a backslash) stands for; `p` moves past the escape.
    static char16_t unescape(const char16_t *&p) {
        const char16_t e = p[1];
        p += 2;
        switch (e) {
        case u'b':
            return u'\b';
        case u'f':
            return u'\f';
        case u'n':
            return u'\n';
        case u'r':
            return u'\r';
        case u't':
            return u'\t';
        case u'u': {
            const char16_t unit = char16_t(hexUnit(p));
            p += 4;
            return unit;
        }
        default:
            return e; // '"', '\\', '/' and any other character the strict reader lets through
        }
    }

    static QString decode(const char16_t *p) {
        QString text;
        for (++p; *p != u'"';)
            text += *p == u'\\' ? unescape(p) : *p++;
        return text;
    }

    void putEscaped(char16_t c) {
        switch (c) {
        case u'"':
            return put(u"\\\"");
        case u'\\':
            return put(u"\\\\");
        case u'\b':
            return put(u"\\b");
        case u'\f':
            return put(u"\\f");
        case u'\n':
            return put(u"\\n");
        case u'\r':
            return put(u"\\r");
        case u'\t':
            return put(u"\\t");
        default:
            if (c >= 0x20)
                return put(c);
            static constexpr char16_t hex[] = u"0123456789abcdef";
            put(u"\\u00");
            put(hex[c >> 4]);
            put(hex[c & 0xf]);
        }
    }

    // Writes the string opening at `p`: as it stands unless it holds escapes or control
    // characters, which are decoded and written again in the one escaped form.
    const char16_t *string(const char16_t *p) {
        const char16_t *run = p++;
        while (*p != u'"' && *p != u'\\' && *p >= 0x20)
            ++p;
        if (*p == u'"') {
            put(run, p + 1 - run);
            return p + 1;
        }
        put(run, p - run);
        while (*p != u'"')
            putEscaped(*p == u'\\' ? unescape(p) : *p++);
        put(u'"');
        return p + 1;
    }

    const char16_t *m_begin;
    const char16_t *m_end;
    const std::vector<Container> &m_containers;
    char16_t *m_out;
    qsizetype m_written = 0;
    qsizetype m_extra = 0;
    // One list per depth, reused from object to object.
    std::vector<std::vector<Member>> m_members;
    std::vector<std::vector<QString>> m_keys;
};

QString parseMessage(const QJsonParseError &error) {
    QString what;
    switch (error.error) {
    case QJsonParseError::UnterminatedObject:
        what = QStringLiteral("objet non terminé");
        break;
    case QJsonParseError::MissingNameSeparator:
        what = QStringLiteral("« : » manquant après une clé");
        break;
    case QJsonParseError::UnterminatedArray:
        what = QStringLiteral("tableau non terminé");
        break;
    case QJsonParseError::MissingValueSeparator:
        what = QStringLiteral("« , » manquante entre deux valeurs");
        break;
    case QJsonParseError::IllegalValue:
        what = QStringLiteral("valeur non reconnue");
        break;
    case QJsonParseError::TerminationByNumber:
        what = QStringLiteral("le texte s'arrête au milieu d'un nombre");
        break;
    case QJsonParseError::IllegalNumber:
        what = QStringLiteral("nombre mal formé");
        break;
    case QJsonParseError::IllegalEscapeSequence:
        what = QStringLiteral("séquence d'échappement invalide");
        break;
    case QJsonParseError::IllegalUTF8String:
        what = QStringLiteral("texte UTF-8 invalide");
        break;
    case QJsonParseError::UnterminatedString:
        what = QStringLiteral("chaîne non terminée");
        break;
    case QJsonParseError::MissingObject:
        what = QStringLiteral("objet attendu");
        break;
    case QJsonParseError::DeepNesting:
        what = QStringLiteral("imbrication trop profonde");
        break;
    case QJsonParseError::DocumentTooLarge:
        what = QStringLiteral("document trop volumineux");
        break;
    case QJsonParseError::GarbageAtEnd:
        what = QStringLiteral("contenu en trop après la valeur");
        break;
    default:
        what = error.errorString();
        break;
    }
    return what + QStringLiteral(" (position %1)").arg(error.offset);
}

// The nesting depth as counted on the text itself, brackets inside strings aside: the position
// of the first bracket past the bound, if any. A refusal for depth comes before any other.
std::optional<qsizetype> tooDeep(QStringView text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
        } else if (c == u'[' || c == u'{') {
            if (++depth > kMaxDepth)
                return i;
        } else if (c == u']' || c == u'}') {
            depth = std::max(0, depth - 1);
        }
    }
    return std::nullopt;
}

// Why a text the checking pass refused is refused, in the strict reader's words and at its
// position (in bytes of UTF-8). Only refused texts come here, so the cost of a second reading
// never falls on a valid document.
ToolError refusal(const QString &text) {
    if (const auto at = tooDeep(text))
        return ToolError::badInput(QStringLiteral("JSON invalide : imbrication trop profonde (plus de %1 niveaux, "
                                                  "position %2)")
                                       .arg(kMaxDepth)
                                       .arg(*at));
    // The strict reader only takes objects and arrays at the top level: the text goes wrapped in
    // an array, so that a top-level scalar is read too.
    const QByteArray utf8 = text.toUtf8();
    QByteArray wrapped;
    wrapped.reserve(utf8.size() + 3);
    wrapped += '[';
    wrapped += utf8;
    wrapped += "\n]";
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error == QJsonParseError::NoError && doc.array().size() == 1)
        return ToolError::failed(QStringLiteral("JSON non formaté : les deux lectures du texte ne s'accordent pas."));
    QJsonParseError shown = error;
    shown.offset = std::clamp<int>(error.offset - 1, 0, int(utf8.size()));
    if (error.error == QJsonParseError::NoError) {
        shown.error = doc.array().isEmpty() ? QJsonParseError::IllegalValue : QJsonParseError::GarbageAtEnd;
        shown.offset = 0;
    }
    return ToolError::badInput(QStringLiteral("JSON invalide : ") + parseMessage(shown));
}

} // namespace

bool accepts(QStringView text) {
    return Checker(text).run();
}

QString format(const QString &text) {
    Checker checker(text);
    if (!checker.run())
        throw refusal(text);
    // Honest documents grow by less than half once indented; a bound of four times the text
    // (and never under 32 M characters) keeps the worst input within a few hundred megabytes.
    // The checking pass counted every key; only when that exceeds the bound is the text measured
    // again with the repeated keys dropped.
    const qsizetype limit = std::max<qsizetype>(qsizetype(32) << 20, text.size() * 4);
    if (checker.bound > limit) {
        Writer<true> measure(text, checker.containers, nullptr);
        measure.document();
        if (measure.measure() > limit)
            throw ToolError::badInput(
                QStringLiteral("JSON refusé : le texte formaté serait démesuré (imbrication trop large et profonde)."));
    }
    // The bound is never under the formatted length: the buffer is taken once, and the pages
    // past the end are never touched.
    QString out;
    out.resize(checker.bound);
    Writer<false> writer(text, checker.containers, reinterpret_cast<char16_t *>(out.data()));
    writer.document();
    out.truncate(writer.written());
    return out;
}

} // namespace JsonFormatter
