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
  ffmpeg faad mediainfo atomicparsley python3-mutagen
  time
)

sources=/etc/apt/sources.list.d/tolvana-plugins.sources
if [ ! -f "$sources" ]; then
  $SUDO tee "$sources" >/dev/null <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: contrib non-free
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  fresh_sources=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${fresh_sources:-}" ]; then
  if [ "${#missing[@]}" -gt 0 ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
echo "setup: all packages present"
