#!/usr/bin/env bash
# The main job: encodes a WAV file with both plug-ins through the command-line host.
#   scripts/encode.sh [INPUT.wav] [OUTPUT_FOLDER]
# Without an input it makes a 20-second stereo sample. Outputs go to OUTPUT_FOLDER
# (default: out/), one file per output choice shown below.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target riplhost aacplug lossplug >/dev/null

out=${2:-out}
mkdir -p "$out"
out=$(cd "$out" && pwd)
input=${1:-}
if [ -z "$input" ]; then
  input="$out/sample.wav"
  ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=20" \
    -f lavfi -i "sine=frequency=660:duration=20" \
    -filter_complex "[0][1]amerge=inputs=2,volume=4" -ar 44100 -c:a pcm_s16le "$input"
fi

host=build/bin/riplhost
tags=(--tag title="Sample" --tag artist="Tolvana" --tag album="Plug-in demo" --tag track=1/1)
$host list
$host encode "$input" --plugin aacplug --mode 2 -o "$out/sample-aac-lc" "${tags[@]}" --replaygain
$host encode "$input" --plugin aacplug --mode 3 -o "$out/sample-he-aac" "${tags[@]}" --replaygain
$host encode "$input" --plugin aacplug --mode 1 -o "$out/sample-he-aac-v2" "${tags[@]}" \
  --bitrate 32 --channel-mode ps
$host encode "$input" --plugin lossplug -o "$out/sample-lossless" "${tags[@]}"
ls -l "$out"
