/*
 * Developer text tools: JSON formatting, CSV and Markdown clean-up, a regex tester, Base64 and
 * percent encoding, timestamp and colour conversion, and lorem ipsum and UUID generation. Each
 * tool is a function from options (and, for JSON and CSV, dropped files) to a ToolResult text with
 * a summary, or it throws a ToolError. descriptors() lists them and wraps each in a callable on
 * ToolJob, so every tool is reached through that list. The two file-reading tools take the
 * editor's text or each file through textInputs, then run once per input through eachInput, which
 * labels blocks and errors by file name. The regex tester checks the pattern with
 * QRegularExpression for its error text but searches with PCRE2 directly, under a time budget read
 * through callouts.
 */
#include "devtools.h"

#include "core/text.h"
#include "jsonformatter.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

// pcre2.h needs a code unit width before it is included; 16 matches QString's UTF-16 storage,
// which the _16 calls below read in place without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace DevTools {

namespace {

// Joins a count and a UTF-8 tail, so tails with accents come out right: 3 and " ligne(s)
// nettoyées." give "3 ligne(s) nettoyées.".
QString countSummary(qsizetype count, const char *tail) {
    return QString::number(count) + QString::fromUtf8(tail);
}

// Strict UTF-8: an invalid byte sequence gives nothing instead of replacement characters, and the
// stateless decoder also counts a sequence cut off at the end as an error, so half of a two-byte
// letter is refused rather than held back.
std::optional<QString> decodeUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// --- Text or files ----------------------------------------------------------------------------

// One text a tool works on: the editor's (no name), or a dropped file's.
struct Input {
    // The file's name without its folder, used to head output blocks and error messages; empty for
    // the editor's text, which eachInput relies on to output that text without a heading.
    QString name;
    // The whole decoded text, a leading byte order mark already removed.
    QString text;
};

// A file larger than this is refused rather than read: the text tools hold it whole, several
// times over.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

// The editor's text when there is one, else the text of each dropped file, in order (UTF-8, a
// byte order mark dropped). Nothing when there is neither.
QList<Input> textInputs(const ToolOptions &options, const QList<DroppedFile> &files, const RunContext &context) {
    // The editor's text wins: when it is not empty, dropped files are not even opened.
    if (!options.text().isEmpty())
        return {{QString(), options.text()}};
    QList<Input> inputs;
    for (const DroppedFile &f : files) {
        // Checked before each file, so a cancel is noticed between files rather than in the middle
        // of one.
        context.checkCancelled();
        const QString name = QFileInfo(f.path()).fileName();
        QFile file(f.path());
        if (!file.open(QIODevice::ReadOnly))
            throw ToolError::failed(QStringLiteral("Lecture impossible de « %1 » : %2").arg(name, file.errorString()));
        // The reported size refuses most large files before anything is read.
        if (file.size() > kMaxFileBytes)
            throw ToolError::badInput(QStringLiteral("Fichier trop volumineux : « %1 » (plus de 64 Mo).").arg(name));
        // Reads at most one byte past the limit, so a file that reports a small size but yields
        // more is still caught by the second check without being read whole.
        QByteArray bytes = file.read(kMaxFileBytes + 1);
        if (bytes.size() > kMaxFileBytes)
            throw ToolError::badInput(QStringLiteral("Fichier trop volumineux : « %1 » (plus de 64 Mo).").arg(name));
        // The byte order mark is dropped before decoding so it never reaches the tools as a
        // leading U+FEFF.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        const auto text = decodeUtf8(bytes);
        if (!text)
            throw ToolError::badInput(QStringLiteral("Le fichier « %1 » n'est pas un texte UTF-8.").arg(name));
        inputs << Input{name, *text};
    }
    return inputs;
}

// Runs `one` on each input; several inputs give one block each, headed by the file's name, and
// an error names the file it comes from.
QString eachInput(const QList<Input> &inputs, const std::function<QString(const QString &)> &one) {
    // A single text from the editor is returned bare; a single dropped file gets no heading
    // either, while two or more files give "name\nresult" blocks separated by a blank line.
    if (inputs.size() == 1 && inputs.first().name.isEmpty())
        return one(inputs.first().text);
    QStringList blocks;
    for (const Input &in : inputs) {
        try {
            const QString out = one(in.text);
            blocks << (inputs.size() == 1 ? out : in.name + u'\n' + out);
        } catch (const ToolError &e) {
            // Only bad-input errors are rewritten with the file's name; other kinds pass through
            // unchanged. The first failing file stops the whole run, so no partial output is
            // returned.
            if (e.kind() != ToolError::Kind::badInput)
                throw;
            throw ToolError::badInput(QStringLiteral("« %1 » : %2").arg(in.name, e.description()));
        }
    }
    return blocks.join(QStringLiteral("\n\n"));
}

// --- URL ------------------------------------------------------------------------------------

bool allowedInQuery(uchar c) {
    // Unreserved characters and the sub-delimiters, plus ':', '@', '/' and '?', stay as they are,
    // so a query such as a=1&b=2 passes through unchanged; every other byte, space and each byte
    // of a non-ASCII letter included, is escaped.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the string's terminating zero, so without the c != 0 test a zero byte
    // would count as allowed.
    return std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr && c != 0;
}

// The value of one hex digit in either case, or -1, which percentDecode treats as a malformed
// escape.
int hexValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Undoes %XX escapes byte by byte, then decodes all bytes as UTF-8, so "caf%C3%A9" gives "café".
// Text outside escapes is re-encoded to UTF-8 first, so literal non-ASCII letters and escapes can
// be mixed. A '+' stays a '+'.
std::optional<QString> percentDecode(const QString &text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype percent = text.indexOf(u'%', i);
        if (percent < 0) {
            bytes += QStringView(text).mid(i).toUtf8();
            break;
        }
        bytes += QStringView(text).mid(i, percent - i).toUtf8();
        // An escape needs two characters after the '%': "%4" or a '%' at the very end makes the
        // whole text undecodable.
        if (percent + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text[percent + 1]), lo = hexValue(text[percent + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // Always a single byte 0..255; a byte that does not fit a UTF-8 sequence makes the final
        // decode fail.
        bytes += char(hi * 16 + lo);
        i = percent + 3;
    }
    // Nothing when the bytes are not UTF-8, as for "%FF"; urlCode then shows the text as it came.
    return decodeUtf8(bytes);
}

// --- Regular expressions ----------------------------------------------------------------------

// All the matches of a pattern, with a bound on the time of the whole search. QRegularExpression
// cannot stop a match attempt once it has started, and a search the engine gives up on (its
// match limit) looks like no match; PCRE2's callouts can. The library is the one Qt Core itself
// links, so linking it costs nothing at start-up.
namespace BoundedRegex {

// Our own code for "out of time", returned by the callout; PCRE2's own codes are all above it.
constexpr int kOutOfTime = -10000;

// The deadline of one search and the number of callouts so far, shared with checkClock through the
// callout's data pointer; it lives on findAll's stack for the whole search.
struct Clock {
    QDeadlineTimer deadline;
    // Unsigned, so it wraps rather than overflowing; 2^32 is a multiple of 1024, so reads stay
    // every 1024 calls after a wrap.
    unsigned calls = 0;
};

// Called before every item of the pattern (automatic callouts); the clock is read every 1024
// calls, which keeps its cost small.
int checkClock(pcre2_callout_block_16 *, void *data) {
    // A negative return stops the match, and PCRE2 hands that value back from pcre2_match_16,
    // where findAll takes it as giving up.
    auto *clock = static_cast<Clock *>(data);
    if ((++clock->calls & 1023) == 0 && clock->deadline.hasExpired())
        return kOutOfTime;
    return 0;
}

// Every match, in order, as Qt's global match finds them (an empty match is tried again at the
// same place as a non-empty one before moving on); nothing when the search ran out of time or
// the engine gave up.
std::optional<QStringList> findAll(const QString &pattern, const QString &text, std::chrono::milliseconds budget) {
    // The compile error and its offset are not read: regex() has already validated the pattern
    // with QRegularExpression, so here a failed compile only yields nothing.
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    // The deleters free the compiled pattern, the match data and the match context on every return
    // path, the thrown UTF-16 error included.
    const auto free = [&](pcre2_code_16 *c) { ::pcre2_code_free_16(c); };
    // PCRE2_UCP matches the UseUnicodePropertiesOption used for the check in regex(), so \w and \b
    // see the same characters in both; PCRE2_AUTO_CALLOUT puts a callout before every pattern
    // item, which lets checkClock run inside one long backtracking attempt.
    std::unique_ptr<pcre2_code_16, decltype(free)> code(
        ::pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                           PCRE2_UTF | PCRE2_UCP | PCRE2_AUTO_CALLOUT, &error, &errorOffset, nullptr),
        free);
    if (!code)
        return std::nullopt;
    const auto freeData = [&](pcre2_match_data_16 *d) { ::pcre2_match_data_free_16(d); };
    // Match data sized from the pattern, so the ovector has room for every group; only group 0 is
    // read.
    std::unique_ptr<pcre2_match_data_16, decltype(freeData)> data(
        ::pcre2_match_data_create_from_pattern_16(code.get(), nullptr), freeData);
    const auto freeContext = [&](pcre2_match_context_16 *m) { ::pcre2_match_context_free_16(m); };
    std::unique_ptr<pcre2_match_context_16, decltype(freeContext)> context(::pcre2_match_context_create_16(nullptr),
                                                                           freeContext);
    // One deadline for the whole search, not per attempt: many quick matches on a long text also
    // count against the budget.
    Clock clock{QDeadlineTimer(budget)};
    ::pcre2_set_callout_16(context.get(), checkClock, &clock);

    // Offsets are in UTF-16 units, so they index the QString directly.
    const auto subject = reinterpret_cast<PCRE2_SPTR16>(text.utf16());
    const auto length = PCRE2_SIZE(text.size());
    QStringList matches;
    PCRE2_SIZE offset = 0;
    uint32_t flags = 0;
    // Goes up to length inclusive so that an empty match at the very end of the text is found, as
    // Qt's global match does.
    while (offset <= length) {
        const int rc = ::pcre2_match_16(code.get(), subject, length, offset, flags, data.get(), context.get());
        if (rc == PCRE2_ERROR_NOMATCH) {
            // A plain failed search, with no pending empty match, means there are no more matches.
            if (flags == 0)
                break;
            // No non-empty match where the empty one was: move on by one character.
            flags = 0;
            // Steps over a whole surrogate pair so the next attempt never starts between the two
            // halves of one character, an offset PCRE2 in UTF mode refuses.
            offset += offset + 1 < length && QChar::isHighSurrogate(text[offset].unicode()) &&
                              QChar::isLowSurrogate(text[offset + 1].unicode())
                          ? 2
                          : 1;
            continue;
        }
        // Unpaired surrogates in the subject are reported with these codes, told apart from
        // running out of time so that the message blames the text.
        if (rc <= PCRE2_ERROR_UTF16_ERR1 && rc >= PCRE2_ERROR_UTF16_ERR3)
            throw ToolError::badInput(
                QStringLiteral("Recherche impossible : le texte contient un caractère mal formé."));
        if (rc < 0)
            return std::nullopt; // out of time, or past the engine's own limits
        const PCRE2_SIZE *ovector = ::pcre2_get_ovector_pointer_16(data.get());
        // Group 0's start and end; the match text is copied out before the next call reuses the
        // data.
        matches << text.mid(qsizetype(ovector[0]), qsizetype(ovector[1] - ovector[0]));
        offset = ovector[1];
        // After an empty match the next attempt stays at the same offset but must be non-empty and
        // anchored there; if none, the no-match branch steps one character on. "a*" on "ba": empty
        // at 0, no non-empty at 0, step to 1; "a" at 1..2; empty at 2, none non-empty, step to 3,
        // past the end. Matches: "", "a", "".
        flags = ovector[0] == ovector[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
    return matches;
}

} // namespace BoundedRegex

// --- Dates ----------------------------------------------------------------------------------

std::optional<qint64> parseInternetDate(const QString &text) {
    // Only whole seconds with no fraction, an upper-case 'T', then Z or an offset as +hh:mm or
    // +hhmm; a lower-case 't' or a space instead of 'T' is not a date here.
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:?\d{2})$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The regex alone admits month 13 or hour 25; QDate and QTime refuse them here, and a 60th
    // second is refused too.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    qint64 offset = 0;
    const QString zone = m.captured(7);
    if (zone != QLatin1String("Z")) {
        // "+05:30" and "+0530" both become "0530": 5 hours, 30 minutes.
        const QString digits = QString(zone.mid(1)).remove(u':');
        const int hours = digits.left(2).toInt(), minutes = digits.mid(2, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The offset is local time minus UTC, so it is subtracted below: a clock time written with
        // +02:00 is 7200 seconds earlier in UTC than the same clock time written with Z.
        offset = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - offset;
}

std::optional<double> parseDecimal(const QString &text) {
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    // An exponent out of range, such as "1e400", is refused here, through ok or through the
    // finiteness test.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The fixed opening paragraph, always first in lorem's output whatever the count.
const char kLoremParagraph[] =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
    "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea "
    "commodo consequat.";

} // namespace

// Whole integers only, with an optional sign; "3.0", " 3" or an empty string give nothing, and
// callers then use their default.
std::optional<qint64> parseCount(const QString &text) {
    static const QRegularExpression re(QStringLiteral(R"(^[+-]?\d+$)"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // Digits beyond the range of qint64 fail here rather than wrapping, so they also fall back on
    // the caller's default.
    if (!ok)
        return std::nullopt;
    return v;
}

// Each character from LF through CR (LF, VT, FF, CR), NEL, LINE SEPARATOR or PARAGRAPH SEPARATOR
// ends one line. The text after the last break is always a last line, so "a\nb\n" gives "a", "b",
// "" and an empty text gives one empty line.
QStringList splitLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const ushort c = text[i].unicode();
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
            lines << text.mid(start, i - start);
            start = i + 1;
        }
    }
    lines << text.mid(start);
    return lines;
}

// Parsing and its error messages are JsonFormatter's; this only runs it once per input, so each
// dropped file is formatted on its own.
ToolResult formatJSON(const ToolOptions &options, const QList<DroppedFile> &files, const RunContext &context) {
    const QList<Input> inputs = textInputs(options, files, context);
    if (inputs.isEmpty())
        throw ToolError::badInput(QStringLiteral("Collez du JSON."));
    return ToolResult::ofText(eachInput(inputs, [](const QString &text) { return JsonFormatter::format(text); }),
                              QStringLiteral("JSON valide et formaté."), 20);
}

namespace {

// One field of a CSV record: its text (quotes undone) and whether it was quoted, which it stays.
struct CsvField {
    // For a quoted field, what lay between the quotes with doubled quotes undone and line breaks
    // kept; otherwise the text trimmed of spaces and tabs.
    QString text;
    // Set when the field began with a quote after any blanks; writeCsv then quotes it again, even
    // when its content would need no quotes.
    bool quoted = false;
    QString tail; // what followed the closing quote before the separator (not valid CSV, kept)
};

// Only space and tab: a line break is never blank here, since it ends a record.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

// The records of a CSV text as RFC 4180 reads them: fields separated by commas, records by line
// breaks (CR LF, LF or CR); a quoted field holds commas, line breaks and doubled quotes. Spaces
// and tabs around a field, outside its quotes, are dropped; nothing inside quotes changes.
std::vector<std::vector<CsvField>> parseCsv(const QString &text) {
    std::vector<std::vector<CsvField>> records;
    std::vector<CsvField> record;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Counts lines of the text, not records, so the unclosed-quote message names the line where
    // the quote opened even when earlier quoted fields hold line breaks.
    int line = 1;
    auto atBreak = [&](qsizetype at) { return at < n && (text[at] == u'\n' || text[at] == u'\r'); };
    auto skipBreak = [&] {
        // A CR LF pair is one break; a lone CR or a lone LF is one too.
        if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        ++i;
        ++line;
    };
    for (;;) {
        CsvField field;
        while (i < n && isBlank(text[i]))
            ++i;
        if (i < n && text[i] == u'"') {
            field.quoted = true;
            const int opened = line;
            ++i;
            for (;;) {
                if (i >= n)
                    throw ToolError::badInput(
                        QStringLiteral("CSV invalide : guillemet ouvert ligne %1 et jamais fermé.").arg(opened));
                if (text[i] == u'"') {
                    // A doubled quote inside quotes stands for one quote and does not close the
                    // field.
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field.text += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                // A CR is counted only when no LF follows, so a CR LF inside quotes adds one line,
                // not two.
                if (text[i] == u'\n' || (text[i] == u'\r' && !(i + 1 < n && text[i + 1] == u'\n')))
                    ++line;
                field.text += text[i++];
            }
            // Whatever follows the closing quote up to the next comma or break becomes the tail:
            // "b" x, gives text b and tail x.
            const qsizetype from = i;
            while (i < n && text[i] != u',' && !atBreak(i))
                ++i;
            field.tail = text.mid(from, i - from).trimmed();
        } else {
            const qsizetype from = i;
            while (i < n && text[i] != u',' && !atBreak(i))
                ++i;
            // An unquoted field keeps any quote after its first character as ordinary text: a"b
            // stays a"b.
            field.text = Text::trimSpacesAndTabs(text.mid(from, i - from));
        }
        record.push_back(std::move(field));
        // A comma always begins another field, so "a," ends in one empty field.
        if (i < n && text[i] == u',') {
            ++i;
            continue;
        }
        // The end of a record: a record of one empty unquoted field is a blank line.
        if (!(record.size() == 1 && !record.front().quoted && record.front().text.isEmpty()))
            records.push_back(std::move(record));
        // The vector was moved from, and a moved-from vector is valid but unspecified, so it is
        // cleared before reuse.
        record.clear();
        // Text ending in a line break gives one more, empty record after that break, which the
        // blank-line rule drops: "a\n" yields one record.
        if (i >= n)
            break;
        skipBreak();
    }
    return records;
}

// Records are joined with LF alone, so CR LF and CR between records become LF, while breaks inside
// quoted fields are written as they were read. Blanks around fields are gone, quoted fields keep
// their quotes and tail: a , "b""c" x comes out as a,"b""c"x.
QString writeCsv(const std::vector<std::vector<CsvField>> &records) {
    QStringList lines;
    for (const auto &record : records) {
        QStringList fields;
        for (const CsvField &f : record) {
            if (!f.quoted) {
                fields << f.text;
                continue;
            }
            QString escaped = f.text;
            escaped.replace(u'"', QStringLiteral("\"\""));
            fields << u'"' + escaped + u'"' + f.tail;
        }
        lines << fields.join(u',');
    }
    return lines.join(u'\n');
}

} // namespace

// count adds the records of every input, blank lines excluded, through the reference the lambda
// captures; it is read only after eachInput has returned.
ToolResult csvClean(const ToolOptions &options, const QList<DroppedFile> &files, const RunContext &context) {
    const QList<Input> inputs = textInputs(options, files, context);
    if (inputs.isEmpty())
        throw ToolError::badInput(QStringLiteral("Collez du CSV."));
    qsizetype count = 0;
    const QString out = eachInput(inputs, [&](const QString &text) {
        const auto records = parseCsv(text);
        count += qsizetype(records.size());
        return writeCsv(records);
    });
    return ToolResult::ofText(out, countSummary(count, " ligne(s) nettoyées."), 20);
}

namespace {

// The fence that opens a fenced code block ("```" or "~~~", three or more, after at most three
// spaces), or nothing.
std::optional<QString> openingFence(const QString &line) {
    // Up to three spaces of indent, then three or more backticks or tildes; the captured run is
    // the fence, whose character and length decide what closes it.
    static const QRegularExpression kFence(QStringLiteral("^ {0,3}(`{3,}|~{3,})"));
    const QRegularExpressionMatch m = kFence.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // A backtick fence's info string holds no backtick.
    if (m.captured(1).front() == u'`' && line.mid(m.capturedEnd(1)).contains(u'`'))
        return std::nullopt;
    // "````js" gives "````", which a later "```" does not close.
    return m.captured(1);
}

bool closesFence(const QString &line, const QString &fence) {
    static const QRegularExpression kClose(QStringLiteral("^ {0,3}(`{3,}|~{3,})[ \\t]*$"));
    const QRegularExpressionMatch m = kClose.match(line);
    // A closing line has the fence's character, at least as many of it, and only spaces or tabs
    // after: "~~~~" closes "~~~", "~~~ x" does not.
    return m.hasMatch() && m.captured(1).front() == fence.front() && m.captured(1).size() >= fence.size();
}

} // namespace

// Works on the editor's text only; dropped files are not read.
ToolResult markdownClean(const ToolOptions &options) {
    if (options.text().isEmpty())
        throw ToolError::badInput(QStringLiteral("Collez du Markdown."));
    // Two or more spaces at the end of a line; a single trailing space does not match and is left.
    static const QRegularExpression kTrailing(QStringLiteral("  +$"));
    const QStringList lines = splitLines(options.text());
    QStringList kept;
    bool previousBlank = false;
    std::optional<QString> fence;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Inside a fenced block every line is code: kept as it is, tabs and spaces included.
        if (fence) {
            kept << line;
            // The closing line is kept as code too; a fence never closed keeps every remaining
            // line as it is.
            if (closesFence(line, *fence))
                fence.reset();
            previousBlank = false;
            continue;
        }
        // An opening fence line is kept unchanged, tabs included, and ends any run of blank lines.
        if ((fence = openingFence(line))) {
            kept << line;
            previousBlank = false;
            continue;
        }
        // Outside fences each tab becomes two spaces, which can also make a trailing run the rule
        // below removes.
        line.replace(u'\t', QLatin1String("  "));
        const bool blank = Text::trimSpacesAndTabs(line).isEmpty();
        // Runs of blank lines, spaces-only ones included, shrink to their first.
        if (blank && previousBlank)
            continue;
        previousBlank = blank;
        // Two spaces or more before a line that goes on the paragraph are a hard line break:
        // kept as two. Anywhere else they are only trailing spaces.
        const bool nextContinues = !blank && i + 1 < lines.size() && !Text::trimSpacesAndTabs(lines[i + 1]).isEmpty();
        if (kTrailing.match(line).hasMatch()) {
            line.remove(kTrailing);
            // A line of only spaces never gets the two spaces back, so blank lines end up empty.
            if (nextContinues && !Text::trimSpacesAndTabs(line).isEmpty())
                line += QLatin1String("  ");
        }
        kept << line;
    }
    // trimmed() drops blank lines at both ends, the first line's indentation and the last line's
    // trailing spaces.
    return ToolResult::ofText(kept.join(u'\n').trimmed(), QStringLiteral("Markdown nettoyé."), 15);
}

// Encoding works on the UTF-8 bytes, so "é" becomes "w6k=".
ToolResult base64(const ToolOptions &options) {
    if (options.text().isEmpty())
        throw ToolError::badInput(QStringLiteral("Saisissez du texte."));
    if (!options.flag(QStringLiteral("decode")))
        return ToolResult::ofText(QString::fromLatin1(options.text().toUtf8().toBase64()),
                                  QStringLiteral("Encodé en Base64."), 10);
    // Pasted Base64 is usually wrapped (a line break every 76 characters): spaces and line breaks
    // anywhere are dropped, the alphabet and the padding stay strict.
    QString compact = options.text();
    compact.removeIf([](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; });
    const auto invalid = [] { return ToolError::badInput(QStringLiteral("Base64 invalide.")); };
    // Non-ASCII characters cannot be Base64; refusing them first keeps toLatin1 below from turning
    // them into other bytes.
    for (QChar c : std::as_const(compact))
        if (c.unicode() > 0x7F)
            throw invalid();
    const QByteArray input = compact.toLatin1();
    // Padding is required: "YQ" is refused, "YQ==" decodes to "a".
    if (input.isEmpty() || input.size() % 4 != 0)
        throw invalid();
    // With the abort flag the result tests false on any character outside the alphabet or on
    // misplaced padding, instead of skipping it.
    const auto decoded = QByteArray::fromBase64Encoding(input, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw invalid();
    // The decoded bytes must form UTF-8 text; binary data is refused with the same message.
    const auto text = decodeUtf8(*decoded);
    if (!text)
        throw invalid();
    return ToolResult::ofText(*text, QStringLiteral("Décodé depuis Base64."), 10);
}

ToolResult urlCode(const ToolOptions &options) {
    if (options.text().isEmpty())
        throw ToolError::badInput(QStringLiteral("Saisissez du texte."));
    // Decoding never fails: text that does not decode, such as "100%", comes back unchanged.
    if (options.flag(QStringLiteral("decode")))
        return ToolResult::ofText(percentDecode(options.text()).value_or(options.text()),
                                  QStringLiteral("URL décodée."), 10);
    QString out;
    // Each UTF-8 byte on its own: "é" becomes "%C3%A9", a space "%20", and '%' itself "%25".
    for (const char c : options.text().toUtf8()) {
        const uchar u = static_cast<uchar>(c);
        if (allowedInQuery(u))
            out += QLatin1Char(c);
        else
            out += u'%' + QStringLiteral("%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    }
    return ToolResult::ofText(out, QStringLiteral("URL encodée."), 10);
}

ToolResult uuid(const ToolOptions &options) {
    // A missing or unreadable count gives 1; "0" gives 1 and "500" gives 100.
    const qint64 count = std::clamp<qint64>(parseCount(options.string(QStringLiteral("count"))).value_or(1), 1, 100);
    QStringList ids;
    for (qint64 i = 0; i < count; ++i)
        ids << QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return ToolResult::ofText(ids.join(u'\n'), countSummary(count, " UUID généré(s)."), 10);
}

ToolResult timestamp(const ToolOptions &options) {
    const QString text = options.text().trimmed();
    const auto refuse = [] {
        return ToolError::badInput(QStringLiteral("Entrez un timestamp Unix ou une date ISO 8601."));
    };
    // A number is tried first, so any plain number is read as seconds rather than as a date.
    if (const auto v = parseDecimal(text)) {
        // Values above 1e12 are taken as milliseconds: 1700000000000 becomes 1700000000 seconds.
        const double seconds = *v > 1e12 ? *v / 1000.0 : *v;
        // Keep to years 1 … 9999, which the ISO 8601 form can write.
        if (seconds < -62135596800.0 || seconds > 253402300799.0)
            throw refuse();
        // floor keeps a fractional value on the second that contains it, below zero too: -1.5
        // gives -2.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC);
        // Always UTC with a literal Z; the fraction of a second is dropped.
        return ToolResult::ofText(when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z',
                                  QStringLiteral("Timestamp → date ISO 8601."), 10);
    }
    // Only the strict date form is converted back, to whole seconds.
    if (const auto secs = parseInternetDate(text))
        return ToolResult::ofText(QString::number(*secs), QStringLiteral("Date → Unix timestamp."), 10);
    throw refuse();
}

ToolResult color(const ToolOptions &options) {
    // Every '#' is removed, not only a leading one, after surrounding whitespace is trimmed.
    const QString hex = options.text().trimmed().remove(u'#');
    static const QRegularExpression sixHex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
    // Exactly six hex digits: the three-digit short form and an alpha channel are refused.
    if (!sixHex.match(hex).hasMatch())
        throw ToolError::badInput(QStringLiteral("Entrez une couleur HEX (ex. 5B63D6)."));
    const uint value = hex.toUInt(nullptr, 16);
    const int R = (value >> 16) & 0xFF, G = (value >> 8) & 0xFF, B = value & 0xFF;
    const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
    // HSL from the 0..1 channels. For 5B63D6 (91, 99, 214): the max is blue at 0.839, the min red
    // at 0.357, so L = 0.598, and the hue is ((r - g) / d + 4) / 6 × 360 ≈ 236.1.
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double d = mx - mn, L = (mx + mn) / 2;
    double H = 0, S = 0;
    if (mx != mn) {
        // Divides by mx + mn up to L = 0.5 and by 2 - mx - mn above it, which keeps S within 0..1.
        S = L > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        if (mx == r)
            H = (g - b) / d + (g < b ? 6 : 0);
        else if (mx == g)
            H = (b - r) / d + 2;
        else
            H = (r - g) / d + 4;
        // Sector units of 0..6 become degrees.
        H = H / 6 * 360;
    }
    // Truncation, not rounding: a hue of 236.1 shows as 236 and a lightness of 59.8 % as 59.
    const auto trunc = [](double x) { return QString::number(static_cast<qint64>(x)); };
    const QString text = QStringLiteral("HEX  #") + hex.toUpper() + u'\n' +
                         QStringLiteral("RGB  rgb(%1, %2, %3)").arg(R).arg(G).arg(B) + u'\n' +
                         QStringLiteral("HSL  hsl(%1, %2%, %3%)").arg(trunc(H), trunc(S * 100), trunc(L * 100));
    return ToolResult::ofText(text, QStringLiteral("Couleur convertie."), 10);
}

ToolResult lorem(const ToolOptions &options) {
    // Default 3, clamped to 1..20; the classic paragraph always comes first, so a count of 1 gives
    // only it.
    const qint64 count = std::clamp<qint64>(parseCount(options.string(QStringLiteral("count"))).value_or(3), 1, 20);
    // The classic paragraph first, then paragraphs of four sentences of the pool: windows of
    // consecutive sentences, then every third one, so that no two of the twenty are alike.
    static const char *const kSentences[] = {
        "Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur.",
        "Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia deserunt mollit anim id est "
        "laborum.",
        "Sed ut perspiciatis unde omnis iste natus error sit voluptatem accusantium doloremque laudantium.",
        "Totam rem aperiam, eaque ipsa quae ab illo inventore veritatis et quasi architecto beatae vitae dicta sunt "
        "explicabo.",
        "Nemo enim ipsam voluptatem quia voluptas sit aspernatur aut odit aut fugit.",
        "Sed quia consequuntur magni dolores eos qui ratione voluptatem sequi nesciunt.",
        "Neque porro quisquam est, qui dolorem ipsum quia dolor sit amet, consectetur, adipisci velit.",
        "Ut enim ad minima veniam, quis nostrum exercitationem ullam corporis suscipit laboriosam.",
        "Quis autem vel eum iure reprehenderit qui in ea voluptate velit esse quam nihil molestiae consequatur.",
        "Vel illum qui dolorem eum fugiat quo voluptas nulla pariatur.",
        "At vero eos et accusamus et iusto odio dignissimos ducimus qui blanditiis praesentium voluptatum deleniti "
        "atque corrupti.",
        "Similique sunt in culpa qui officia deserunt mollitia animi, id est laborum et dolorum fuga.",
        "Et harum quidem rerum facilis est et expedita distinctio.",
        "Nam libero tempore, cum soluta nobis est eligendi optio cumque nihil impedit quo minus id quod maxime "
        "placeat.",
        "Temporibus autem quibusdam et aut officiis debitis aut rerum necessitatibus saepe eveniet.",
        "Itaque earum rerum hic tenetur a sapiente delectus, ut aut reiciendis voluptatibus maiores alias "
        "consequatur.",
    };
    // Sixteen sentences; the modulo below wraps every index into the pool.
    constexpr qint64 kPool = qint64(std::size(kSentences));
    QStringList paragraphs{QString::fromLatin1(kLoremParagraph)};
    for (qint64 k = 1; k < count; ++k) {
        // Step 1 while k < 16, then 3. k = 1 takes sentences 1, 2, 3, 4; k = 13 takes 13, 14, 15,
        // 0; k = 16 takes 0, 3, 6, 9; k = 19 takes 3, 6, 9, 12.
        const qint64 step = 1 + 2 * (k / kPool);
        QStringList sentences;
        for (qint64 j = 0; j < 4; ++j)
            sentences << QString::fromLatin1(kSentences[(k + j * step) % kPool]);
        paragraphs << sentences.join(u' ');
    }
    return ToolResult::ofText(paragraphs.join(QLatin1String("\n\n")), countSummary(count, " paragraphe(s) générés."),
                              10);
}

// The tool's entry: a five-second budget for the whole search.
ToolResult regex(const ToolOptions &options) {
    return regex(options, std::chrono::seconds(5));
}

// Takes the search budget as a parameter; the one-argument overload passes five seconds.
ToolResult regex(const ToolOptions &options, std::chrono::milliseconds budget) {
    const QString pattern = options.string(QStringLiteral("pattern"));
    if (pattern.isEmpty())
        throw ToolError::badInput(QStringLiteral("Saisissez un motif (champ secondaire)."));
    // Unicode properties make \w, \d, \s and \b see accented letters, as ICU does. Qt's
    // compiler gives the error texts; the search itself runs on PCRE2 directly (below), which
    // can stop a match attempt in the middle.
    const QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    // The position is the offset Qt reports into the pattern.
    if (!re.isValid())
        throw ToolError::badInput(QStringLiteral("Regex invalide : ") + re.errorString() +
                                  QStringLiteral(" (position %1)").arg(re.patternErrorOffset()));
    // The options text is searched as it is, not trimmed; nothing means the budget ran out or
    // PCRE2 stopped on its own limits, reported as a failure rather than bad input.
    const auto matches = BoundedRegex::findAll(pattern, options.text(), budget);
    if (!matches)
        throw ToolError::failed(
            QStringLiteral("Recherche interrompue : le motif demande trop de calcul sur ce texte."));
    // One match per line, so empty matches show as empty lines; the count includes them.
    const QString text = matches->isEmpty() ? QStringLiteral("(aucune correspondance)") : matches->join(u'\n');
    return ToolResult::ofText(text, countSummary(matches->size(), " correspondance(s)."), 20);
}

// --- Descriptors ---------------------------------------------------------------------------

QList<ToolDescriptor> descriptors() {
    using namespace Qt::Literals::StringLiterals;
    // Shared by the Base64 and URL tools, both of which read it through flag("decode").
    const OptionSpec decode{.name = u"decode"_s,
                            .type = OptionType::boolean,
                            .defaultValue = false,
                            .label = u"Mode décodage"_s,
                            .flag = u"decode"_s,
                            .help = u"décode au lieu d'encoder (Base64, URL)"_s,
                            .control = ControlKind::toggle,
                            .aliases = {u"flagA"_s}};
    // Typed as text: a count that does not read as a number falls back on the tool's default.
    const OptionSpec count{.name = u"count"_s,
                           .label = u"Quantité"_s,
                           .flag = u"count"_s,
                           .valueName = u"N"_s,
                           .help = u"quantité à générer"_s,
                           .control = ControlKind::field,
                           .placeholder = u"3"_s,
                           .width = 70,
                           .aliases = {u"secondary"_s}};
    // Adapts a tool that reads only options to the ToolJob callable; the job's files and context
    // are not passed on.
    auto textOnly = [](ToolResult (*op)(const ToolOptions &)) {
        return [op](const ToolJob &j) { return op(j.options); };
    };
    // Text tools that also read a dropped file.
    auto withFiles = [](ToolResult (*op)(const ToolOptions &, const QList<DroppedFile> &, const RunContext &)) {
        // Passes the job's files and run context too, so textInputs can read dropped files and
        // check for cancellation between them.
        return [op](const ToolJob &j) { return op(j.options, j.files, j.context); };
    };
    // Only the JSON and CSV entries run through withFiles; the Lorem and UUID entries share the
    // count option, and the Base64 and URL entries share decode.
    return {
        {.id = u"json-formatter"_s,
         .name = u"JSON Formatter"_s,
         .category = ToolCategory::developer,
         .summary = u"Formate et valide du JSON."_s,
         .systemImage = u"curlybraces"_s,
         .run = withFiles(formatJSON),
         .text = TextInput::required},
        {.id = u"csv-cleaner"_s,
         .name = u"CSV Cleaner"_s,
         .category = ToolCategory::developer,
         .summary = u"Nettoie et uniformise un CSV."_s,
         .systemImage = u"tablecells"_s,
         .acceptedExtensions = QStringList{u"csv"_s},
         .outputExtensions = QStringList{u"csv"_s},
         .run = withFiles(csvClean),
         .text = TextInput::required,
         .textLabel = u"CSV à nettoyer"_s},
        {.id = u"markdown-cleaner"_s,
         .name = u"Markdown Cleaner"_s,
         .category = ToolCategory::developer,
         .summary = u"Nettoie du Markdown."_s,
         .systemImage = u"text.alignleft"_s,
         .run = textOnly(markdownClean),
         .text = TextInput::required,
         .textLabel = u"Markdown à nettoyer"_s},
        {.id = u"regex-tester"_s,
         .name = u"Regex Tester"_s,
         .category = ToolCategory::developer,
         .summary = u"Teste une expression régulière."_s,
         .systemImage = u"asterisk"_s,
         .run = textOnly(regex),
         .text = TextInput::required,
         .textLabel = u"Texte à tester"_s,
         .options = {{.name = u"pattern"_s,
                      .label = u"Motif"_s,
                      .flag = u"pattern"_s,
                      .valueName = u"M"_s,
                      .help = u"motif (expression régulière)"_s,
                      .control = ControlKind::field,
                      .placeholder = u"[a-z]+"_s,
                      .aliases = {u"secondary"_s}}}},
        {.id = u"base64"_s,
         .name = u"Base64 Encode / Decode"_s,
         .category = ToolCategory::developer,
         .summary = u"Encode et décode en Base64."_s,
         .systemImage = u"arrow.up.arrow.down.square"_s,
         .run = textOnly(base64),
         .text = TextInput::required,
         .options = {decode}},
        {.id = u"url-encode"_s,
         .name = u"URL Encode / Decode"_s,
         .category = ToolCategory::developer,
         .summary = u"Encode et décode des URL."_s,
         .systemImage = u"link"_s,
         .run = textOnly(urlCode),
         .text = TextInput::required,
         .options = {decode}},
        {.id = u"timestamp-converter"_s,
         .name = u"Timestamp Converter"_s,
         .category = ToolCategory::developer,
         .summary = u"Unix ↔ date lisible."_s,
         .systemImage = u"clock.arrow.2.circlepath"_s,
         .run = textOnly(timestamp),
         .text = TextInput::required,
         .textLabel = u"Timestamp Unix ou date ISO"_s},
        {.id = u"color-converter"_s,
         .name = u"Color Converter"_s,
         .category = ToolCategory::developer,
         .summary = u"HEX ↔ RGB ↔ HSL."_s,
         .systemImage = u"paintpalette"_s,
         .run = textOnly(color),
         .text = TextInput::required,
         .textLabel = u"Couleur HEX"_s},
        {.id = u"lorem-ipsum"_s,
         .name = u"Lorem Ipsum Generator"_s,
         .category = ToolCategory::developer,
         .summary = u"Génère du texte de remplissage."_s,
         .systemImage = u"text.justify"_s,
         .run = textOnly(lorem),
         .text = TextInput::optional,
         .textLabel = u"Optionnel"_s,
         .options = {count}},
        {.id = u"uuid-generator"_s,
         .name = u"UUID Generator"_s,
         .category = ToolCategory::developer,
         .summary = u"Génère des UUID."_s,
         .systemImage = u"number"_s,
         .run = textOnly(uuid),
         .text = TextInput::optional,
         .textLabel = u"Optionnel"_s,
         .options = {count}},
    };
}

} // namespace DevTools
