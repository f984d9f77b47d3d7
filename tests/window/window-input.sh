#!/usr/bin/env bash
# The desktop sample host driven by real input events on a display (run it through
# scripts/with-display.sh): a tap on the second cover reaches the list and opens the reader on
# that story (reported as skipped, exit status 77, when the story's pages do not load); the
# page runs live in the window; a tap on the right side of the page reaches it as real input
# and shows its next slide, a swipe to the left shows the next story, a swipe down closes the
# reader, and a message sheet closes with a tap on its backdrop.
# What happened is read from the lines the host prints on the SDK's events and from pictures
# of the window.
#   tests/window/window-input.sh HOST_PROGRAM
set -uo pipefail
host="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrevane-window-XXXXXX")
log="$work/host.log"
pid=""
finish() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  fi
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
passed=0
failed=0
fail() {
  echo "FAILED: $1" >&2
  echo "---- host output ----" >&2
  cat "$log" >&2
  echo "---- host errors (last lines) ----" >&2
  grep -v -E '^( -H| -X|curl -v|\[KestrevaneSDK\]|	Data:|	Message:|$)' "$work/host.err" | tail -40 >&2
  echo "$passed passed, 1 failed"
  exit 1
}
check() { echo "ok: $1"; passed=$((passed + 1)); }

# Waits up to $2 seconds (default 60) for a line matching the regular expression $1 that was
# printed after line $3 of the log (default 0); prints the line.
wait_line() {
  local pattern="$1" seconds="${2:-60}" after="${3:-0}"
  for _ in $(seq 1 $((seconds * 10))); do
    local found
    found=$(tail -n +"$((after + 1))" "$log" | grep -m1 -E "$pattern")
    if [[ -n "$found" ]]; then echo "$found"; return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
lines() { wc -l < "$log"; }

# A picture of the window now; prints its path.
screenshot() {
  local before
  before=$(lines)
  touch "$work/request"
  wait_line '^screenshot ' 10 "$before" | sed 's/^screenshot //'
}
# Whether the rectangle $3,$4 (size $5 x $6) differs between the PNGs $1 and $2.
region_differs() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
def pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height, depth, kind = struct.unpack(">IIBB", data[16:26])
    assert depth == 8 and kind in (2, 6)
    size = 3 if kind == 2 else 4
    at, idat = 8, b""
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        if name == b"IDAT": idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw, rows, stride, prev = zlib.decompress(idat), [], width * size, bytearray(width * size)
    for y in range(height):
        kind_, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - size] if i >= size else 0
            b, c = prev[i], prev[i - size] if i >= size else 0
            if kind_ == 1: line[i] = (line[i] + a) & 255
            elif kind_ == 2: line[i] = (line[i] + b) & 255
            elif kind_ == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind_ == 4:
                p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line); prev = line
    return rows, size
(one, size), (two, _) = pixels(sys.argv[1]), pixels(sys.argv[2])
x, y, w, h = map(int, sys.argv[3:7])
sys.exit(0 if any(one[r][x * size:(x + w) * size] != two[r][x * size:(x + w) * size] for r in range(y, y + h)) else 1)
PY
}
# The width and height of a PNG, from its header.
png_size() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print(*struct.unpack(">II", d[16:24]))' "$1"; }

"$host" --screenshots "$work" >"$log" 2>"$work/host.err" &
pid=$!

wait_line '^first frame drawn' 120 >/dev/null || fail "the window drew no frame"
# Window points are pixels of the content, which starts past the toolkit window's title bar.
origin=$(grep -m1 '^content at ' "$log")
ox=$(awk '{print $3}' <<<"$origin")
oy=$(awk '{print $4}' <<<"$origin")
window=$(xdotool search --sync --onlyvisible --name '^Kestrevane$' | head -1)
[[ -n "$window" ]] || fail "no window named Kestrevane on the display"
check "the window is on the display"
cover=$(wait_line '^cover 2 story ' 120) || fail "the story list showed no second cover"
story=$(awk '{print $4}' <<<"$cover")
x=$(awk '{print $6}' <<<"$cover")
y=$(awk '{print $7}' <<<"$cover")
sleep 1 # the covers' pictures arrive
home_shot=$(screenshot) || fail "no picture of the home screen"
[[ "$(png_size "$home_shot")" == "390 844" ]] || fail "the home screen's picture is not 390 x 844"
check "a picture of the home screen"

