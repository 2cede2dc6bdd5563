#pragma once

#include "core/tooldescriptor.h"

#include <QByteArray>
#include <QList>

#include <functional>

// The descriptors as data: everything the command line shows and checks (ids, each tool's option
// schema: names, types, defaults, flags, help), without the operations, which stay in the code
// that links their libraries. Written at build time from the families' own descriptors, read by
// the command line at start-up.
namespace ToolCatalogue {

// Every descriptor as bytes; of an operation only whether there is one.
QByteArray write(const QList<ToolDescriptor> &descriptors);

// The descriptors `write` wrote, in the same order. Those that had an operation get
// `operationFor(id)`. Empty when the bytes are not a catalogue of this format.
QList<ToolDescriptor> read(const QByteArray &bytes, const std::function<ToolOperation(const QString &)> &operationFor);

} // namespace ToolCatalogue
