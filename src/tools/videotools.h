#pragma once

#include "core/tooldescriptor.h"

#include <optional>

// Video and audio-signal tools on the ffmpeg executable: each operation picks its input, names
// its output beside it, runs one fixed ffmpeg recipe and answers a one-line French summary.
namespace VideoTools {

// One descriptor per tool of the family, in catalog order.
QList<ToolDescriptor> descriptors();

// The frame rate of frame extraction for an interval in seconds, written as the shortest decimal
// that reads back as the same value, always with a fraction ("0.2", "10.0").
QString frameRate(double intervalSeconds);

// The crop values of ffmpeg's cropdetect report (the last "crop=" it printed), when they are
// four whole numbers "w:h:x:y"; anything else (no detection, a file name that happens to hold
// "crop=") gives nothing, so nothing but numbers ever reaches the crop filter.
std::optional<QString> detectedCrop(const QString &stderrText);

// Whether an .mp4 can carry an audio stream of this codec as it is.
bool mp4CarriesAudio(const QString &codec);

} // namespace VideoTools
