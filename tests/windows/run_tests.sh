#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (called by scripts/test-windows.sh on a virtual
# display, from the checkout's top): ctest through the cross-compiling emulator, then
# riplhost.exe against the Linux build.
set -uo pipefail
jobs=${1:-2}
wineboot --init >/dev/null 2>&1
wineserver --persistent
status=0
ctest --test-dir build-win --output-on-failure -j"$jobs" || status=$?
bash tests/windows/riplhost_under_wine.sh build build-win || status=$?
wineserver --kill || true
exit "$status"
