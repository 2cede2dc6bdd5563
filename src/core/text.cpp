/*
 * Moves two indices inward past spaces and tabs only: " \ta\n " gives "a\n".
 */
#include "text.h"

namespace Text {

namespace {

bool isSpaceOrTab(QChar c) {
    return c == u' ' || c == u'\t';
}

} // namespace

QString trimSpacesAndTabs(const QString &s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && isSpaceOrTab(s[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

} // namespace Text
