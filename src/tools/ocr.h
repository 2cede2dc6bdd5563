#pragma once

#include "core/runcontext.h"

#include <QImage>
#include <QStringList>

// Text recognition with Tesseract, French then English. Engines take a second to load, so they are
// kept for the life of the process; callers on several threads each get one of their own.
namespace Ocr {

// The recognised text lines of `image`, top to bottom, without empty lines. `dpi` is the image's
// resolution when it is known (a page rendered at 300 dpi); 0 for a picture of unknown resolution
// (a screenshot, a photo): the resolution is then estimated from the text, and a small picture
// is enlarged first. Throws ToolError::failed when the engine or its language data cannot be
// loaded, ToolError::cancelled when `context` is cancelled during the recognition.
// With `textLayer`, the recognised words are also written as a one-page PDF at that path: the
// words in invisible text, each over where it stands on the picture (the page is the picture's
// size at `dpi`); ToolError::failed when it cannot be written.
QStringList recognize(const QImage &image, const RunContext &context = {}, int dpi = 300,
                      const QString &textLayer = {});

} // namespace Ocr
