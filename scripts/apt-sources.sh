# Reading the machine's own apt sources (sourced by install-deps and its test).

# debian_release_entry CODENAME: "URI<tab>KEYRING" of the first enabled binary entry
# among the machine's apt sources whose suites hold CODENAME itself, read from the
# one-line form (sources.list, *.list) and the deb822 form (*.sources); nothing when
# there is none. KEYRING is the entry's signed-by file (empty when it names none).
# PC_APT_SOURCES_DIR points it at another folder (the tests' fixtures).
debian_release_entry() {
  local codename=$1 dir=${PC_APT_SOURCES_DIR:-/etc/apt}
  [ -n "$codename" ] || return 0
  local files=()
  [ -f "$dir/sources.list" ] && files+=("$dir/sources.list")
  local f
  for f in "$dir"/sources.list.d/*.list "$dir"/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v want="$codename" '
    function has(list, word,   n, i, a) { n = split(list, a, /[ \t]+/); for (i = 1; i <= n; i++) if (a[i] == word) return 1; return 0 }
    function flush() {
      if (found == "" && types_ok && enabled && uris != "" && has(suites, want)) {
        split(uris, u, /[ \t]+/); found = u[1] "\t" signed
      }
      types_ok = 0; enabled = 1; uris = ""; suites = ""; signed = ""; field = ""
    }
    FNR == 1 { flush(); deb822 = (FILENAME ~ /\.sources$/) }
    # one-line form: deb [options] URI SUITE COMPONENT...
    !deb822 {
      line = $0; sub(/#.*/, "", line)
      if (line !~ /^[ \t]*deb[ \t]/) next
      sub(/^[ \t]*deb[ \t]+/, "", line)
      opts = ""
      if (line ~ /^\[/) { opts = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1) }
      n = split(line, w, /[ \t]+/); k = 0
      for (i = 1; i <= n; i++) if (w[i] != "") v[++k] = w[i]
      if (k < 2 || v[2] != want || found != "") next
      key = ""; m = split(opts, o, /[ \t]+/)
      for (i = 1; i <= m; i++) if (o[i] ~ /^signed-by=/) { key = substr(o[i], 11) }
      found = v[1] "\t" key
      next
    }
    # deb822 form: stanzas of "Field: value" lines, separated by blank lines
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { next }  # a continuation line (an inline key): kept out
    {
      f = tolower(substr($0, 1, index($0, ":") - 1)); val = substr($0, index($0, ":") + 1)
      gsub(/^[ \t]+|[ \t]+$/, "", val)
      if (f == "types") types_ok = has(val, "deb")
      else if (f == "uris") uris = val
      else if (f == "suites") suites = val
      else if (f == "enabled") enabled = (tolower(val) != "no")
      else if (f == "signed-by") signed = val
    }
    END { flush(); if (found != "") print found }
  ' "${files[@]}"
}
