# Sourced: test_bus_start DIR starts a private session bus whose only service files
# are those in DIR/services (the ones a test or test desktop names itself: the
# Documents portal overridden with Exec=/bin/false, since it needs FUSE), so that
# nothing of the machine's /usr/share/dbus-1/services is ever activated on it.
# Sets DBUS_SESSION_BUS_ADDRESS and test_bus_pid; the caller ends that process.
test_bus_start() {
  local dir=$1
  mkdir -p "$dir/services"
  cat >"$dir/services/org.freedesktop.portal.Documents.service" <<'SVC'
[D-BUS Service]
Name=org.freedesktop.portal.Documents
Exec=/bin/false
SVC
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$dir/bus.conf" --nofork >"$dir/bus.log" 2>&1 &
  test_bus_pid=$!
  local i
  for i in $(seq 1 250); do
    [ -S "$dir/bus" ] && break
    sleep 0.02
  done
  if [ ! -S "$dir/bus" ]; then
    echo "test bus: dbus-daemon did not come up" >&2
    sed 's/^/  bus: /' "$dir/bus.log" >&2 || true
    return 1
  fi
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
}
