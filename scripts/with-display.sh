#!/usr/bin/env bash
# Runs a command with a display for the web engine: the caller's own when it has one, else a
# virtual one (Xvfb) started for the command on a free display number and stopped after it,
# whether the command passes, fails or is interrupted.
# The engine also looks for a session bus: when the caller has none, a private one
# (dbus-daemon) runs for the command and stops after it. Where nothing can read the pages'
# accessibility (a virtual display, or no session bus of the caller's), it is off, so that
# the engine does not look for an accessibility bus either.
#   scripts/with-display.sh COMMAND [ARGUMENT...]
set -uo pipefail

folder=""
bus_folder=""
server=""
bus=""
command=""
stop() {
  [[ -n "$command" ]] && { kill "$command" 2>/dev/null; wait "$command" 2>/dev/null; }
  [[ -n "$server" ]] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
  [[ -n "$bus" ]] && { kill "$bus" 2>/dev/null; wait "$bus" 2>/dev/null; }
  [[ -n "$bus_folder" ]] && rm -rf "$bus_folder"
  [[ -n "$folder" ]] && rm -rf "$folder"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Waits up to 60 s for process $1 to write file $2 (a busy machine may take a while to start
# it); says why when it does not.
await_file() {
  local pid=$1 file=$2 what=$3
  for _ in $(seq 1 1200); do
    [[ -s "$file" ]] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "with-display: $what did not start:" >&2
      cat "$folder/$what.log" >&2
      return 1
    fi
    sleep 0.05
  done
  echo "with-display: $what did not answer in 60 s" >&2
  return 1
}

accessibility_off() {
  export NO_AT_BRIDGE=1 GTK_A11Y=none WEBKIT_A11Y_BUS_ADDRESS=
}

# The folder of the bus's socket: the folder of this run, or, when its path is too long for a
# socket's (the bus takes at most 99 bytes, the most every system's Unix sockets allow, and
# names its socket "dbus-" and ten characters), a short one of its own in the first of /tmp,
# /dev/shm and the user's runtime folder that takes one. Fails when none does.
bus_socket_folder() {
  if (( ${#folder} + 16 <= 99 )); then
    echo "$folder"
    return 0
  fi
  local parent
  for parent in /tmp /dev/shm "${XDG_RUNTIME_DIR:-}"; do
    [[ -n "$parent" && -d "$parent" && -w "$parent" && ${#parent} -lt 60 ]] || continue
    mktemp -d "$parent/kestrevane-bus-XXXXXX" 2>/dev/null && return 0
  done
  return 1
}

# A session bus of its own, with no services to start (the accessibility bus among them).
start_bus() {
  [[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]] && return 0
  command -v dbus-daemon >/dev/null || return 0
  local sockets
  if ! sockets=$(bus_socket_folder); then
    echo "with-display: no session bus: the temporary folder's path is too long for its socket, and no short folder could be made" >&2
    return 0
  fi
  [[ "$sockets" != "$folder" ]] && bus_folder=$sockets
  cat >"$folder/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$sockets</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$folder/bus.conf" --nofork --nopidfile --print-address=4 \
    4>"$folder/address" 2>"$folder/dbus-daemon.log" &
  bus=$!
  await_file "$bus" "$folder/address" dbus-daemon || exit 1
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$folder/address")
  export DBUS_SESSION_BUS_ADDRESS
  accessibility_off
}

folder=$(mktemp -d "${TMPDIR:-/tmp}/kestrevane-display-XXXXXX")
start_bus
# The command runs as a child that a signal to this script ends too (a shell waiting for a
# command in the foreground would run its traps only once the command ended by itself).
run() {
  "$@" <&0 &
  command=$!
  wait "$command"
  local status=$?
  command=""
  return "$status"
}
if [[ -n "${WAYLAND_DISPLAY:-}" || -n "${DISPLAY:-}" ]]; then
  run "$@"
  exit $?
fi
if ! command -v Xvfb >/dev/null; then
  echo "with-display: no display and no Xvfb (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# Xvfb picks the first free display number itself and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$folder/number" 2>"$folder/Xvfb.log" &
server=$!
await_file "$server" "$folder/number" Xvfb || exit 1
export DISPLAY=":$(tr -d '[:space:]' < "$folder/number")"
# The virtual display has no GPU: GTK would first try EGL there, whose failure unloads Mesa's
# software driver again and leaves one of its allocations unattributable (a leak report from an
# unknown module); GLX, which it falls back to anyway, is taken at once.
export GDK_DEBUG="${GDK_DEBUG:+$GDK_DEBUG,}gl-glx"
accessibility_off
run "$@"
