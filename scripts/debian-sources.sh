# Reads the machine's own Debian apt sources, so that the set-up scripts add entries for the
# same archives without writing any address themselves (a mirror or a proxy is kept).
# Sourced by scripts/setup.sh and scripts/setup-windows.sh; files of ours (tolvana-*) are skipped.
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
    if [ ! -f "$f" ]; then continue; fi
    case "$(basename "$f")" in tolvana-*) continue ;; esac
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

# Prints a deb822 sources text with one entry per archive and suite of the machine's own
# sources, of the given type ("deb" or "deb-src") and components.
debian_sources_text() {
  debian_entries | sort -u | awk -v type="$1" -v components="$2" '
    { printf "Types: %s\nURIs: %s\nSuites: %s\nComponents: %s\n", type, $1, $2, components
      if ($3 != "-") printf "Signed-By: %s\n", $3
      printf "\n" }'
}
