#!/usr/bin/env bash
# Runs a command with a display for the web engine: the caller's own when it has one, else a
# virtual one (Xvfb) started for the command on a free display number and stopped after it,
# whether the command passes, fails or is interrupted.
#   scripts/with-display.sh COMMAND [ARGUMENT...]
set -uo pipefail
if [[ -n "${WAYLAND_DISPLAY:-}" || -n "${DISPLAY:-}" ]]; then
  exec "$@"
fi
if ! command -v Xvfb >/dev/null; then
  echo "with-display: no display and no Xvfb (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
folder=$(mktemp -d "${TMPDIR:-/tmp}/kestrevane-display-XXXXXX")
# Xvfb picks the first free display number itself and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$folder/number" 2>"$folder/log" &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$folder"
}
trap stop EXIT
trap 'exit 130' INT TERM
for _ in $(seq 1 200); do
  [[ -s "$folder/number" ]] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-display: Xvfb did not start:" >&2
    cat "$folder/log" >&2
    exit 1
  fi
  sleep 0.05
done
if [[ ! -s "$folder/number" ]]; then
  echo "with-display: Xvfb gave no display number in 10 s" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' < "$folder/number")"
# The virtual display has no GPU: GTK would first try EGL there, whose failure unloads Mesa's
# software driver again and leaves one of its allocations unattributable (a leak report from an
# unknown module); GLX, which it falls back to anyway, is taken at once.
export GDK_DEBUG="${GDK_DEBUG:+$GDK_DEBUG,}gl-glx"
"$@"
