#pragma once

#include <QIODevice>
#include <QString>
#include <QStringDecoder>

#include <cstdio>

// What the command line prints comes partly from outside: AI answers, web pages, a server's error
// body, file names. On a terminal, a control sequence in such a text would be obeyed rather than
// shown (a new window title, a cleared screen, the clipboard written through OSC 52, a hyperlink,
// a bell, right-to-left text turned around). Printed to a terminal, every control character other
// than tab and line feed, and the bidirectional embeddings, overrides and isolates, become
// visible escapes; a file or a pipe receives the text as it is.
namespace TerminalText {

// `text` with its controls made visible: C0 controls as "\x1b", DEL, C1 controls and the
// bidirectional controls as "\u009b", "\u202e". A carriage return before a line feed is dropped
// (the line ends the same on a terminal). The "\uXXXX" form is also JSON's own escape, so a JSON
// document (whose C0 controls are already escaped) stays valid and means the same text.
QString visible(QStringView text);

// True for a character visible() replaces.
bool isHostile(char32_t c);

// A sequential device writing to `file`; when `escape` is set, what is written is decoded as
// UTF-8 and made visible first (a character split between two writes is kept whole).
class Output : public QIODevice {
public:
    Output(FILE *file, bool escape);
    bool isSequential() const override { return true; }
    bool escapes() const { return m_escape; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    FILE *m_file;
    bool m_escape;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    bool m_pendingReturn = false; // a carriage return ended the last write
};

} // namespace TerminalText
