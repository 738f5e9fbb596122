# Sourced: exports the Qt environment the client sets for itself
# (src/platform/qtenv/client-qt-environment.txt), so that what a script starts runs
# Qt as the client does. NAME=VALUE is exported always, NAME?=VALUE only where NAME
# is unset or empty.
pc_qt_environment() {
  local list
  list="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src/platform/qtenv/client-qt-environment.txt"
  local line name value
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line#"${line%%[![:space:]]*}"}
    case "$line" in '' | '#'*) continue ;; esac
    name=${line%%=*} value=${line#*=}
    if [ "${name%\?}" != "$name" ]; then
      name=${name%\?}
      [ -n "${!name:-}" ] && continue
    fi
    export "$name=$value"
  done <"$list"
}
pc_qt_environment
