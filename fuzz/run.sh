#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build (each bin/*_fuzzer) for the given number of
# seconds, starting from the seeds its <fuzzer>_seeds program writes (when there
# is one); fails when any fuzzer finds a crash.
# usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:?build folder}
seconds=${2:?seconds per fuzzer}
bin="$build/bin"
work="$build/fuzz-work"
mkdir -p "$work"

status=0
found=0
for fuzzer_path in "$bin"/*_fuzzer; do
  [ -x "$fuzzer_path" ] || continue
  found=1
  fuzzer=$(basename "$fuzzer_path")
  corpus="$work/$fuzzer-corpus"
  seeds="$work/$fuzzer-seeds"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$seeds"
  if [ -x "$bin/${fuzzer}_seeds" ]; then
    "$bin/${fuzzer}_seeds" "$seeds"
  fi
  echo "== $fuzzer for ${seconds}s"
  if ! "$fuzzer_path" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=1024 -timeout=10 \
      -artifact_prefix="$work/$fuzzer-" -print_final_stats=1 "$corpus" "$seeds"; then
    echo "$fuzzer found a failure; see $work/$fuzzer-*" >&2
    status=1
  fi
done
if [ "$found" = 0 ]; then
  echo "no fuzzers in $bin" >&2
  exit 1
fi
exit $status
