#!/usr/bin/env bash
# The Windows leg: cross-builds the plug-ins, the host's libraries, riplhost.exe and the
# Windows tests with MinGW-w64 into build-win/ (the DLLs land in build-win/bin/), runs the
# tests under Wine on a virtual display, and compares riplhost.exe's files with the Linux
# build's (build/, built here if missing). A compiler warning is an error in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
if [ "$jobs" -gt 4 ]; then jobs=4; fi

echo "== Windows leg: set-up"
bash scripts/setup.sh
prefix=$(JOBS=$jobs bash scripts/setup-windows.sh | tail -n1)

echo "== Windows build"
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTOLVANA_MINGW_PREFIX="$prefix" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-win -j"$jobs"

if [ ! -x build/bin/riplhost ]; then
  echo "== Linux build (the files to compare with)"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build build -j"$jobs" --target riplhost aacplug lossplug
fi

echo "== Windows tests under Wine"
# One Wine prefix and one wineserver for the whole leg, on a display of its own.
export WINEPREFIX="${WINEPREFIX:-$PWD/build-win/wineprefix}"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" bash tests/windows/run_tests.sh "$jobs"
