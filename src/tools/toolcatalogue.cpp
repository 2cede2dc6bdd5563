/*
 * Serialises tool descriptors to a QDataStream byte layout and reads them back, so a program can
 * learn tool ids, categories and option schemas without linking the operations. `write` emits the
 * format tag and count, then each descriptor's fields and its option specs through writeSpec. For
 * the operation it stores only a flag saying whether one exists. `read` mirrors that order field
 * by field and, for flagged descriptors, asks the caller's `operationFor` for the operation.
 */
#include "toolcatalogue.h"

#include <QDataStream>
#include <QIODevice>

namespace ToolCatalogue {

namespace {

// Changes whenever the layout below does.
constexpr quint32 kFormat = 0x54430003;

// Field order here is the byte layout: readSpec reads exactly the same sequence, enums and ints go
// out as qint32, and the choice list is preceded by its count so the reader knows how many pairs
// follow.
void writeSpec(QDataStream &out, const OptionSpec &s) {
    out << s.name << qint32(s.type) << s.defaultValue << s.label << s.flag << s.valueName << s.help << qint32(s.control)
        << qint32(s.choices.size());
    for (const auto &[shown, stored] : s.choices)
        out << shown << stored;
    out << s.choicesFromOutputs << s.placeholder << qint32(s.width) << qint32(s.minimum) << qint32(s.maximum)
        << s.positive << s.aliases;
}

// Enums and ints are read into qint32 temporaries and cast only at the end, matching the qint32
// writes; a read that fails leaves their zero defaults.
OptionSpec readSpec(QDataStream &in) {
    OptionSpec s;
    qint32 type = 0, control = 0, choices = 0, width = 0, minimum = 0, maximum = 0;
    in >> s.name >> type >> s.defaultValue >> s.label >> s.flag >> s.valueName >> s.help >> control >> choices;
    // The status check stops a corrupt count from looping past the end of the stream; a negative
    // count reads no pairs.
    for (qint32 i = 0; i < choices && in.status() == QDataStream::Ok; ++i) {
        QPair<QString, QVariant> choice;
        in >> choice.first >> choice.second;
        s.choices << choice;
    }
    in >> s.choicesFromOutputs >> s.placeholder >> width >> minimum >> maximum >> s.positive >> s.aliases;
    s.type = OptionType(type);
    s.control = ControlKind(control);
    s.width = width;
    s.minimum = minimum;
    s.maximum = maximum;
    return s;
}

} // namespace

QByteArray write(const QList<ToolDescriptor> &descriptors) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinning the stream version keeps QString, QVariant and QStringList encoded the same way for
    // the writer and for `read`, which pins the same version.
    out.setVersion(QDataStream::Qt_6_4);
    out << kFormat << qint32(descriptors.size());
    for (const ToolDescriptor &d : descriptors) {
        // Only whether `run` is set is stored; a function cannot be serialised, so `read` rebinds
        // it.
        out << d.id << d.name << qint32(d.category) << d.summary << d.systemImage << d.acceptedExtensions
            << d.outputExtensions << qint32(d.execution) << qint32(d.status) << bool(d.run) << qint32(d.text)
            << d.textLabel << qint32(d.options.size());
        for (const OptionSpec &s : d.options)
            writeSpec(out, s);
        out << d.needsGui << d.dictation << d.folderInput;
    }
    return bytes;
}

QList<ToolDescriptor> read(const QByteArray &bytes, const std::function<ToolOperation(const QString &)> &operationFor) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 format = 0;
    qint32 count = 0;
    in >> format >> count;
    // An empty or truncated byte array leaves `format` at 0, so it too gives an empty list rather
    // than a partial one.
    if (format != kFormat)
        return {};
    QList<ToolDescriptor> list;
    for (qint32 i = 0; i < count; ++i) {
        ToolDescriptor d;
        bool wired = false;
        qint32 category = 0, execution = 0, status = 0, text = 0, options = 0;
        in >> d.id >> d.name >> category >> d.summary >> d.systemImage >> d.acceptedExtensions >> d.outputExtensions >>
            execution >> status >> wired >> text >> d.textLabel >> options;
        for (qint32 o = 0; o < options && in.status() == QDataStream::Ok; ++o)
            d.options << readSpec(in);
        in >> d.needsGui >> d.dictation >> d.folderInput;
        // One status check per descriptor, after all its fields: any failed read discards the
        // whole list, so callers never get half a catalogue.
        if (in.status() != QDataStream::Ok)
            return {};
        d.category = ToolCategory(category);
        d.execution = ExecutionMode(execution);
        d.status = ToolStatus(status);
        d.text = TextInput(text);
        // operationFor is asked only for descriptors written with an operation; an empty function
        // it returns leaves the tool unwired.
        if (wired)
            d.run = operationFor(d.id);
        list << d;
    }
    return list;
}

} // namespace ToolCatalogue
