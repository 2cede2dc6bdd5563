#pragma once

#include <QString>
#include <QStringView>

// The JSON formatter of the developer tools. The text is read once, in place: one pass checks
// it and notes where each object and array ends, a second writes the indented form straight into
// the result, keys sorted, numbers exactly as written.
namespace JsonFormatter {

// Deeper nesting than this is refused: each level indents every line below it, so the
// formatted text grows with the square of the depth.
inline constexpr int kMaxDepth = 512;

// Whether the text holds one JSON value that the strict reader takes, within the depth bound,
// numbers past the range of a double (1e400) included: they are valid JSON, which that reader
// alone refuses. The strict reader (QJsonDocument, on the text wrapped in an array) words the
// refusals, so the two must agree on every other text.
bool accepts(QStringView text);

// Two-space indentation, one element per line, " : " between key and value, keys sorted (of
// keys given twice the last one counts), slashes never escaped, numbers as written. Throws
// ToolError::badInput with the French description when the text is refused.
QString format(const QString &text);

} // namespace JsonFormatter
