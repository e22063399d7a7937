#!/usr/bin/env bash
# Apple Lossless through riplhost + lossplug, side by side with ffmpeg's own ALAC encode
# of the same WAV (the same libavcodec encoder). For each length it reports both wall
# times, their ratio (riplhost / ffmpeg) and both peak resident set sizes, and checks that
# our file decodes back to the WAV's PCM.
#
#   bench/alac/run_alac_bench.sh [BUILD_DIR]      (default: build)
#   MINUTES="10 60" bench/alac/run_alac_bench.sh  (the lengths, in minutes)
#
# Targets: ratio at most 0.9, our peak RSS under 16 MB and flat from 10 to 60 minutes.
set -euo pipefail

build=${1:-build}
minutes=${MINUTES:-"10 60"}
riplhost="$build/bin/riplhost"
[ -x "$riplhost" ] || { echo "no $riplhost: build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/alac-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Music-like and deterministic: a chord that swells, a high partial and a little noise.
make_wav() {
    local seconds=$1 out=$2
    local chord='0.18*sin(2*PI*220*t)+0.11*sin(2*PI*277.18*t+0.3)+0.08*sin(2*PI*329.63*t+1.1)+0.03*sin(2*PI*1760*t)'
    local swell='(0.55+0.45*sin(2*PI*0.25*t))'
    ffmpeg -nostdin -v error -y -f lavfi \
        -i "aevalsrc=exprs=${swell}*(${chord})+0.004*(random(0)-0.5)|${swell}*(0.8*(${chord})+0.04*sin(2*PI*440*t))+0.004*(random(1)-0.5):s=44100:d=${seconds}" \
        -c:a pcm_s16le "$out"
}

# "Elapsed (wall clock) time (h:mm:ss or m:ss): 0:12.34" -> seconds
wall_seconds() {
    awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, p, ":"); s = 0
        for (i = 1; i <= n; i++) s = s * 60 + p[i]
        print s }' "$1"
}
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

printf '%-8s %12s %12s %8s %14s %14s %s\n' minutes riplhost_s ffmpeg_s ratio riplhost_rss_mb ffmpeg_rss_mb bitexact
for m in $minutes; do
    wav="$work/in-$m.wav"
    make_wav $((m * 60)) "$wav"

    /usr/bin/time -v "$riplhost" encode "$wav" --plugin lossplug -o "$work/ours-$m" \
        >/dev/null 2>"$work/time-ours-$m"
    /usr/bin/time -v ffmpeg -nostdin -v error -y -i "$wav" -c:a alac "$work/ffmpeg-$m.m4a" \
        2>"$work/time-ffmpeg-$m"

    ours=$(wall_seconds "$work/time-ours-$m")
    theirs=$(wall_seconds "$work/time-ffmpeg-$m")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
    ours_mb=$(awk -v k="$(peak_kb "$work/time-ours-$m")" 'BEGIN { printf "%.1f", k / 1024 }')
    theirs_mb=$(awk -v k="$(peak_kb "$work/time-ffmpeg-$m")" 'BEGIN { printf "%.1f", k / 1024 }')

    a=$(ffmpeg -nostdin -v error -i "$wav" -f s16le - | md5sum | cut -d' ' -f1)
    b=$(ffmpeg -nostdin -v error -i "$work/ours-$m.m4a" -f s16le - | md5sum | cut -d' ' -f1)
    exact=$([ "$a" = "$b" ] && echo yes || echo NO)

    printf '%-8s %12s %12s %8s %14s %14s %s\n' "$m" "$ours" "$theirs" "$ratio" "$ours_mb" "$theirs_mb" "$exact"
    rm -f "$wav" "$work/ours-$m.m4a" "$work/ffmpeg-$m.m4a"
done
