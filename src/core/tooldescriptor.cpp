#include "tooldescriptor.h"

OptionSchema ToolDescriptor::schema() const {
    if (text == TextInput::none || OptionSchemas::find(options, QStringLiteral("text")))
        return options;
    OptionSchema all{CommonOptions::text()};
    all += options;
    return all;
}

QStringList ToolDescriptor::fields() const {
    QStringList out;
    for (const OptionSpec &s : schema())
        out << s.name;
    return out;
}
