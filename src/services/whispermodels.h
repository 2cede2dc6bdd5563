#pragma once

#include "core/runcontext.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The ggml model files of the speech recogniser: "ggml-NAME.bin" in the user's models folder
// (…/Tobrix/models), fetched on first use from whisper.cpp's public model location, or from
// TOBRIX_WHISPER_MODEL_URL when it is set.
//
// A download lands in a temporary file beside the model and is renamed only once complete and
// checked: its size against the announced length, its SHA-1 against whisper.cpp's list of
// models. A name outside that list is fetched only from TOBRIX_WHISPER_MODEL_URL, whose
// "ggml-NAME.bin.sha1" then gives the expected digest; from the public location it is refused.
namespace WhisperModels {

QString folder();
// Throws TranscriptionError for a name that is not a plain file name part.
QString path(const QString &name);
// The SHA-1 (hex) whisper.cpp publishes for a model, when it lists it.
std::optional<QByteArray> knownSha1(const QString &name);
// The size of a model's file as whisper.cpp publishes it, for the models the settings offer.
std::optional<qint64> publishedSize(const QString &name);
// How long a model download may take, and wait for its next byte: a mirror that stops sending
// (or trickles nothing) is given up after `idleMs`, long before the whole transfer's bound.
struct DownloadLimits {
    int totalMs = 2 * 60 * 60 * 1000;
    int idleMs = 60 * 1000;
};

// Fetches the model's file into place (see above), whether or not it is already there. Throws
// TranscriptionError like ensurePresent.
void download(const QString &name, const RunContext &context, const DownloadLimits &limits = {});

// The model's file, downloaded first when absent; progress goes to `context`. Throws
// TranscriptionError "Modèle Whisper « NAME » absent et téléchargement impossible : …".
QString ensurePresent(const QString &name, const RunContext &context);

} // namespace WhisperModels
