#!/usr/bin/env bash
# Makes a Debian 12 machine ready to build, test and benchmark the project.
# Safe to run more than once: it adds its own apt sources file for the contrib and
# non-free components, and installs only what is missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libfdk-aac-dev fdkaac
  libavcodec-dev libavutil-dev libswresample-dev
  libtag1-dev libebur128-dev
  binutils-mingw-w64-x86-64
  ffmpeg faad mediainfo atomicparsley python3-mutagen
  time
)

# The contrib and non-free components (fdk-aac) come from the same archives as the
# machine's own Debian sources: every entry of the release's suites, in deb822 ".sources"
# or one-line ".list" form, is repeated with those components.
. "$(dirname "$0")/debian-sources.sh"
sources=/etc/apt/sources.list.d/tolvana-plugins.sources
wanted=$(debian_sources_text deb "contrib non-free")
if [ -z "$wanted" ]; then
  echo "setup: no Debian $codename entry in the machine's apt sources" >&2
  exit 1
fi
if [ ! -f "$sources" ] || [ "$(cat "$sources")" != "$wanted" ]; then
  printf '%s\n' "$wanted" | $SUDO tee "$sources" >/dev/null
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "setup: all packages present"