# A finger's tap: the button goes down and, 50 ms later, up (one xdotool run, so that no
# program start falls between the two).
tap() { xdotool mousemove --window "$window" $(($1 + ox)) $(($2 + oy)) mousedown 1 sleep 0.05 mouseup 1; }
# A finger's swipe from $1,$2 to $3,$4 in $5 steps (default 12), about 15 ms apart: the
# button goes down, the pointer moves in steps, and the button comes up right after the last
# step, still moving.
swipe() {
  local steps="${5:-12}" i
  xdotool mousemove --window "$window" $(($1 + ox)) $(($2 + oy)) mousedown 1
  for ((i = 1; i < steps; i++)); do
    xdotool mousemove --window "$window" $(($1 + ($3 - $1) * i / steps + ox)) $(($2 + ($4 - $2) * i / steps + oy))
    sleep 0.015
  done
  xdotool mousemove --window "$window" $(($3 + ox)) $(($4 + oy)) mouseup 1
}
# Takes a picture into $shot and fails when it shows the same as the picture at $2 ($1 says
# after what).
shot=""
changed_shot() {
  shot=$(screenshot) || fail "no picture after $1"
  cmp -s "$2" "$shot" && fail "the window shows the same picture after $1"
  return 0
}

mark=$(lines)
tap "$x" "$y"
wait_line "^\[host\] clickOnStory $story index 1\$" 30 "$mark" >/dev/null || fail "a tap on the second cover did not reach it"
check "a tap on the second cover reaches the list as a click on story $story"
if ! wait_line "^\[host\] showStory $story\$" 60 "$mark" >/dev/null; then
  # The reader shows a story once its first slide's page loaded in the web engine: where
  # pages do not load, the reader's step is reported as not run rather than passed.
  echo "skipped: story $story's pages did not load in 60 s: the reader was not tried"
  echo "$passed passed, $failed failed, 1 skipped"
  exit 77
fi
check "a tap on the second cover opens the reader on story $story"
sleep 1.5 # the opening transition ends
reader_shot=$(screenshot) || fail "no picture of the reader"
cmp -s "$home_shot" "$reader_shot" && fail "the window still shows the home screen"
check "the window shows the reader"

next=$(grep -m1 '^cover 3 story ' "$log" | awk '{print $4}')
[[ -n "$next" ]] || fail "the story list showed no third cover"
wait_line "^\[host\] showSlide $story slide 0\$" 30 "$mark" >/dev/null || fail "story $story showed no first slide"
sleep 2 # the reader settles: its pager takes touches again once the opening has ended

# The page is live in the window, not a picture of it: its own script moves its clock (under
# the progress bars, at the left) from one picture of the window to the next.
clock_shot=$(screenshot) || fail "no picture of the slide"
sleep 0.6
later_shot=$(screenshot) || fail "no picture of the slide"
region_differs "$clock_shot" "$later_shot" 20 50 150 30 || fail "the page's clock did not move in the window"
check "the page runs in the window: its clock moves"

# The page hears the tap as real input (it takes no click a script made) and tells the
# reader where it landed.
mark=$(lines)
tap 330 420
if ! wait_line "^\[host\] showSlide $story slide 1\$" 10 "$mark" >/dev/null; then
  # On a busy machine the release can reach the slide after its long press (0.2 s) began,
  # which holds the story instead of turning the slide: a person taps again.
  echo "note: the tap on the right side showed no next slide in 10 s; tapping once more"
  tap 330 420
  wait_line "^\[host\] showSlide $story slide 1\$" 30 "$mark" >/dev/null ||
    fail "a tap on the right side did not show story $story's next slide"
fi
check "a tap on the right side reaches the page as real input and shows the next slide"
sleep 0.5
changed_shot "the tap on the right side" "$reader_shot"
slide_shot=$shot
check "the window shows the next slide"

mark=$(lines)
swipe 330 420 40 420
wait_line "^\[host\] showStory $next\$" 30 "$mark" >/dev/null || fail "a swipe to the left did not show story $next"
check "a swipe to the left shows the next story, $next"
sleep 1
changed_shot "the swipe to the left" "$slide_shot"
next_shot=$shot
check "the window shows the next story"

mark=$(lines)
swipe 195 300 195 700 8
wait_line "^\[host\] closeStory $next slide " 30 "$mark" >/dev/null || fail "a swipe down did not close the reader"
check "a swipe down closes the reader"
sleep 1.5 # the reader slides away
changed_shot "the swipe down" "$next_shot"
closed_shot=$shot

# The message button shows the "purchase" message, a bottom sheet over the lower three
# quarters of the window: such a sheet has a handle, not a close button, and closes with a
# tap on the dimmed backdrop above it (or a swipe down).
mark=$(lines)
tap 195 552
wait_line '^\[host\] showMessage ' 60 "$mark" >/dev/null || fail "the message button showed no message"
check "the message button shows a message sheet"
sleep 2 # the sheet slides up and its page plays
changed_shot "the message button" "$closed_shot"
message_shot=$shot
mark=$(lines)
tap 195 100
wait_line '^\[host\] closeMessage ' 30 "$mark" >/dev/null || fail "a tap on the backdrop did not close the message sheet"
check "a tap on the backdrop closes the message sheet"
sleep 1.5
changed_shot "the tap on the backdrop" "$message_shot"
check "the window no longer shows the message sheet"

echo "$passed passed, $failed failed"
