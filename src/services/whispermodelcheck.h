#pragma once

#include "core/runcontext.h"

#include <QString>

// Checks a Whisper model file before whisper.cpp reads it. whisper.cpp trusts its file: a count
// read from a damaged header sizes its buffers (a vocabulary of 2³¹ words fills the memory), an
// absurd shape trips one of ggml's assertions (the process aborts), and a file without weights
// loads as an "empty model" that transcribes nothing. So a model is loaded only once its layout
// has been walked here and found whole and coherent; one with the size of a published file must
// also have its published SHA-1 (checked once, then remembered by size and time).
namespace WhisperModelCheck {

// Why the file at `path` is not a model whisper.cpp can load safely; empty when it is one.
QString flaw(const QString &path);

// Throws TranscriptionError "Modèle Whisper « NAME » endommagé : supprimez-le ou
// retéléchargez-le." when the model's file `path` is damaged.
void verify(const QString &name, const QString &path, const RunContext &context = RunContext());

// The text of that error.
QString damagedText(const QString &name);

} // namespace WhisperModelCheck
