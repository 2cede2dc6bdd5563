#pragma once

#include "toolcategory.h"

#include <QStringList>

// Description of one tool: what it is called, where it is listed, what it takes and makes.
// Carries no behaviour; ToolRunner maps `id` to the operation.
struct ToolDefinition {
    QString id;
    QString name;
    ToolCategory category = ToolCategory::files;
    QString summary;
    QString systemImage;
    QStringList acceptedExtensions; // empty: no files; {"*"}: any file
    QStringList outputExtensions;
    ExecutionMode execution = ExecutionMode::local;
    ToolStatus status = ToolStatus::ready;
    bool isNew = false;
    ToolSource source = ToolSource::official;

    bool operator==(const ToolDefinition &) const = default;
};

size_t qHash(const ToolDefinition &t, size_t seed = 0);
