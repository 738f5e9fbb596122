# Sourced: a private PulseAudio daemon as the tests use one, with two null sinks (a
# speaker, the default, and the family's virtual device "screenshare").
#   pc_start_pulse DIR LOG: starts it with its socket, runtime and state below DIR
#   (which it makes, private), exports PULSE_SERVER, PULSE_RUNTIME_PATH and
#   PULSE_STATE_PATH for it, and sets pc_pulse_pid. Status 1 when it did not come up
#   (the daemon is then ended and the variables are left as they were).
pc_start_pulse() {
  local dir=$1 log=$2
  mkdir -p "$dir/pulse" && chmod 700 "$dir" "$dir/pulse"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --load="module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1" \
    --load="module-null-sink sink_name=speaker sink_properties=device.description=Speakers" \
    --load="module-null-sink sink_name=screenshare sink_properties=device.description=screenshare_audio" \
    >"$log" 2>&1 </dev/null &
  pc_pulse_pid=$!
  local _
  for _ in $(seq 1 100); do [ -S "$dir/pulse/native" ] && break; sleep 0.05; done
  if [ ! -S "$dir/pulse/native" ]; then
    kill "$pc_pulse_pid" 2>/dev/null || true
    wait "$pc_pulse_pid" 2>/dev/null || true
    pc_pulse_pid=""
    return 1
  fi
  export PULSE_SERVER="unix:$dir/pulse/native"
  export PULSE_RUNTIME_PATH="$dir/pulse"
  export PULSE_STATE_PATH="$dir/pulse-state"
  pactl set-default-sink speaker >/dev/null 2>&1 || true
  return 0
}
