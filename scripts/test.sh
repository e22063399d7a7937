#!/usr/bin/env bash
# Builds everything and runs the tests: a normal build, then the concurrency tests under
# ThreadSanitizer, the fuzz targets for a short while, and the whole suite under
# AddressSanitizer + UndefinedBehaviorSanitizer. Every build treats a compiler warning as
# an error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# Per fuzz target: the reader and the writer share about a minute.
fuzz_seconds=${FUZZ_SECONDS:-30}
strict=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$strict" >/dev/null
cmake --build build -j"$jobs"

echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== concurrency tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread "$strict" >/dev/null
cmake --build build-tsan -j"$jobs"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L concurrency

echo "== fuzzing, ${fuzz_seconds}s per target"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_FUZZERS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$strict" >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_targets
bash fuzz/run.sh build-fuzz "$fuzz_seconds"

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address "$strict" >/dev/null
cmake --build build-asan -j"$jobs"
# LeakSanitizer's tracer in GCC 12 can crash on a thread-local block of a library loaded
# with dlopen (riplhost loading a plug-in); turning that interception off avoids it.
ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== Windows leg"
bash scripts/test-windows.sh
