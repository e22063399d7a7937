#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for the given number of seconds each, from a
# seed corpus of files the library writes; fails when a fuzzer finds a crash.
# usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:?build folder}
seconds=${2:?seconds per fuzzer}
bin="$build/bin"
work="$build/fuzz-work"
mkdir -p "$work"

seeds="$work/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$bin/mp4_fuzz_seeds" "$seeds"

status=0
for fuzzer in mp4_read_fuzzer; do
  corpus="$work/$fuzzer-corpus"
  mkdir -p "$corpus"
  echo "== $fuzzer for ${seconds}s"
  if ! "$bin/$fuzzer" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=1024 -timeout=10 \
      -artifact_prefix="$work/$fuzzer-" -print_final_stats=1 "$corpus" "$seeds"; then
    echo "$fuzzer found a failure; see $work/$fuzzer-*" >&2
    status=1
  fi
done
exit $status
