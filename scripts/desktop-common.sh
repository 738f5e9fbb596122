# shellcheck shell=bash
# Sourced by scripts/desktop-session: the parts of a headless test desktop that do not
# depend on which desktop it is. The caller sets `me` (the name its messages start
# with) first, then calls desktop_begin once it runs where the desktop will. Everything
# started after that is killed, newest first, when the script exits.
# PC_WAYLAND_LOG, a folder that keeps the desktop's logs (default: they go with it).

desktop_begin() {
  start_ns=$(date +%s%N)
  base=$(mktemp -d /tmp/pc-desktop.XXXXXX)
  pids=()
  steps=""
  trap finish EXIT
}
# running PID: the process is there and not a zombie waiting to be reaped.
running() {
  local state=Z
  [ -r "/proc/$1/stat" ] && read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null
  [ "$state" != Z ]
}
finish() {
  local i deadline=$((SECONDS + 10))
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  # A program still starting up may not heed TERM; waiting on it would hold the test
  # until its time-out, so what is left after a few seconds is killed.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    while running "${pids[$i]}" && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    kill -KILL "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  if [ -n "${PC_WAYLAND_LOG:-}" ]; then mkdir -p "$PC_WAYLAND_LOG" && cp "$base"/*.log "$PC_WAYLAND_LOG"/ 2>/dev/null || true; fi
  rm -rf "$base"
}
started() { pids+=("$1"); }
# Marks the end of a step: "name=ms since the start".
step() { steps+=" $1=$((($(date +%s%N) - start_ns) / 1000000))"; }
fail() {
  echo "${me:?}: $*" >&2
  for f in "$base"/*.log; do [ -s "$f" ] && sed "s|^|  $(basename "$f" .log): |" "$f" | tail -n 20 >&2; done
  exit 4
}
# wait_for SECONDS DESCRIPTION TEST...: polls TEST every 20 ms
wait_for() {
  local seconds=$1 what=$2
  shift 2
  wait_until "$seconds" "$@" || fail "$what did not come up"
}
# wait_until SECONDS TEST...: polls TEST every 20 ms; false when the time is up.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.02
  done
}
# stuck_threads PID: each thread's state and kernel wait, and its stacks where gdb is there.
stuck_threads() {
  local t
  for t in /proc/"$1"/task/*; do
    [ -r "$t/stat" ] || continue
    echo "  thread $(basename "$t") $(cut -d' ' -f2,3 "$t/stat" 2>/dev/null) wchan=$(cat "$t/wchan" 2>/dev/null)"
  done
  if command -v gdb >/dev/null 2>&1; then
    timeout 20 gdb -batch -nx -p "$1" -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^(Thread|#)' | sed 's/^/  /' | head -n 80
  fi
}
# need TOOL...: exits 77 (a skip for the tests) when one is missing.
need() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "$tool" ]; then
      echo "$me: $tool is not installed (scripts/install-deps)" >&2
      exit 77
    fi
  done
}

# A fresh home and runtime folder; nothing of the caller's desktop. The desktop's own
# programs read the system's configuration folder, as on a real desktop (KDE's portal
# refuses every session without the defaults its packages put there); the command
# gets the caller's XDG_CONFIG_DIRS back (desktop_run).
desktop_home() {
  caller_config_dirs=${XDG_CONFIG_DIRS-unset}
  export XDG_CONFIG_DIRS=/etc/xdg
  export XDG_RUNTIME_DIR="$base/run" HOME="$base/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_STATE_HOME="$HOME/.local/state"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
    "$base/services" "$base/portals"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS
  export XDG_SESSION_TYPE=wayland
}

# desktop_bus TYPE ADDRESS-VARIABLE: a dbus-daemon of the type (session or system)
# whose only activatable services are the ones in $base/services (session) or none
# (system); the variable gets its address.
desktop_bus() {
  local type=$1 var=$2 socket="$XDG_RUNTIME_DIR/$1-bus" dirs=""
  [ "$type" = session ] && dirs="<servicedir>$base/services</servicedir>"
  cat >"$base/$type-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  $dirs
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$base/$type-bus.conf" --nofork >"$base/dbus-$type.log" 2>&1 &
  started $!
  wait_for 10 "the $type bus" test -S "$socket"
  export "$var=unix:path=$socket"
  step "$type-bus"
}

# The documents portal needs FUSE, which the user namespace does not have.
desktop_documents_override() {
  cat >"$base/services/org.freedesktop.portal.Documents.service" <<'SVC'
[D-BUS Service]
Name=org.freedesktop.portal.Documents
Exec=/bin/false
SVC
}

has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

desktop_pipewire() {
  pipewire >"$base/pipewire.log" 2>&1 &
  started $!
  wait_for 10 "PipeWire" test -S "$XDG_RUNTIME_DIR/pipewire-0"
  step pipewire
  wireplumber >"$base/wireplumber.log" 2>&1 &
  started $!
  wp_client() { timeout 2 pw-cli ls Client 2>/dev/null | grep -qi wireplumber; }
  wait_for 10 "WirePlumber" wp_client
  step wireplumber
}

# desktop_portals NAME.portal BUS-NAME BACK-END [ARGS...]: the permission store, the
# back-end, then the front-end, each owning its name before the next starts; the
# front-end sees only the one back-end's *.portal file.
desktop_portals() {
  local portal=$1 name=$2
  shift 2
  cp "/usr/share/xdg-desktop-portal/portals/$portal" "$base/portals/"
  export XDG_DESKTOP_PORTAL_DIR="$base/portals"
  /usr/libexec/xdg-permission-store >"$base/permission-store.log" 2>&1 &
  started $!
  wait_for 10 "the permission store" has_owner org.freedesktop.impl.portal.PermissionStore
  step permission-store
  # GNOME's back-end has been seen, rarely, to take no name at all (an empty log, a
  # minute gone): what it waits in is written out and it is started once more.
  local try
  for try in 1 2; do
    "$@" >>"$base/portal-backend.log" 2>&1 &
    started $!
    if wait_until 30 has_owner "$name"; then break; fi
    [ $try = 2 ] && fail "$name did not come up"
    echo "$me: $name took no name in 30 s; where its threads wait:" >&2
    stuck_threads $! >&2
    kill -KILL $! 2>/dev/null || true
    wait $! 2>/dev/null || true
    echo "$me: starting it once more" >&2
  done
  step portal-backend
  /usr/libexec/xdg-desktop-portal >"$base/portal.log" 2>&1 &
  started $!
  wait_for 30 "xdg-desktop-portal" has_owner org.freedesktop.portal.Desktop
  step portal
}

# Runs the command; the script's exit status is its.
desktop_run() {
  PC_WAYLAND_SETUP_MS=$((($(date +%s%N) - start_ns) / 1000000))
  export PC_WAYLAND_SETUP_MS
  echo "$me: $PC_DESKTOP desktop ready in $PC_WAYLAND_SETUP_MS ms (ms after start:$steps)" >&2
  if [ "$caller_config_dirs" = unset ]; then unset XDG_CONFIG_DIRS; else export XDG_CONFIG_DIRS="$caller_config_dirs"; fi
  local rc=0
  "$@" || rc=$?
  return $rc
}
