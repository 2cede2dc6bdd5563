#pragma once

#include "core/runcontext.h"

#include <QImage>
#include <QString>

// The subject cut-out: a salient-object segmentation model (ISNet) run by ONNX Runtime finds the
// photo's subject; its mask becomes the alpha of the photo's own pixels.
//
// ONNX Runtime and the model are opened at the first cut-out of the process, never at start, and
// the session is kept for every later image. Inferences take turns: each already uses every core.
namespace BackgroundRemoval {

// The side of the square the model sees.
inline constexpr int kModelSide = 1024;

// The subject's mask at the model's resolution: 8-bit grayscale, kModelSide × kModelSide,
// 255 where the subject is. Throws ToolError::failed when the engine cannot be opened, or
// ToolError::cancelled when the run is cancelled, the inference being stopped on the way.
QImage modelMask(const QImage &image, const RunContext &context = {});

// Whether a model mask holds a subject: enough pixels the model is sure of, making a fair share of
// what it puts in front (a featureless image gets only unsure blotches).
bool holdsSubject(const QImage &mask);

// The mask with only the subject: the regions the model is sure of (specks aside) and the softer
// values around them, down to faint ones; unsure blotches that touch no such region are cleared.
QImage keepSubject(const QImage &mask);

// `image` at its own size with the mask, smoothly scaled to that size, as its alpha. The colours
// are the photo's own (straight alpha), so soft edges blend without a dark or light fringe.
// An alpha the image already has is kept under the mask; what the mask removes entirely is
// transparent black. An image handed over (moved in) is converted in place, without a copy.
QImage applyMask(QImage image, const QImage &mask);

// The cut-out of `image`, read from the file called `name`. Throws ToolError::failed "Aucun sujet
// détecté dans <name>." when the model finds no subject, and what modelMask throws.
QImage cutOut(QImage image, const QString &name, const RunContext &context = {});

// Opens ONNX Runtime and loads the model now, when that has not been done yet (about 2 s), so that
// a batch can decode its first photos meanwhile. Throws what modelMask throws when it cannot.
void prepare();

// How many inference sessions this process has created (one once the engine has been used).
int sessionsCreated();

} // namespace BackgroundRemoval
