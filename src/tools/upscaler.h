#pragma once

#include "core/runcontext.h"

#include <QImage>
#include <QString>

#include <functional>

// Enlargement by a super-resolution network (a residual-dense network, ×2 or ×4) run by ONNX
// Runtime on the processor. The image is cut into overlapping tiles that the shared parallel loop
// runs one per core, each on a one-thread session; their results are blended with linear ramps
// across the overlaps, one band of tile rows at a time, so the memory besides the result stays
// bounded whatever the size. Alpha, which the network does not see, is enlarged with Lanczos.
namespace Upscaler {

// The side of the tiles the network sees, and by how much neighbouring tiles overlap.
inline constexpr int kTileSide = 128;
inline constexpr int kTileOverlap = 16;

// The message when the network cannot be used; Lanczos is offered instead.
QString modelMissingMessage();

// Whether the network for `factor` (2 or 4) is installed (the file exists; it may still be damaged).
bool modelPresent(int factor);

// How many tiles an image of `size` takes.
int tileCount(QSize size);

// The colours of `image` enlarged `factor` times (2 or 4) by the network: RGB, 8 bits per channel,
// its colour space kept (alpha is left to the caller). `onTile` is called after each tile (any thread).
// Throws ToolError::failed with modelMissingMessage() when the network or the runtime cannot be
// loaded, ToolError::cancelled between tiles.
QImage upscaled(const QImage &image, int factor, const RunContext &context, const std::function<void()> &onTile = {});

// The same with the network in `modelFile` (enlarging `factor` times).
QImage upscaledWith(const QString &modelFile, const QImage &image, int factor, const RunContext &context,
                    const std::function<void()> &onTile = {});

} // namespace Upscaler
