#pragma once

#include <QString>

// A tiny whisper.cpp model with random weights, in whisper.cpp's ggml file layout: the magic,
// the hyper-parameters, 80 mel filters, a vocabulary, then every tensor of a one-layer encoder
// and decoder with a small state. It loads and decodes like a real model (whatever it says is
// gibberish) and weighs under a megabyte, so the whole speech pipeline can be tested without
// real weights. The same seed gives the same file.
namespace WhisperTestModel {

struct Shape {
    int state = 4; // the audio and text state size
    int heads = 1;
    int layers = 1;
};

// Writes the model to `path`; false when the file cannot be written.
bool write(const QString &path, quint32 seed = 1, Shape shape = {});

} // namespace WhisperTestModel
