#!/usr/bin/env bash
# Makes a Debian 12 machine ready for the Windows leg: the MinGW-w64 cross compiler, Wine and a
# virtual display, and the codec, tag and test libraries cross-built as static Windows libraries
# from Debian's own source packages of the versions installed for the Linux build.
# The libraries land in a prefix outside the checkout, keyed by the package versions, the
# compiler and this script, so a second run skips the build. The prefix is the last line printed.
# Needs scripts/setup.sh to have run (it installs the Linux packages whose versions are used).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
jobs=${JOBS:-$(nproc)}
if [ "$jobs" -gt 4 ]; then jobs=4; fi
cache_root=${TOLVANA_MINGW_CACHE:-/var/cache/tolvana-mingw}

# llvm-14 brings llvm-nm, which reads the export names Microsoft's compiler would give.
PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth
  dpkg-dev libutfcpp-dev
  llvm-14
)

# Source entries for the same archives as the machine's own Debian sources.
. "$here/debian-sources.sh"
src_sources=/etc/apt/sources.list.d/tolvana-windows-src.sources
wanted=$(debian_sources_text deb-src "main contrib non-free")
if [ -z "$wanted" ]; then
  echo "setup-windows: no Debian $codename entry in the machine's apt sources" >&2
  exit 1
fi
refresh=no
if [ ! -f "$src_sources" ] || [ "$(cat "$src_sources")" != "$wanted" ]; then
  printf '%s\n' "$wanted" | $SUDO tee "$src_sources" >/dev/null
  refresh=yes
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ] || [ "$refresh" = yes ]; then
  $SUDO apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "setup-windows: packages present" >&2

# The source package and version behind each Linux package the build uses.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }
sources_wanted=(
  "$(source_of libfdk-aac-dev)"
  "$(source_of libavcodec-dev)"
  "$(source_of libtag1-dev)"
  "$(source_of libebur128-dev)"
  "$(source_of libgtest-dev)"
)
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
have_nasm=no
if command -v nasm >/dev/null; then have_nasm=yes; fi
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
key=$( { printf '%s\n' "${sources_wanted[@]}" "gcc $compiler" "nasm $have_nasm"; cat "$0" "$toolchain"; } \
  | sha256sum | cut -c1-16)
prefix="$cache_root/$key"
if [ -f "$prefix/.complete" ]; then
  echo "setup-windows: cross-built libraries cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi

if [ ! -w "$cache_root" ]; then
  $SUDO mkdir -p "$cache_root"
  $SUDO chown "$(id -u):$(id -g)" "$cache_root"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvana-mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The libraries are installed where they stay (their pkg-config files name the place); the
# marker written last says the prefix is whole.
rm -rf "$prefix"
mkdir -p "$prefix"
stage="$prefix"

