/*
 * Derives from a tool descriptor its catalog row and its full option list, with the editor's text
 * first when the tool reads it.
 */
#include "tooldescriptor.h"

ToolDefinition ToolDescriptor::definition() const {
    // isNew and source are not copied and keep their defaults, false and official.
    return {.id = id,
            .name = name,
            .category = category,
            .summary = summary,
            .systemImage = systemImage,
            .acceptedExtensions = acceptedExtensions,
            .outputExtensions = outputExtensions,
            .execution = execution,
            .status = status};
}

OptionSchema ToolDescriptor::schema() const {
    // A tool whose options already declare "text" keeps them as declared instead of getting a
    // second text entry.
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
