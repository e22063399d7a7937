#!/bin/sh
# AAC plug-in benchmark: riplhost with aacplug beside the fdkaac tool (the same fdk-aac)
# at AAC-LC 128, HE-AAC 64 and HE-AAC v2 32 kbit/s on a music-like 44.1 kHz stereo signal:
# wall-time ratio and peak RSS at 10 and 60 minutes, and the throughput of 8 tracks with
# --jobs 8 against one track alone.
#
#   bench/aac/aac_bench.sh [BUILD_DIR]        (default: build)
#
# SHORT_MIN, LONG_MIN and JOB_MIN (minutes) shorten the runs for a quick look.
set -eu

BUILD=${1:-build}
HOST="$BUILD/bin/riplhost"
SHORT_MIN=${SHORT_MIN:-10}
LONG_MIN=${LONG_MIN:-60}
JOB_MIN=${JOB_MIN:-3}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/aac-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

[ -x "$HOST" ] || { echo "no riplhost in $BUILD/bin: build first" >&2; exit 2; }
command -v fdkaac >/dev/null || { echo "the fdkaac tool is missing (apt-get install fdkaac)" >&2; exit 2; }

# Pink noise with two tones per channel, different on left and right.
make_signal() { # minutes file
    seconds=$(($1 * 60))
    ffmpeg -nostdin -v error -y \
        -f lavfi -i "anoisesrc=c=pink:r=44100:a=0.12:d=$seconds:s=1" \
        -f lavfi -i "anoisesrc=c=pink:r=44100:a=0.12:d=$seconds:s=2" \
        -f lavfi -i "sine=f=220:r=44100:d=$seconds" \
        -f lavfi -i "sine=f=331:r=44100:d=$seconds" \
        -filter_complex "[0][2]amix=inputs=2[l];[1][3]amix=inputs=2[r];[l][r]join=inputs=2:channel_layout=stereo" \
        -c:a pcm_s16le "$2"
}

# Runs a command under GNU time; prints "wall_seconds peak_rss_kib".
measure() {
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" || {
        cat "$WORK/err.txt" >&2
        echo "failed: $*" >&2
        exit 1
    }
    cat "$WORK/time.txt"
}

printf "%-8s %4s  %10s %10s %7s  %12s %12s\n" setting min "riplhost s" "fdkaac s" ratio "riplhost KiB" "fdkaac KiB"
for minutes in $SHORT_MIN $LONG_MIN; do
    input="$WORK/in$minutes.wav"
    make_signal "$minutes" "$input"
    for setting in "LC128 2 128 stereo 2" "HE64 3 64 stereo 5" "HEv2-32 3 32 ps 29"; do
        set -- $setting
        name=$1 mode=$2 kbps=$3 channels=$4 profile=$5
        ours=$(measure "$HOST" encode "$input" --plugin aacplug --mode "$mode" \
            --bitrate "$kbps" --channel-mode "$channels" -o "$WORK/ours")
        theirs=$(measure fdkaac -S -p "$profile" -b $((kbps * 1000)) -o "$WORK/theirs.m4a" "$input")
        set -- $ours $theirs
        ratio=$(echo "$1 $3" | awk '{ printf "%.2f", ($2 > 0 ? $1 / $2 : 0) }')
        printf "%-8s %4s  %10s %10s %7s  %12s %12s\n" "$name" "$minutes" "$1" "$3" "$ratio" "$2" "$4"
        rm -f "$WORK"/ours.* "$WORK/theirs.m4a"
    done
    rm -f "$input"
done

# Throughput: 8 tracks at once against one alone (HE-AAC 64, the costliest common choice).
mkdir -p "$WORK/jobs"
make_signal "$JOB_MIN" "$WORK/track1.wav"
for i in 2 3 4 5 6 7 8; do cp "$WORK/track1.wav" "$WORK/track$i.wav"; done
one=$(measure "$HOST" encode "$WORK/track1.wav" --plugin aacplug --mode 3 --bitrate 64 \
    --channel-mode stereo -o "$WORK/jobs/alone")
eight=$(measure "$HOST" encode "$WORK"/track[1-8].wav --plugin aacplug --mode 3 --bitrate 64 \
    --channel-mode stereo --jobs 8 -o "$WORK/jobs")
cores=$(nproc)
set -- $one $eight
echo "$1 $3 $cores" | awk '{
    wanted = 0.8 * ($3 < 8 ? $3 : 8)
    speedup = ($2 > 0 ? 8 * $1 / $2 : 0)
    printf "jobs 8: one track %.2f s, eight tracks %.2f s, throughput x%.2f (target >= %.1f on %d cores)\n", $1, $2, speedup, wanted, $3
}'
echo "peak RSS with --jobs 8: $4 KiB"
