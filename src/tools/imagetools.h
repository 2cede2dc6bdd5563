#pragma once

#include "core/droppedfile.h"
#include "core/tooldescriptor.h"
#include "core/toolengine.h"

#include <QList>
#include <QPointF>
#include <QSize>
#include <QSizeF>

// The image tools. Each operation decodes the dropped images, redraws or re-encodes them and
// writes its outputs beside them; batches spread the images over the machine's cores while
// naming and listing outputs exactly as a one-by-one run would.
namespace ImageTools {

ToolResult convert(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});
ToolResult compress(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});
ToolResult resize(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});
ToolResult upscale(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});
// Needs a QGuiApplication (fonts).
ToolResult watermark(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});
ToolResult beautify(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult stripMetadata(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult addWhiteBackground(const QList<DroppedFile> &files, const RunContext &context = {});
// A mirror image as PNG: left-right by default, upside down when the direction is "vertical".
ToolResult flip(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});
// Opens ONNX Runtime and the subject model at its first run (see backgroundremoval.h).
ToolResult removeBackground(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult ocr(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult extractColors(const QList<DroppedFile> &files, const RunContext &context = {});
// Needs a QGuiApplication (icon theme).
ToolResult extractAppIcon(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult generateAppIconSet(const QList<DroppedFile> &files, const RunContext &context = {});
ToolResult batchRename(const QList<DroppedFile> &files, const ToolOptions &options, const RunContext &context = {});

// Geometry the operations share with their tests.

// The size `resize` gives an image of `source` size.
QSize resizeTarget(QSize source, const ToolOptions &options);
// 2, or 4 when the scale asks for 400 % or more.
int upscaleFactor(const ToolOptions &options);
// Whether the upscale uses the network: the "method" is "ia" (Lanczos otherwise, and by default).
bool upscaleWithModel(const ToolOptions &options);

// Watermark text: font size in pixels and margin for an image of that width.
int watermarkFontSize(int imageWidth);
double watermarkMargin(int imageWidth);
// The text box's lower-left corner, measured from the image's bottom-left corner (y upwards).
QPointF watermarkOrigin(QSize image, QSizeF text, double margin, const QString &position);

struct BeautifyLayout {
    QSize canvas;
    double border = 0;     // space around the screenshot
    double radius = 0;     // card corner radius
    double shadowDrop = 0; // how far the shadow falls below the card
    double shadowBlur = 0;
};
BeautifyLayout beautifyLayout(QSize image);

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

} // namespace ImageTools
