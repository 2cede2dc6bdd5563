#include "toolcatalogue.h"

#include <QDataStream>
#include <QIODevice>

namespace ToolCatalogue {

namespace {

// Changes whenever the layout below does.
constexpr quint32 kFormat = 0x54430001;

void writeControl(QDataStream &out, const OptionControl &c) {
    out << qint32(c.type) << c.label << c.field << qint32(c.choices.size());
    for (const auto &[shown, stored] : c.choices)
        out << shown << stored;
    out << c.choicesFromOutputs << c.placeholder << qint32(c.width) << c.secondLabel << c.secondField
        << c.secondPlaceholder << qint32(c.minimum) << qint32(c.maximum);
}

OptionControl readControl(QDataStream &in) {
    OptionControl c;
    qint32 type = 0, choices = 0, width = 0, minimum = 0, maximum = 0;
    in >> type >> c.label >> c.field >> choices;
    for (qint32 i = 0; i < choices && in.status() == QDataStream::Ok; ++i) {
        QPair<QString, QVariant> choice;
        in >> choice.first >> choice.second;
        c.choices << choice;
    }
    in >> c.choicesFromOutputs >> c.placeholder >> width >> c.secondLabel >> c.secondField >> c.secondPlaceholder >>
        minimum >> maximum;
    c.type = OptionControl::Type(type);
    c.width = width;
    c.minimum = minimum;
    c.maximum = maximum;
    return c;
}

} // namespace

QByteArray write(const QList<ToolDescriptor> &descriptors) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << kFormat << qint32(descriptors.size());
    for (const ToolDescriptor &d : descriptors) {
        out << d.id << bool(d.run) << qint32(d.text) << d.textLabel << qint32(d.controls.size());
        for (const OptionControl &c : d.controls)
            writeControl(out, c);
        out << d.extraFields << d.needsGui << d.dictation << d.folderInput;
    }
    return bytes;
}

QList<ToolDescriptor> read(const QByteArray &bytes, const std::function<ToolOperation(const QString &)> &operationFor) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 format = 0;
    qint32 count = 0;
    in >> format >> count;
    if (format != kFormat)
        return {};
    QList<ToolDescriptor> list;
    for (qint32 i = 0; i < count; ++i) {
        ToolDescriptor d;
        bool wired = false;
        qint32 text = 0, controls = 0;
        in >> d.id >> wired >> text >> d.textLabel >> controls;
        for (qint32 c = 0; c < controls && in.status() == QDataStream::Ok; ++c)
            d.controls << readControl(in);
        in >> d.extraFields >> d.needsGui >> d.dictation >> d.folderInput;
        if (in.status() != QDataStream::Ok)
            return {};
        d.text = TextInput(text);
        if (wired)
            d.run = operationFor(d.id);
        list << d;
    }
    return list;
}

} // namespace ToolCatalogue
