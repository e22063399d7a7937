#!/usr/bin/env bash
# riplhost.exe under Wine against the Linux build: every output choice of both plug-ins into a
# folder whose name lies outside the Basic Multilingual Plane, a file replaced, an encode
# abandoned, what stands at a working name, output names by the system's rules (letter case,
# network paths, device names), eight encodes at once. Each file is judged here (ffprobe
# decode and profile, the bit-exact ALAC round trip, mutagen's items) and must equal the Linux
# build's byte for byte.
# usage: riplhost_under_wine.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
linux_host=$(cd "$1" && pwd)/bin/riplhost
windows_host=$(cd "$2" && pwd)/bin/riplhost.exe
export WINEDEBUG=-all
# Wine turns the arguments into UTF-16 by the locale's character set.
run_wine() { LC_ALL=C.UTF-8 wine "$windows_host" "$@"; }

work=$(mktemp -d)
# A network share of the prefix, mapped to a folder of the work folder below.
server="tolvana-$$"
unc_server="${WINEPREFIX:-$HOME/.wine}/dosdevices/unc/$server"
trap 'rm -rf "$work" "$unc_server"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

folder_name=$'lieder \U0001D11E\U0001F3B5'   # musical symbol G clef, musical note
lin="$work/linux/$folder_name"
win="$work/windows/$folder_name"
mkdir -p "$lin" "$win"

ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=3" -f lavfi -i "sine=frequency=554:duration=3" \
  -filter_complex "[0:a][1:a]amerge=inputs=2" -ar 44100 -c:a pcm_s16le "$work/in.wav"
text_tags=(--tag $'title=Stra\u00dfe \U0001D11E' --tag artist=Tolvana --tag album=Wine --tag year=2024
           --tag track=3/12 --tag genre=Rock --tag $'comment=\u00e9t\u00e9')
tags=("${text_tags[@]}" --gain -4.25 --peak 0.875)

# Both builds encode the same input with the same options; the files must be equal.
encode_both() {  # plugin mode base [extra options]
  local plugin=$1 mode=$2 base=$3
  shift 3
  "$linux_host" encode "$work/in.wav" --plugin "$plugin" --mode "$mode" -o "$lin/$base" "${tags[@]}" "$@" >/dev/null
  run_wine encode "$work/in.wav" --plugin "$plugin" --mode "$mode" -o "$win/$base" "${tags[@]}" "$@" >/dev/null
}
same_bytes() {  # file name in both folders
  if [ ! -f "$win/$1" ]; then fail "$1: no Windows output"; return 1; fi
  cmp -s "$lin/$1" "$win/$1" || fail "$1 differs from the Linux build's"
}

extension_of_mode() { case $1 in 0|1) echo .aac ;; 2|3|4|5) echo .m4a ;; 6|7) echo .m4b ;; *) echo .mp4 ;; esac; }

for mode in 0 1 2 3 4 5 6 7 8 9; do
  encode_both aacplug "$mode" "aac$mode"
  file="aac$mode$(extension_of_mode "$mode")"
  same_bytes "$file" || continue
  ffmpeg -v error -i "$win/$file" -f null - || fail "$file does not decode"
  profile=$(ffprobe -v error -select_streams a:0 -show_entries stream=profile -of default=nw=1:nk=1 "$win/$file")
  if [ $((mode % 2)) -eq 0 ]; then want=LC; else want=HE-AAC; fi
  [ "$profile" = "$want" ] || fail "$file: profile $profile, expected $want"
done

encode_both lossplug 0 alac
same_bytes alac.m4a
ffmpeg -v error -i "$work/in.wav" -f s16le - | sha256sum >"$work/pcm.want"
ffmpeg -v error -i "$win/alac.m4a" -f s16le - | sha256sum >"$work/pcm.got"
cmp -s "$work/pcm.want" "$work/pcm.got" || fail "alac.m4a does not decode to the input's samples"

# Input and cover names outside the Basic Multilingual Plane reach the host whole.
odd_input="$work/$folder_name.wav"
odd_cover="$work/$folder_name.png"
cp "$work/in.wav" "$odd_input"
ffmpeg -v error -f lavfi -i "color=c=0x3060c0:s=32x32" -frames:v 1 "$odd_cover"
"$linux_host" encode "$odd_input" --plugin aacplug --mode 3 -o "$lin/cover" --cover "$odd_cover" "${tags[@]}" >/dev/null
run_wine encode "$odd_input" --plugin aacplug --mode 3 -o "$win/cover" --cover "$odd_cover" "${tags[@]}" >/dev/null \
  || fail "an input and a cover named outside the Basic Multilingual Plane"
same_bytes cover.m4a

