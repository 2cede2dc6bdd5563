#pragma once

#include "core/droppedfile.h"
#include "core/optionschema.h"
#include "core/toolengine.h"

#include <QList>

// PDF Sign: a visible signature (a typed name with the date, and/or the picture of a handwritten
// signature) drawn on a page, or a digital signature made with the user's PKCS#12 certificate,
// visible or not. Both append an incremental update to a copy of the PDF: the original bytes are
// kept as they are. Works through the PDF engine module (see pdfsigner.h).
namespace PDFSign {

ToolResult sign(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});

// The tool's options, in the sheet's order.
OptionSchema options();

// The picture of a handwritten signature with its light background made transparent (the ink
// keeps its colour, paler pixels fade out), cropped to the ink; null when nothing is left.
QImage inkOnly(const QImage &picture);

// `text` in WinAnsi encoding (the standard PDF fonts' own), or nothing when a character has no
// place in it.
std::optional<QByteArray> winAnsi(const QString &text);

} // namespace PDFSign