# Fetches one source package. Some packages' debian tarball is missing from the archive while
# the upstream tarball arrives (apt-get exits 100); that case is accepted only when the upstream
# tarball matches the SHA-256 the .dsc gives for it, and the tree is then unpacked from it.
fetch_source() {
  local source_version=$1 name=${1%%=*} dir
  dir="$work/$name"
  mkdir -p "$dir"
  if (cd "$dir" && apt-get source -qq "$source_version" >"$dir/apt.log" 2>&1); then
    :
  else
    local rc=$? dsc orig sum want
    dsc=$(ls "$dir"/*.dsc 2>/dev/null | head -n1 || true)
    orig=$(ls "$dir"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n1 || true)
    if [ "$rc" -ne 100 ] || [ -z "$dsc" ] || [ -z "$orig" ]; then
      cat "$dir/apt.log" >&2
      echo "setup-windows: apt-get source $source_version failed ($rc)" >&2
      return 1
    fi
    want=$(awk -v f="$(basename "$orig")" '
      /^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && $3 == f { print $1 }' "$dsc")
    sum=$(sha256sum "$orig" | cut -d' ' -f1)
    if [ -z "$want" ] || [ "$sum" != "$want" ]; then
      echo "setup-windows: $(basename "$orig") does not match the checksum in $(basename "$dsc")" >&2
      return 1
    fi
    echo "setup-windows: $name: debian tarball missing; upstream tarball checked against the .dsc" >&2
    mkdir -p "$dir/tree"
    tar -xf "$orig" -C "$dir/tree" --strip-components=1
  fi
  if [ ! -d "$dir/tree" ]; then
    local d
    d=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1)
    mv "$d" "$dir/tree"
  fi
  echo "$dir/tree"
}

cmake_build() {
  local src=$1; shift
  cmake -S "$src" -B "$src/build-mingw" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" >"$src/configure.log" 2>&1 \
    || { cat "$src/configure.log" >&2; return 1; }
  cmake --build "$src/build-mingw" -j"$jobs" >"$src/build.log" 2>&1 \
    || { tail -n 60 "$src/build.log" >&2; return 1; }
  cmake --install "$src/build-mingw" >/dev/null
}

for source_version in "${sources_wanted[@]}"; do
  name=${source_version%%=*}
  echo "setup-windows: cross-building $source_version" >&2
  tree=$(fetch_source "$source_version")
  case "$name" in
    fdk-aac)
      cmake_build "$tree" -DBUILD_PROGRAMS=OFF ;;
    ffmpeg)
      x86asm=--disable-x86asm
      if [ "$have_nasm" = yes ]; then x86asm=; fi
      (cd "$tree" && mkdir -p build-mingw && cd build-mingw && ../configure \
        --prefix="$stage" --target-os=mingw32 --arch=x86_64 --cross-prefix=x86_64-w64-mingw32- \
        --cc=x86_64-w64-mingw32-gcc-posix --cxx=x86_64-w64-mingw32-g++-posix \
        --pkg-config=false --enable-static --disable-shared --disable-autodetect \
        --disable-everything --enable-encoder=alac --enable-decoder=alac \
        --disable-programs --disable-doc --disable-network --disable-debug \
        --disable-avformat --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc \
        --enable-avcodec --enable-avutil --enable-swresample $x86asm >configure.log 2>&1 \
        || { tail -n 40 configure.log >&2; exit 1; }
      make -j"$jobs" >build.log 2>&1 || { tail -n 60 build.log >&2; exit 1; }
      make install >/dev/null) ;;
    taglib)
      # Debian's patches use the packaged utf8-cpp headers.
      cmake_build "$tree" -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF -DWITH_ZLIB=OFF \
        -DCMAKE_CXX_FLAGS="-I/usr/include/utf8cpp" ;;
    libebur128)
      cmake_build "$tree" -DENABLE_INTERNAL_QUEUE_H=ON -DBUILD_STATIC_LIBS=ON ;;
    googletest)
      cmake_build "$tree" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON ;;
  esac
done

# Only static libraries live here: what a library needs privately, its users link too; and
# TagLib's users must know it is not a DLL.
for pc in "$stage"/lib/pkgconfig/*.pc; do
  awk '
    /^Libs\.private:/ { sub(/^Libs\.private:[ \t]*/, ""); private_libs = private_libs " " $0; next }
    /^Requires\.private:/ { sub(/^Requires\.private:[ \t]*/, ""); private_reqs = private_reqs " " $0; next }
    { lines[++n] = $0 }
    END {
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^Libs:/) line = line private_libs
        if (line ~ /^Requires:/ && private_reqs != "") { line = line (line ~ /: *$/ ? "" : ",") private_reqs; private_reqs = "" }
        print line
      }
      if (private_reqs != "") print "Requires:" private_reqs
    }' "$pc" >"$pc.new"
  mv "$pc.new" "$pc"
done
sed -i 's/^Cflags:.*/& -DTAGLIB_STATIC/' "$stage/lib/pkgconfig/taglib.pc"

touch "$prefix/.complete"
echo "setup-windows: cross-built libraries in $prefix" >&2
echo "$prefix"