# The gain measured by each build's own meter lands in the files alike.
tags=("${text_tags[@]}")
encode_both aacplug 4 measured4 --replaygain
same_bytes measured4.m4a
encode_both lossplug 0 measured-alac --replaygain
same_bytes measured-alac.m4a
tags=("${text_tags[@]}" --gain -4.25 --peak 0.875)

# The items as an independent reader sees them.
/usr/bin/python3 - "$win" <<'PY' || fail "mutagen items"
import sys, mutagen, mutagen.id3, pathlib
folder = pathlib.Path(sys.argv[1])
for name in ["aac2.m4a", "aac5.m4a", "aac7.m4b", "aac8.mp4", "alac.m4a"]:
    tags = mutagen.File(folder / name).tags
    assert tags["\xa9nam"] == ["Stra\u00dfe \U0001D11E"], (name, tags.get("\xa9nam"))
    assert tags["\xa9ART"] == ["Tolvana"], name
    assert tags["trkn"] == [(3, 12)], (name, tags.get("trkn"))
    assert tags["\xa9too"], name
for name in ["aac0.aac", "aac1.aac"]:
    tags = mutagen.id3.ID3(folder / name)
    assert str(tags["TIT2"]) == "Stra\u00dfe \U0001D11E", (name, tags.get("TIT2"))
PY

# An existing file is replaced, with the same bytes as a fresh encode.
for plugin_mode in "aacplug 3 aac3 .m4a" "lossplug 0 alac .m4a"; do
  set -- $plugin_mode
  run_wine encode "$work/in.wav" --plugin "$1" --mode "$2" -o "$win/$3" "${tags[@]}" >/dev/null \
    || fail "$3$4: encoding over an existing file failed"
  same_bytes "$3$4"
done

# An encode interrupted with Ctrl-C is abandoned (finished = false): nothing is left behind.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=600" -ac 2 -ar 44100 -c:a pcm_s16le "$work/long.wav"
mkdir -p "$win/abandoned"
run_wine encode "$work/long.wav" --plugin aacplug --mode 2 -o "$win/abandoned/long" 2>"$work/abandon.err" &
host=$!
for _ in $(seq 200); do
  if compgen -G "$win/abandoned/*" >/dev/null; then break; fi
  sleep 0.05
done
sleep 0.5
kill -INT "$(pgrep -n -f 'riplhost.exe encode.*long.wav')" || true
status=0
wait "$host" || status=$?
[ "$status" -eq 130 ] || fail "interrupted encode exited with $status: $(cat "$work/abandon.err")"
grep -q interrupted "$work/abandon.err" || fail "no interruption reported: $(cat "$work/abandon.err")"
leftovers=$(ls -A "$win/abandoned")
[ -z "$leftovers" ] || fail "an abandoned encode left $leftovers"

# What stands at the working name is treated alike in both containers, by the same rule as on
# Linux: a file nobody holds and a hard link to a file elsewhere go (the file elsewhere keeps
# its bytes and is one name again), a folder stays with what it holds and fails the encode.
mkdir -p "$win/standing"
echo "a file elsewhere" >"$work/elsewhere"
for plugin_mode in "aacplug 0 .aac" "aacplug 2 .m4a" "lossplug 0 .m4a"; do
  set -- $plugin_mode
  for kind in file hardlink folder; do
    out="$win/standing/$1-$2-$kind"
    working="$out$3.tmp"
    case $kind in
      file) echo "what a killed encode left" >"$working" ;;
      hardlink) ln "$work/elsewhere" "$working" ;;
      folder) mkdir "$working" && echo inner >"$working/inner" ;;
    esac
    if run_wine encode "$work/in.wav" --plugin "$1" --mode "$2" -o "$out" >/dev/null 2>&1; then
      [ "$kind" != folder ] || fail "$1 mode $2: a folder at the working name was taken over"
      [ -f "$out$3" ] && [ ! -e "$working" ] || fail "$1 mode $2: $kind at the working name not replaced"
    else
      [ "$kind" = folder ] || fail "$1 mode $2: $kind at the working name failed the encode"
      [ "$(cat "$working/inner")" = inner ] || fail "$1 mode $2: the folder at the working name was touched"
    fi
  done
done
[ "$(cat "$work/elsewhere")" = "a file elsewhere" ] && [ "$(stat -c %h "$work/elsewhere")" = 1 ] ||
  fail "a hard link's file elsewhere was touched"

