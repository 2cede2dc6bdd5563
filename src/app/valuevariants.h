#pragma once

#include "core/droppedfile.h"
#include "core/toolengine.h"

#include <QVariantMap>

// The forms the plain value records take for the QML views. Absent optionals become null.

// id, url, path, name, kind, ext, utType, byteSize
QVariantMap fileToVariant(const DroppedFile &file);
QVariantList filesToVariant(const QList<DroppedFile> &files);
// The file a map of that form stands for (its url, kind, ext, utType and byteSize).
DroppedFile variantToFile(const QVariantMap &map);

// outputs (paths), outputUrls, text, summary, bytesSaved, secondsSaved
QVariantMap resultToVariant(const ToolResult &result);

// Every option under its field name (outputFormat, quality, resizeWidth, scalePercent, level,
// prores, intervalSeconds, text, secondary, flagA, rangeStart, rangeEnd, position, preset,
// applyDelete, aiModel).
QVariantMap optionsToVariant(const ToolOptions &options);
// Sets one option from a view; false when the name is unknown or the value does not convert.
// A null or empty value clears the optional ones (outputFormat, resizeWidth, scalePercent).
bool applyOption(ToolOptions &options, const QString &name, const QVariant &value);
// Options from a map of that form: the defaults, then every entry through applyOption.
ToolOptions variantToOptions(const QVariantMap &map);
