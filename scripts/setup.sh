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
# or one-line ".list" form, is repeated with those components. No address is written here,
# so a mirror or a proxy the machine uses is kept.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
debian_entries() {
  # Prints "URI SUITE SIGNED-BY" for each deb entry of the machine's Debian suites.
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '
      $1 == "deb" {
        i = 2; signed = "-"
        if ($2 ~ /^\[/) {
          while (i <= NF) {
            if ($i ~ /signed-by=/) { signed = $i; sub(/.*signed-by=/, "", signed); sub(/\]$/, "", signed) }
            if ($i ~ /\]$/) { i++; break }
            i++
          }
        }
        if ($(i + 1) ~ "^" rel) print $i, $(i + 1), signed
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ ! -f "$f" ] || [ "$f" = "$sources" ]; then continue; fi
    awk -v rel="$codename" '
      function flush(   n, u, s, i, j) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          n = split(uris, u, " "); split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j in s) if (s[j] ~ "^" rel) print u[i], s[j], (signed == "" ? "-" : signed)
        }
        types = uris = suites = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); sub(/:$/, "", key); val = $0; sub(/^[^:]*:[ \t]*/, "", val) }
      key == "types" { types = val } key == "uris" { uris = val } key == "suites" { suites = val }
      key == "signed-by" { signed = val } key == "enabled" { enabled = tolower(val) }
      END { flush() }' "$f"
  done
}
sources=/etc/apt/sources.list.d/tolvana-plugins.sources
wanted=$(debian_entries | sort -u | awk '
  { printf "Types: deb\nURIs: %s\nSuites: %s\nComponents: contrib non-free\n", $1, $2
    if ($3 != "-") printf "Signed-By: %s\n", $3
    printf "\n" }')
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