# Titles that the system keeps for devices are written as files with a '_' ahead (and, as
# every name there, without trailing spaces); the Linux build keeps the names as they are,
# and the files are the same.
mkdir -p "$lin/devices" "$win/devices"
for title_and_name in "CON|_CON.m4a" "nul.txt|_nul.txt.m4a" "Com1 |_Com1.m4a" 'CONIN$|_CONIN$.m4a' \
                       'conout$.txt|_conout$.txt.m4a'; do
  title=${title_and_name%|*} name=${title_and_name#*|}
  "$linux_host" encode "$work/in.wav" --plugin lossplug -o "$lin/devices" --tag "title=$title" >/dev/null
  run_wine encode "$work/in.wav" --plugin lossplug -o "$win/devices" --tag "title=$title" >/dev/null \
    || fail "title '$title' as a file name"
  if [ -f "$win/devices/$name" ]; then
    cmp -s "$lin/devices/$title.m4a" "$win/devices/$name" || fail "$name differs from the Linux build's"
  else
    fail "title '$title': no file $name"
  fi
done
found=$(cd "$win/devices" && ls -A | LC_ALL=C sort | tr '\n' '|')
[ "$found" = '_CON.m4a|_CONIN$.m4a|_Com1.m4a|_conout$.txt.m4a|_nul.txt.m4a|' ] ||
  fail "device-name titles left: $found"

# The Windows name of a folder here, on the drive that maps the root.
win_path() { local path=$1; printf 'Z:%s' "${path//\//\\}"; }
"$linux_host" encode "$work/in.wav" --plugin lossplug -o "$lin/plain" >/dev/null

# Names that differ only in letter case, or by the trailing spaces and dots the system drops,
# are one file here: two such inputs are refused before anything is written, as two of one
# name are, with one job or two.
names="$work/names"
mkdir -p "$names/x" "$names/y" "$names/out"
cp "$work/in.wav" "$names/x/Song.wav"
cp "$work/in.wav" "$names/y/song.wav"
cp "$work/in.wav" "$names/y/Song .wav"
for second_and_jobs in "song.wav|1" "song.wav|2" "Song .wav|1"; do
  second=${second_and_jobs%|*} jobs=${second_and_jobs#*|}
  status=0
  (cd "$names" && run_wine encode x/Song.wav "y/$second" --plugin lossplug --jobs "$jobs" -o out) \
    >/dev/null 2>"$work/names.err" || status=$?
  { [ "$status" -eq 2 ] && grep -q "two inputs would be written to" "$work/names.err"; } ||
    fail "x/Song.wav and y/$second, --jobs $jobs: exit $status: $(cat "$work/names.err")"
  [ -z "$(ls -A "$names/out")" ] || fail "x/Song.wav and y/$second, --jobs $jobs, wrote $(ls -A "$names/out")"
done

# Network paths and "\\?\" paths resolve by the system's rules: the file lands on the share
# (a folder here, mapped through the prefix) and nowhere else, nothing at the drive's root.
share="$work/share"
mkdir -p "$share" "$unc_server" "$work/long"
ln -s "$share" "$unc_server/music"
for output_and_name in "\\\\$server\\music\\a|a.m4a" "//$server/music/b|b.m4a" \
                       "\\\\?\\UNC\\$server\\music\\c|c.m4a" "\\\\$server\\music\\|in.m4a"; do
  output=${output_and_name%|*} name=${output_and_name#*|}
  run_wine encode "$work/in.wav" --plugin lossplug -o "$output" >/dev/null 2>"$work/share.err" ||
    fail "-o $output: $(cat "$work/share.err")"
  if [ -f "$share/$name" ]; then
    cmp -s "$lin/plain.m4a" "$share/$name" || fail "-o $output: $name differs from the Linux build's"
  else
    fail "-o $output: no $name on the share"
  fi
done
found=$(cd "$share" && ls -A | LC_ALL=C sort | tr '\n' '|')
[ "$found" = "a.m4a|b.m4a|c.m4a|in.m4a|" ] || fail "the share holds $found"
[ ! -e "/$server" ] || fail "a network path was written at the drive's root: /$server"
found=$(ls -A "$unc_server" | tr '\n' '|')
[ "$found" = "music|" ] || fail "the server's folder of the prefix holds $found"
long="\\\\?\\$(win_path "$work/long")\\e"
run_wine encode "$work/in.wav" --plugin lossplug -o "$long" >/dev/null 2>"$work/long.err" ||
  fail "-o $long: $(cat "$work/long.err")"
cmp -s "$lin/plain.m4a" "$work/long/e.m4a" || fail "-o $long: no e.m4a equal to the Linux build's"

# An -o ending in a separator names a folder: one that is missing is refused, not made.
status=0
run_wine encode "$work/in.wav" --plugin lossplug -o "$(win_path "$work/missing")\\" >/dev/null 2>&1 ||
  status=$?
[ "$status" -eq 2 ] || fail "-o of a missing folder with a trailing separator: exit $status"
[ ! -e "$work/missing" ] && [ ! -e "$work/missing.m4a" ] ||
  fail "-o of a missing folder with a trailing separator made $(ls -d "$work"/missing*)"

# A title that the system stores as nothing (it drops trailing dots and spaces) gives way
# to the input's name.
mkdir -p "$work/trimmed"
for title in "..." "   " ". ."; do
  run_wine encode "$work/in.wav" --plugin lossplug -o "$work/trimmed" --tag "title=$title" >/dev/null ||
    fail "title '$title' as a file name"
  found=$(ls -A "$work/trimmed" | tr '\n' '|')
  [ "$found" = "in.m4a|" ] || fail "title '$title' gave $found"
done

# An input named like one of its output's temporary files is refused and kept: the
# optimisation pass removes leftovers of those names (FNV-1a of the output's file name).
temp_name() {  # file name, attempt
  /usr/bin/python3 -c 'import sys
h = 0xcbf29ce484222325
for byte in sys.argv[1].encode():
    h = ((h ^ byte) * 0x100000001b3) & 0xffffffffffffffff
print(".mp4-%016x-%s.tmp" % (h, sys.argv[2]))' "$1" "$2"
}
mkdir -p "$work/temps"
cp "$work/in.wav" "$work/temps/first.wav"
for inputs_and_output in "$(temp_name out.m4a 0)|out" "$(temp_name out.m4a 7)|out" \
                         "first.wav $(temp_name first.m4a 0)|."; do
  names_given=${inputs_and_output%|*} output=${inputs_and_output#*|}
  inputs=()
  for name in $names_given; do
    [ -f "$work/temps/$name" ] || cp "$work/in.wav" "$work/temps/$name"
    inputs+=("$name")
  done
  status=0
  (cd "$work/temps" && run_wine encode "${inputs[@]}" --plugin lossplug -o "$output") >/dev/null \
    2>"$work/temps.err" || status=$?
  { [ "$status" -eq 2 ] && grep -q "would be written over" "$work/temps.err"; } ||
    fail "inputs $names_given to $output: exit $status: $(cat "$work/temps.err")"
  for name in $names_given; do
    cmp -s "$work/in.wav" "$work/temps/$name" || fail "input $name was not kept"
  done
  rm -f "$work/temps"/.mp4-*
done
found=$(ls -A "$work/temps" | tr '\n' '|')
[ "$found" = "first.wav|" ] || fail "refused encodes left $found"

# Eight encodes at once, eight different inputs.
mkdir -p "$lin/jobs" "$win/jobs"
inputs=()
for i in 1 2 3 4 5 6 7 8; do
  ffmpeg -v error -f lavfi -i "sine=frequency=$((200 + 50 * i)):duration=2" -ac 2 -ar 44100 -c:a pcm_s16le "$work/job$i.wav"
  inputs+=("$work/job$i.wav")
done
"$linux_host" encode "${inputs[@]}" --plugin aacplug --mode 5 --jobs 8 -o "$lin/jobs" >/dev/null
run_wine encode "${inputs[@]}" --plugin aacplug --mode 5 --jobs 8 -o "$win/jobs" >/dev/null || fail "eight encodes at once"
for i in 1 2 3 4 5 6 7 8; do same_bytes "jobs/job$i.m4a"; done

# A file error names the output file and what the system shows of the cause.
mkdir -p "$win/blocked/taken.m4a/inside"
echo "a file" >"$win/blocked/plain"
for case in "taken|taken.m4a: it is a folder" "plain/sub/song|\\plain is a file, not a folder"; do
  base=${case%%|*} cause=${case#*|}
  status=0
  run_wine encode "$work/in.wav" --plugin lossplug -o "$win/blocked/$base" 2>"$work/blocked.err" >/dev/null || status=$?
  [ "$status" -eq 1 ] || fail "$base: exit status $status, expected 1"
  grep -qF "EncodeFileError (the output file cannot be created or finished) for " "$work/blocked.err" &&
    grep -qF "$cause" "$work/blocked.err" || fail "$base: no '$cause' in: $(cat "$work/blocked.err")"
done

# Installed in a folder named outside the Basic Multilingual Plane, the host finds the
# plug-ins beside itself.
installed="$work/$folder_name bin"
mkdir -p "$installed"
cp "$(dirname "$windows_host")"/{riplhost.exe,aacplug.dll,lossplug.dll,riplbase.dll,tagforge.dll} "$installed/"
listed=$(LC_ALL=C.UTF-8 wine "$installed/riplhost.exe" list 2>&1) || fail "riplhost.exe list from $installed: $listed"
grep -q "lossplug *0 *.m4a" <<<"$listed" || fail "riplhost.exe list from $installed: $listed"
grep -q "aacplug *9 *.mp4" <<<"$listed" || fail "riplhost.exe list from $installed: $listed"

if [ "$failures" -ne 0 ]; then
  echo "riplhost under Wine: $failures failure(s)" >&2
  exit 1
fi
echo "riplhost under Wine: all outputs equal the Linux build's"
