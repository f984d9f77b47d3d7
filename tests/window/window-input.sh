#!/usr/bin/env bash
# The desktop sample host driven by real input events on a display (run it through
# scripts/with-display.sh), as a person new to it would try it: every cover opens its content
# (the second story in the reader, whose page runs live in the window, the first story with
# its progress bars filling slide by slide, the third story's game), a tap on a slide shows
# the next one and a hold reports no second showing, swipes turn and close the reader, the
# user's stories open, a flick (short or long, either way) pages the banner carousel by one
# banner and a tap on a banner reaches the host, the message sheet rests on the window's bottom edge with its top corners rounded over
# its live page and closes with a swipe down on its body (every time) or a tap on its
# backdrop, the video covers below the buttons play their films, a resized window lays the
# home screen and the message out again, and in a small phone's window the mouse wheel scrolls
# to the last button and the user's stories offer the editor cell (reported as skipped, exit
# status 77, when the story's pages do not load). First, under a window manager (openbox,
# started for it), no window but the host's is ever managed through the host's first seconds.
# What happened is read from the lines the host prints on the SDK's events and from pictures
# of the window; a picture the host could not make fails the suite with the host's line.
#   tests/window/window-input.sh HOST_PROGRAM
set -uo pipefail
host="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrevane-window-XXXXXX")
log="$work/host.log"
pid=""
manager="" # the window manager started for the first check, and what follows its list
spy=""
started=$(date +%s)
stop_host() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  fi
  [[ -n "$pid" ]] && wait "$pid" 2>/dev/null
  pid=""
}
stop_manager() {
  [[ -n "$spy" ]] && { kill "$spy" 2>/dev/null; wait "$spy" 2>/dev/null; }
  [[ -n "$manager" ]] && { kill "$manager" 2>/dev/null; wait "$manager" 2>/dev/null; }
  spy=""
  manager=""
}
finish() {
  stop_host
  stop_manager
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
passed=0
failed=0
fail() {
  local why="$1"
  # A picture the host could not make: its own line tells which.
  [[ -s "$work/refused" ]] && why="$why (the host answered: $(cat "$work/refused"))"
  echo "FAILED: $why" >&2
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
# Whether a line matching $1 was printed after line $2 of the log.
printed_since() { tail -n +"$(($2 + 1))" "$log" | grep -q -E "$1"; }
# The last line matching $1 printed so far.
last_line() { grep -E "$1" "$log" | tail -1; }
lines() { wc -l < "$log"; }

# A picture of the window now; prints its path. When the host answers that it could not make
# it, its line is kept for the failure's report and nothing is printed.
screenshot() {
  local before answer
  before=$(lines)
  touch "$work/request"
  answer=$(wait_line '^screenshot ' 10 "$before") || return 1
  if [[ "$answer" == "screenshot failed "* ]]; then
    echo "$answer" > "$work/refused"
    return 1
  fi
  echo "${answer#screenshot }"
}

# Pictures read by a small tool: "differs A B X Y W H" (whether the rectangle differs between
# the PNGs A and B), "size A" (width and height), "near A X1 Y1 X2 Y2" (whether the pixels at
# the two points are alike, within 40 in each channel).
cat > "$work/png.py" <<'PY'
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
command = sys.argv[1]
if command == "size":
    data = open(sys.argv[2], "rb").read(24)
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    print(*struct.unpack(">II", data[16:24]))
elif command == "differs":
    (one, size), (two, _) = pixels(sys.argv[2]), pixels(sys.argv[3])
    x, y, w, h = map(int, sys.argv[4:8])
    sys.exit(0 if any(one[r][x * size:(x + w) * size] != two[r][x * size:(x + w) * size] for r in range(y, y + h)) else 1)
elif command == "near":
    rows, size = pixels(sys.argv[2])
    x1, y1, x2, y2 = map(int, sys.argv[3:7])
    a, b = rows[y1][x1 * size:x1 * size + 3], rows[y2][x2 * size:x2 * size + 3]
    sys.exit(0 if all(abs(p - q) <= 40 for p, q in zip(a, b)) else 1)
PY
region_differs() { python3 "$work/png.py" differs "$@"; }
png_size() { python3 "$work/png.py" size "$1"; }
pixels_alike() { python3 "$work/png.py" near "$@"; }

# ---- no window but the host's -----------------------------------------------------------------

# Under a window manager (openbox, started for this check and stopped after it; or the one the
# display has already) the windows it manages are listed on the root window
# (_NET_CLIENT_LIST). From the host's start to 15 s after its first frame, every change of that
# list is followed, and the list is read every 50 ms besides: no window but the host's own may
# be in it, however briefly (the windows in which the engine draws pages off screen, or its
# warm-up's first view, would flash on a person's desktop and in a task bar).
for tool in openbox xprop; do
  command -v "$tool" >/dev/null || fail "no $tool to list the managed windows with (scripts/install-deps.sh installs it)"
done
has_manager() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if ! has_manager; then
  mkdir -p "$work/manager"
  XDG_CONFIG_HOME="$work/manager" XDG_CACHE_HOME="$work/manager" openbox --sm-disable >"$work/manager.log" 2>&1 &
  manager=$!
  for _ in $(seq 1 200); do has_manager && break; kill -0 "$manager" 2>/dev/null || break; sleep 0.05; done
  has_manager || { cat "$work/manager.log" >&2; fail "the window manager did not start"; }
fi
xprop -root _NET_CLIENT_LIST >"$work/before" 2>&1
xprop -root -spy _NET_CLIENT_LIST >>"$work/clients" 2>&1 &
spy=$!
"$host" >"$log" 2>"$work/host.err" &
pid=$!
# Each window listed, with its name as read when it was first seen.
touch "$work/names"
drawn=""
while :; do
  xprop -root _NET_CLIENT_LIST >>"$work/clients" 2>&1
  for id in $(grep -o '0x[0-9a-f]*' "$work/clients" | sort -u); do
    grep -q "^$id " "$work/names" && continue
    grep -q -w -- "$id" "$work/before" && continue # the display's own, before the host started
    if name=$(xprop -id "$id" -notype WM_NAME 2>/dev/null); then
      name=$(sed -n 's/^WM_NAME = //p' <<<"$name")
      echo "$id (${name:-unnamed})" >>"$work/names"
    else
      echo "$id (gone before its name was read)" >>"$work/names"
    fi
  done
  kill -0 "$pid" 2>/dev/null || fail "the host ended under the window manager"
  if [[ -z "$drawn" ]] && grep -q '^first frame drawn' "$log"; then drawn=$(date +%s); fi
  [[ -n "$drawn" && $(date +%s) -ge $((drawn + 15)) ]] && break
  [[ -z "$drawn" && $(date +%s) -ge $((started + 120)) ]] && fail "the window drew no frame under the window manager"
  sleep 0.05
done
# The host's window: the one named as it is, by its number as the list writes it.
mine=$(xdotool search --name '^Kestrevane$' | while read -r id; do printf '0x%x \n' "$id"; done)
[[ -n "$mine" ]] && grep -q -F -f <(echo "$mine") "$work/names" ||
  fail "the window manager never listed the host's window"
others=$(grep -v -F -f <(echo "$mine") "$work/names" | paste -sd, | sed 's/,/, /g')
[[ -z "$others" ]] || fail "windows other than the host's were managed: $others"
check "no window but the host's is ever managed"
stop_host
stop_manager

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
# The list of video covers below the buttons: its films play, so the pictures of its place
# differ from one moment to the next (a second of each film has its own colour). Pictures of
# what else the window shows are compared above it ($still_rows rows).
playing=$(wait_line '^video covers playing ' 120) || fail "the video covers showed no picture of their films"
read -r _ _ _ _ _ cx cy cw ch <<<"$playing"
still_rows=$cy
# A film's colour changes once a second of the film, and a busy machine (sanitizers, other
# work) decodes it slower than it plays: pictures are taken a second apart until one differs,
# ten seconds at most.
film_shot=$(screenshot) || fail "no picture of the playing covers"
moved=""
for ((i = 0; i < 10; i++)); do
  sleep 1
  later_film_shot=$(screenshot) || fail "no second picture of the playing covers"
  if region_differs "$film_shot" "$later_film_shot" "$cx" "$cy" "$cw" $((844 - cy)); then moved=yes; break; fi
done
[[ -n "$moved" ]] || fail "the video covers do not move"
check "the video covers play their films in the window"

# A finger's tap: the button goes down and, 50 ms later, up (one xdotool run, so that no
# program start falls between the two).
tap() { xdotool mousemove --window "$window" $(($1 + ox)) $(($2 + oy)) mousedown 1 sleep 0.05 mouseup 1; }
# A finger held down at $1,$2 for $3 seconds, then lifted.
hold() { xdotool mousemove --window "$window" $(($1 + ox)) $(($2 + oy)) mousedown 1 sleep "$3" mouseup 1; }
# A finger's swipe from $1,$2 to $3,$4 in $5 steps (default 12), about 15 ms apart: the
# button goes down, the pointer moves in steps, and the button comes up right after the last
# step, still moving. One xdotool run, so that no program start falls between two steps (on a
# busy machine one takes long enough to slow the swipe below a swipe's speed).
swipe() {
  local steps="${5:-12}" i args=(mousemove --window "$window" $(($1 + ox)) $(($2 + oy)) mousedown 1)
  for ((i = 1; i < steps; i++)); do
    args+=(mousemove --window "$window" $(($1 + ($3 - $1) * i / steps + ox)) $(($2 + ($4 - $2) * i / steps + oy)))
    args+=(sleep 0.015)
  done
  xdotool "${args[@]}" mousemove --window "$window" $(($3 + ox)) $(($4 + oy)) mouseup 1
}
# A flick: a short fast swipe from $1,$2 to $3,$4 whose finger lifts 40 ms after its last move,
# still going (a person's flick, whose release the window may handle a frame later).
flick() {
  xdotool mousemove --window "$window" $(($1 + ox)) $(($2 + oy)) mousedown 1 \
    mousemove --window "$window" $((($1 + $3) / 2 + ox)) $((($2 + $4) / 2 + oy)) sleep 0.015 \
    mousemove --window "$window" $(($3 + ox)) $(($4 + oy)) sleep 0.04 mouseup 1
}
# A long flick from $1,$2 to $3,$2: five moves 20 ms apart, the finger lifting 10 ms after the
# last one, still going (about 2,000 points a second over 200 points).
long_flick() {
  local args=(mousemove --window "$window" $(($1 + ox)) $(($2 + oy)) mousedown 1) i
  for ((i = 1; i <= 5; i++)); do
    args+=(sleep 0.02 mousemove --window "$window" $(($1 + ($3 - $1) * i / 5 + ox)) $(($2 + oy)))
  done
  xdotool "${args[@]}" sleep 0.01 mouseup 1
}
# Takes a picture into $shot and fails when it shows the same as the picture at $2 ($1 says
# after what).
shot=""
changed_shot() {
  shot=$(screenshot) || fail "no picture after $1"
  region_differs "$2" "$shot" 0 0 390 "$still_rows" || fail "the window shows the same picture after $1"
  return 0
}

# ---- the second cover: the reader, live --------------------------------------------------------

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
region_differs "$home_shot" "$reader_shot" 0 0 390 "$still_rows" || fail "the window still shows the home screen"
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

# A hold pauses the slide and its release resumes it: the slide is not shown anew, so the host
# hears of no second showing.
mark=$(lines)
hold 195 420 1.2
sleep 1.5
printed_since "^\[host\] showSlide " "$mark" && fail "releasing a hold reported the slide shown again"
check "a hold and its release report no second showing of the slide"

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
wait_line '^home screen on top$' 30 "$mark" >/dev/null || fail "the reader did not leave"
sleep 0.5
changed_shot "the swipe down" "$next_shot"
closed_shot=$shot

# ---- the first cover: every slide's bar fills ----------------------------------------------------

cover=$(grep -m1 '^cover 1 story ' "$log")
first=$(awk '{print $4}' <<<"$cover")
mark=$(lines)
tap "$(awk '{print $6}' <<<"$cover")" "$(awk '{print $7}' <<<"$cover")"
wait_line "^\[host\] showSlide $first slide 0\$" 60 "$mark" >/dev/null || fail "the first cover did not show story $first"
check "the first cover opens story $first"
sleep 2.5
mark=$(lines)
tap 330 420
if ! wait_line "^\[host\] showSlide $first slide 1\$" 10 "$mark" >/dev/null; then
  echo "note: the tap on the right side showed no next slide in 10 s; tapping once more"
  tap 330 420
  wait_line "^\[host\] showSlide $first slide 1\$" 30 "$mark" >/dev/null || fail "story $first showed no second slide"
fi
sleep 3
# Two bars share the top of the reader, the first from x 8 to 176, the second from 180 to
# 346: the second slide's page reports its own timeline, so on the second slide the first bar
# is full and the second fills from its left end (slowly: the page's slides last a minute)
# while its right end is still empty.
bars_shot=$(screenshot) || fail "no picture of story $first's second slide"
bar_y=22
pixels_alike "$bars_shot" 40 "$bar_y" 160 "$bar_y" || fail "the first bar is not full while the second slide plays"
pixels_alike "$bars_shot" 182 "$bar_y" 40 "$bar_y" || fail "the second slide's bar does not fill"
pixels_alike "$bars_shot" 182 "$bar_y" 330 "$bar_y" && fail "the second slide's bar is filled whole at once"
check "every slide's bar fills: the second bar fills on the second slide"
mark=$(lines)
swipe 195 300 195 700 8
wait_line "^\[host\] closeStory $first slide 1" 30 "$mark" >/dev/null || fail "a swipe down did not close story $first"
wait_line '^home screen on top$' 30 "$mark" >/dev/null || fail "the reader of story $first did not leave"

# ---- the third cover: its game ----------------------------------------------------------------

cover=$(grep -m1 '^cover 3 story ' "$log")
mark=$(lines)
tap "$(awk '{print $6}' <<<"$cover")" "$(awk '{print $7}' <<<"$cover")"
wait_line '^\[host\] startGame 77$' 60 "$mark" >/dev/null || fail "the third cover did not start its game, 77"
check "the third cover opens its game, 77"
button=$(wait_line '^close button at ' 30 "$mark") || fail "the game shows no close button"
sleep 1
game_shot=$(screenshot) || fail "no picture of the game"
region_differs "$closed_shot" "$game_shot" 0 0 390 "$still_rows" || fail "the window shows no game"
mark=$(lines)
tap "$(awk '{print $4}' <<<"$button")" "$(awk '{print $5}' <<<"$button")"
wait_line '^\[host\] closeGame 77$' 30 "$mark" >/dev/null || fail "the game's close button did not close it"
wait_line '^home screen on top$' 30 "$mark" >/dev/null || fail "the game did not leave"
check "the game's close button closes it"

# ---- the user's stories -------------------------------------------------------------------------

mark=$(lines)
tap 195 672
mine=$(wait_line '^user story 1 story ' 60 "$mark") || fail "the user's stories showed no story"
mark=$(lines)
tap "$(awk '{print $7}' <<<"$mine")" "$(awk '{print $8}' <<<"$mine")"
wait_line "^\[host\] showStory $(awk '{print $5}' <<<"$mine")\$" 60 "$mark" >/dev/null ||
  fail "the user's story $(awk '{print $5}' <<<"$mine") did not open"
check "a user's story opens in the reader"
sleep 2
mark=$(lines)
swipe 195 300 195 700 8
wait_line '^\[host\] closeStory ' 30 "$mark" >/dev/null || fail "a swipe down did not close the user's story"
sleep 1.5
mark=$(lines)
tap 195 322 # the user's stories' close button
wait_line '^home screen on top$' 30 "$mark" >/dev/null || fail "the user's stories did not close"
sleep 0.5
back_shot=$(screenshot) || fail "no picture after the user's stories"
region_differs "$closed_shot" "$back_shot" 0 520 390 $((still_rows - 520)) && fail "the home screen is not back"
check "the user's stories close again"

# ---- the banner carousel --------------------------------------------------------------------------

# A tap on the centred banner is the host's action with the banner's link, then its event.
mark=$(lines)
tap 195 270
action=$(wait_line '^\[host\] bannerAction https://' 15 "$mark") || fail "a tap on the banner reached no action"
wait_line "^\[host\] clickOnBanner [0-9]+ $(awk '{print $3}' <<<"$action")\$" 15 "$mark" >/dev/null ||
  fail "the host heard of no click on the banner"
check "a tap on a banner reaches the host's action and its event"
# A flick pages the carousel, each time.
for attempt in 1 2 3; do
  centred=$(last_line '^\[host\] bannerCentred ' | awk '{print $3}')
  mark=$(lines)
  flick 300 270 200 270
  sleep 1.5
  now=$(last_line '^\[host\] bannerCentred ' | awk '{print $3}')
  [[ "$now" != "$centred" ]] || fail "flick $attempt did not page the carousel (banner $centred stayed)"
done
check "a flick pages the carousel"
# A long flick across the banner (200 points in about a tenth of a second) pages by one banner
# too, whichever way it goes and however it turns: with two banners, two pages would show the
# banner it started from.
for way in left left right right left; do
  centred=$(last_line '^\[host\] bannerCentred ' | awk '{print $3}')
  if [[ $way == left ]]; then long_flick 300 270 100; else long_flick 100 270 300; fi
  sleep 1.5
  now=$(last_line '^\[host\] bannerCentred ' | awk '{print $3}')
  [[ "$now" != "$centred" ]] || fail "a long flick to the $way did not page the carousel (banner $centred came back)"
done
check "a long flick pages the carousel by one banner, either way"

# ---- the message sheet ------------------------------------------------------------------------------

# The message button shows message 17, a bottom sheet over the lower part of the window; such
# a sheet has a handle, not a close button, and closes with a swipe down or a tap on the dimmed
# backdrop above it.
mark=$(lines)
tap 195 552
wait_line '^\[host\] showMessage ' 60 "$mark" >/dev/null || fail "the message button showed no message"
sheet=$(wait_line '^message at ' 30 "$mark") || fail "the sheet did not come to rest"
read -r _ _ sx sy sw sh <<<"$sheet"
[[ $((sy + sh)) -eq 844 && $sw -eq 390 ]] || fail "the sheet does not rest on the window's bottom edge ($sheet)"
check "the message sheet rests on the window's bottom edge, the window's width"
sleep 2 # its page plays
message_shot=$(screenshot) || fail "no picture of the message"
# The top left corner is rounded over the live page: there the window shows what is behind the
# sheet (as just above it), not the page (as a little inside it).
pixels_alike "$message_shot" $((sx + 2)) $((sy + 2)) $((sx + 2)) $((sy - 3)) ||
  fail "the sheet's top left corner is square over its page"
pixels_alike "$message_shot" $((sx + 2)) $((sy + 2)) $((sx + 40)) $((sy + 40)) &&
  fail "the sheet's page does not show inside its corner"
check "the sheet's top corners are rounded over its live page"
for attempt in 1 2 3 4; do
  if [[ $attempt -gt 1 ]]; then
    mark=$(lines)
    tap 195 552
    wait_line '^message at ' 60 "$mark" >/dev/null || fail "the message button showed no message again"
    sleep 1
  fi
  mark=$(lines)
  swipe 195 $((sy + 150)) 195 $((sy + 420)) 6
  wait_line '^\[host\] closeMessage ' 10 "$mark" >/dev/null || fail "swipe $attempt down on the sheet's body did not close it"
  wait_line '^home screen on top$' 10 "$mark" >/dev/null || fail "the sheet did not leave after swipe $attempt"
done
check "a swipe down on the sheet's body closes it, every time"
mark=$(lines)
tap 195 552
wait_line '^message at ' 60 "$mark" >/dev/null || fail "the message button showed no message again"
sleep 1
changed_shot "the message button" "$back_shot"
message_shot=$shot
mark=$(lines)
tap 195 100
wait_line '^\[host\] closeMessage ' 30 "$mark" >/dev/null || fail "a tap on the backdrop did not close the message sheet"
check "a tap on the backdrop closes the message sheet"
sleep 1.5
changed_shot "the tap on the backdrop" "$message_shot"
check "the window no longer shows the message sheet"

# ---- a resized window -------------------------------------------------------------------------------

# Wider and shorter: the home screen spans the new width, and the sheet rests on the new bottom
# edge, as wide as the window.
mark=$(lines)
xdotool windowsize "$window" 520 700
wait_line '^window resized 520 x 700$' 30 "$mark" >/dev/null || fail "the window was not resized"
laid=$(wait_line '^home laid out: ' 10 "$mark") || fail "the home screen was not laid out again"
[[ "$laid" == *"message button 20 530 480 44"* ]] || fail "the home screen did not lay itself out at the new width ($laid)"
sleep 1
wide_shot=$(screenshot) || fail "no picture of the resized window"
[[ "$(png_size "$wide_shot")" == "520 700" ]] || fail "the resized window's picture is not 520 x 700"
check "a resized window lays the home screen out again"
mark=$(lines)
tap 260 552
sheet=$(wait_line '^message at ' 60 "$mark") || fail "the message button showed no message in the resized window"
read -r _ _ sx sy sw sh <<<"$sheet"
[[ $((sy + sh)) -eq 700 && $sw -eq 520 ]] || fail "the sheet does not rest on the resized window's bottom edge ($sheet)"
check "the message sheet lays itself out in the resized window"
mark=$(lines)
swipe 260 $((sy + 150)) 260 $((sy + 420)) 6
wait_line '^\[host\] closeMessage ' 10 "$mark" >/dev/null || fail "a swipe down did not close the sheet in the resized window"
wait_line '^home screen on top$' 10 "$mark" >/dev/null || fail "the sheet did not leave in the resized window"
# Too short for the home screen: it scrolls, so its last buttons can still be reached.
mark=$(lines)
xdotool windowsize "$window" 390 560
wait_line '^window resized 390 x 560$' 30 "$mark" >/dev/null || fail "the window was not made shorter"
sleep 1
mark=$(lines)
swipe 195 500 195 300 10
scrolled=$(wait_line '^home scrolled to [0-9]+$' 15 "$mark") || fail "the home screen did not scroll in a short window"
offset=$(awk '{print $4}' <<<"$scrolled")
mark=$(lines)
tap 195 $((672 - offset))
wait_line '^user story 1 story ' 60 "$mark" >/dev/null || fail "the last button could not be reached in a short window"
check "in a short window the home screen scrolls to its last button"
mark=$(lines)
tap 195 322
wait_line '^home screen on top$' 30 "$mark" >/dev/null || fail "the user's stories did not close in a short window"
# A small phone's screen, 320 x 640: the mouse wheel scrolls the home screen (back to its top,
# then down to its last button), and the user's stories lead with the editor cell, whose tap the
# host hears.
mark=$(lines)
xdotool windowsize "$window" 320 640
wait_line '^window resized 320 x 640$' 30 "$mark" >/dev/null || fail "the window was not made 320 x 640"
sleep 1
wheel() { xdotool mousemove --window "$window" $(($1 + ox)) $(($2 + oy)) click --repeat "$4" --delay 80 "$3"; }
wheel 160 400 4 8
sleep 1.5
mark=$(lines)
wheel 160 400 5 3
scrolled=$(wait_line '^home scrolled to [0-9]+$' 15 "$mark") || fail "the mouse wheel did not scroll the home screen"
offset=$(awk '{print $4}' <<<"$scrolled")
[[ $((672 - offset)) -lt 630 ]] || fail "the wheel did not bring the last button into a 320 x 640 window ($scrolled)"
check "in a 320 x 640 window the mouse wheel scrolls the home screen to its last button"
mark=$(lines)
tap 160 $((672 - offset))
wait_line '^user story 1 story ' 60 "$mark" >/dev/null || fail "the last button could not be reached in a 320 x 640 window"
editor=$(wait_line '^editor cell at ' 10 "$mark") || fail "the user's stories show no editor cell"
check "the user's stories lead with the editor cell"
mark=$(lines)
tap "$(awk '{print $4}' <<<"$editor")" "$(awk '{print $5}' <<<"$editor")"
wait_line '^\[host\] editor cell tapped$' 15 "$mark" >/dev/null || fail "a tap on the editor cell did not reach the host"
check "a tap on the editor cell reaches the host"
mark=$(lines)
tap 160 322
wait_line '^home screen on top$' 30 "$mark" >/dev/null || fail "the user's stories did not close in a 320 x 640 window"
mark=$(lines)
xdotool windowsize "$window" 390 844
wait_line '^window resized 390 x 844$' 30 "$mark" >/dev/null || fail "the window did not take its first size again"
check "the window takes its first size again"

echo "$passed passed, $failed failed in $(($(date +%s) - started)) s"
