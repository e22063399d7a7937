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
# The settings panels as the system's dialog manager draws them (build-win/screenshots/).
mkdir -p build-win/screenshots
shoot() {  # plugin mode name
  (cd build-win/bin && wine panel_screenshot.exe "$1.dll" "$2" "../screenshots/$3.bmp") &&
    ffmpeg -v error -y -i "build-win/screenshots/$3.bmp" "build-win/screenshots/$3.png" ||
    { echo "FAIL: screenshot of $3" >&2; status=1; }
}
shoot aacplug 5 aacplug-mode5
shoot lossplug 0 lossplug
wineserver --kill || true
exit "$status"
