#!/usr/bin/env bash
# Transcription of a 60-second clip: `tobrix run audio-to-text` against whisper.cpp's own
# command-line program built from the same source, with the same model file and thread count,
# both decoding greedily. Prints both median times, the ratio (target ≤ 1.05) and the real-time
# factor (seconds of work per second of audio).
#
# The model: $TOBRIX_BENCH_MODEL, else the user's ggml-base.bin when it has been downloaded,
# else the tiny random test model (its decoding is far cheaper than a real model's: the ratio
# then mostly weighs the fixed costs).
source "$(dirname "$0")/lib.sh"
need bc espeak-ng ffmpeg
here="$(cd "$(dirname "$0")/.." && pwd)"
cache="${TOBRIX_DEPS_CACHE:-$HOME/.cache/tobrix-deps}/whisper.cpp-1.9.1"
threads="${THREADS:-$(nproc)}"
runs="${RUNS:-3}"
work=$(mktemp -d /tmp/tobrix-bench.XXXXXX); trap 'rm -rf "$work"' EXIT

# whisper.cpp's command-line program, built once beside the library the set-up made.
cli="$cache/cli-build/bin/whisper-cli"
if [[ ! -x "$cli" ]]; then
  cmake -S "$cache/src" -B "$cache/cli-build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF -DGGML_NATIVE=OFF >/dev/null 2>&1
  cmake --build "$cache/cli-build" --target whisper-cli -j "$(nproc)" >/dev/null
fi

model="${TOBRIX_BENCH_MODEL:-}"
if [[ -z "$model" && -f "${XDG_DATA_HOME:-$HOME/.local/share}/Tobrix/models/ggml-base.bin" ]]; then
  model="${XDG_DATA_HOME:-$HOME/.local/share}/Tobrix/models/ggml-base.bin"
fi
if [[ -z "$model" ]]; then
  model="$work/ggml-bench.bin"
  "$here/build/tests/make-whisper-test-model" "$model"
fi

# 60 seconds of French speech, 16 kHz mono, as both programs read it.
text="Bonjour à tous. Nous commençons la réunion par le budget du trimestre, puis nous parlerons du calendrier."
espeak-ng -v fr -w "$work/once.wav" "$text"
ffmpeg -v error -y -stream_loop -1 -i "$work/once.wav" -t 60 -ac 1 -ar 16000 -c:a pcm_s16le "$work/clip.wav"

# Tobrix reads the model from its models folder under the name the setting gives.
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_DATA_HOME/Tobrix/models" "$XDG_CONFIG_HOME/Tobrix"
ln -s "$(readlink -f "$model")" "$XDG_DATA_HOME/Tobrix/models/ggml-bench.bin"
printf '[General]\ntobrix.whisper.model=bench\n' >"$XDG_CONFIG_HOME/Tobrix/Tobrix.conf"

tobrix_run() { rm -f "$work/clip.txt"; "$TOBRIX" run audio-to-text "$work/clip.wav"; }
cli_run() { "$cli" -m "$model" -f "$work/clip.wav" -t "$threads" -bs 1 -bo 5 -l auto -otxt -of "$work/cli" -np; }

# median_seconds ignores failures: make sure both programs really transcribe this model first.
tobrix_run >/dev/null 2>&1 || { echo "tobrix ne transcrit pas ce modèle" >&2; exit 1; }
cli_run >/dev/null 2>&1 || { echo "whisper-cli échoue sur ce modèle (le modèle aléatoire le fait planter : donnez TOBRIX_BENCH_MODEL)" >&2; exit 1; }
t_tobrix=$(median_seconds "$runs" tobrix_run)
t_cli=$(median_seconds "$runs" cli_run)
echo "modèle : $model ; fils : $threads"
echo "tobrix run audio-to-text : ${t_tobrix} s"
echo "whisper-cli              : ${t_cli} s"
echo "rapport tobrix / whisper-cli : $(ratio "$t_tobrix" "$t_cli") (objectif ≤ 1,05)"
echo "facteur temps réel (tobrix) : $(ratio "$t_tobrix" 60)"
