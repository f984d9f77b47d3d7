#!/usr/bin/env bash
# scripts/with-display.sh under temporary folders whose paths are long, for a caller without a
# display or a session bus: 150 characters, and one just too long for the bus's socket to lie
# in the script's own folder. The command gets a display and a session bus that both answer,
# and once it ends nothing the script started is left, no process and no folder.
#   tests/display/long-temporary-folder.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
base=$(mktemp -d "${TMPDIR:-/tmp}/kestrevane-long-XXXXXX")
trap 'rm -rf "$base"' EXIT
report=$base/report
fail() {
  echo "FAILED: $1"
  cat "$report"
  exit 1
}

# A folder of $1 characters below $base.
folder_of() {
  local long=$base
  while (( ${#long} < $1 )); do long+=/folder-of-a-deep-temporary-tree; done
  long=${long:0:$1}
  mkdir -p "$long"
  echo "$long"
}

# The script makes its folder "kestrevane-display-XXXXXX" (26 characters with its slash) in the
# temporary folder, and the bus names its socket "dbus-" and ten characters: 58 is the first
# length whose socket path passes the 99 bytes the bus takes.
for length in 150 58; do
  (( length > ${#base} + 1 )) || continue
  long=$(folder_of "$length")
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS TMPDIR="$long" "$root/scripts/with-display.sh" bash -c '
    echo "bus $DBUS_SESSION_BUS_ADDRESS"
    echo "started $(pgrep -d " " -P "$PPID")"
    xdotool getdisplaygeometry >/dev/null && echo "the display answers"
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId \
      >/dev/null && echo "the bus answers"
  ' >"$report" 2>&1
  status=$?
  (( status == 0 )) || fail "the command ended with $status under a temporary folder of $length characters"
  grep -q "^the display answers$" "$report" || fail "no display under a temporary folder of $length characters"
  grep -q "^the bus answers$" "$report" || fail "no session bus under a temporary folder of $length characters"
  for pid in $(sed -n 's/^started //p' "$report"); do
    # The command itself ended with the script; what else it started must have ended too.
    kill -0 "$pid" 2>/dev/null && fail "process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)) outlived the command"
  done
  socket=$(sed -n 's/^bus unix:path=\([^,]*\).*/\1/p' "$report")
  [[ -n "$socket" && -e "$(dirname "$socket")" ]] && fail "the bus's folder $(dirname "$socket") is left"
  left=$(find "$long" -mindepth 1 -print -quit)
  [[ -n "$left" ]] && fail "$left is left in the temporary folder"
  echo "ok: a display and a session bus under a temporary folder of $length characters, and nothing left after"
done
