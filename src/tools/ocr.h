#pragma once

#include "core/runcontext.h"

#include <QImage>
#include <QStringList>

// Text recognition with Tesseract, French then English. Engines take a second to load, so they are
// kept for the life of the process; callers on several threads each get one of their own.
namespace Ocr {

// The recognised text lines of `image`, top to bottom, without empty lines. Throws
// ToolError::failed when the engine or its language data cannot be loaded, ToolError::cancelled
// when `context` is cancelled during the recognition.
QStringList recognize(const QImage &image, const RunContext &context = {});

} // namespace Ocr
