#pragma once

#include "core/runcontext.h"

#include <QByteArray>
#include <QImage>

#include <optional>

// PNG encoding of 8-bit RGB, RGBA and grey images on every core: the rows are filtered and
// compressed in bands side by side, joined into one zlib stream. The file carries the same
// chunks Qt's writer gives the image (colour space, resolution, text), so only the speed differs.
namespace PngWriter {

// The whole file; nothing for a layout this encoder does not handle (palettes, 16 bits and the
// like): Qt's writer then does the work. Throws ToolError::cancelled between bands.
std::optional<QByteArray> encode(const QImage &image, const RunContext &context = {});

} // namespace PngWriter
