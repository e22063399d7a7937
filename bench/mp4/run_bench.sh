#!/usr/bin/env bash
# Streams 60 and 120 minutes of AAC-sized samples through the MPEG-4 library,
# closes and optimises, and reports wall time and peak resident memory of each
# step beside `cp` of the same file. Targets: peak RSS under 16 MB and the same
# for both lengths; the optimisation within 1.5x the time of cp.
# usage: bench/mp4/run_bench.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build}
work=${2:-$(mktemp -d)}
bench="$build/bin/mp4_bench"
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }
mkdir -p "$work"

measure() { # label command... -> "label seconds rss_kb"
  local label=$1; shift
  local log="$work/time.log"
  /usr/bin/time -v "$@" 2>"$log" >/dev/null
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  # m:ss.cc or h:mm:ss to seconds
  local seconds
  seconds=$(echo "$wall" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }')
  printf "%-22s %8s s %8.1f MB\n" "$label" "$seconds" "$(echo "$rss / 1024" | bc -l)"
}

for minutes in 60 120; do
  tmp="$work/bench-$minutes.m4a.tmp"
  out="$work/bench-$minutes.m4a"
  echo "== $minutes minutes"
  measure "write + MP4Close" "$bench" write "$tmp" "$minutes"
  sync
  # best of three: the page cache and the machine's other work make single runs noisy
  # (each run writes a new file, as the plug-ins do)
  for run in 1 2 3; do rm -f "$out"; sync; measure "MP4Optimize" "$bench" optimize "$tmp" "$out"; done | sort -k2 -n | head -1
  for run in 1 2 3; do rm -f "$work/copy.m4a"; sync; measure "cp (yardstick)" cp "$tmp" "$work/copy.m4a"; done | sort -k3 -n | head -1
  ls -l "$tmp" "$out" | awk '{print "   " $5 " bytes  " $9}'
  rm -f "$tmp" "$out" "$work/copy.m4a"
done
