# shellcheck shell=bash
# Shell helpers for driving the tavry program's window under a private X server, sourced by
# scripts/demo and by the program's window tours: starting the X server and session bus, a run's
# own folders, waiting by polling, finding the window, screenshots, and what a screenshot must
# show.
#
#   . scripts/lib/tour.sh
#   tour_skip_without_tools               # exits 77 on a machine without Xvfb, xdotool, ...
#   tour_under_display "$0" "$@"          # runs the script again under Xvfb and its own bus
#   tour_own_run WindowTour "$screens"    # the run's own folders, home and screenshots
#   TOUR_WIN=$(tour_wait_title "Welcome to Tavry · " 30)
#   tour_step welcome "$bg"               # the step's screenshot, checked
#
# Every wait polls with a limit in seconds and fails with a message on stderr; none sleeps blind.

TOUR_SCREEN=${TOUR_SCREEN:-1280x900x24}

# The names of the tools the tour needs that this machine lacks, one per line.
tour_missing_tools() {
  local t
  for t in Xvfb dbus-run-session xdotool import convert compare; do
    command -v "$t" >/dev/null 2>&1 || echo "$t"
  done
}

# Exits with 77, the code of a skipped test, when the machine lacks a tool the tour needs.
tour_skip_without_tools() {
  local missing
  missing=$(tour_missing_tools)
  [ -z "$missing" ] && return 0
  echo "SKIPPED: the window tour needs ${missing//$'\n'/, }"
  exit 77
}

# Runs the script again inside a private session bus and X server, with the settings a window
# under Xvfb needs; returns at once when it already runs there.
# The X server claims a free display itself (-displayfd), as the test programs' servers do: a
# number picked beforehand, as "xvfb-run -a" does, can be taken by a test started beside this one,
# whose server then goes away under this tour. It never resets when its last client leaves, which
# would refuse a client connecting meanwhile.
tour_under_display() {
  [ "${TOUR_UNDER_DISPLAY:-}" = 1 ] && return 0
  local fifo display xvfb status=0
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/tavry-tour-xvfb.XXXXXX") && mkfifo "$fifo" || exit 1
  Xvfb -displayfd 3 -screen 0 "$TOUR_SCREEN" -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
  xvfb=$!
  read -r display <"$fifo"
  rm -f "$fifo"
  if [ -z "$display" ]; then
    echo "tour: the X server did not start" >&2
    exit 1
  fi
  DISPLAY=":$display" dbus-run-session -- env TOUR_UNDER_DISPLAY=1 \
    GDK_BACKEND=x11 GTK_A11Y=none GSETTINGS_BACKEND=memory LIBGL_ALWAYS_SOFTWARE=1 \
    WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 "$@" || status=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  exit "$status"
}

# Seconds since the epoch with milliseconds.
tour_now() { date +%s.%3N; }

# Milliseconds from the time $1 (from tour_now) to now.
tour_ms_since() { echo "$(tour_now) $1" | awk '{ printf "%d", ($1 - $2) * 1000 }'; }

# tour_wait LIMIT COMMAND...: runs the command every 0.1 s until it succeeds, for at most LIMIT
# seconds; the command's status at the end.
tour_wait() {
  local limit=$1 end
  shift
  end=$(echo "$(tour_now) $limit" | awk '{ printf "%.3f", $1 + $2 }')
  until "$@"; do
    if awk -v now="$(tour_now)" -v end="$end" 'BEGIN { exit !(now > end) }'; then return 1; fi
    sleep 0.1
  done
}

# The id of a shown window whose title holds the text (a regular expression), or nothing.
tour_window_titled() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }

_tour_has_window() { [ -n "$(tour_window_titled "$1")" ]; }

# tour_wait_title TEXT LIMIT: waits for a shown window whose title holds TEXT; prints its id.
tour_wait_title() {
  if ! tour_wait "$2" _tour_has_window "$1"; then
    echo "tour: no window titled \"$1\" within $2 s (titles now: $(tour_titles))" >&2
    return 1
  fi
  tour_window_titled "$1"
}

# The titles of the shown windows, separated by " | ".
tour_titles() {
  local w out=""
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    out="$out${out:+ | }$(xdotool getwindowname "$w" 2>/dev/null)"
  done
  echo "$out"
}

# tour_geometry WINDOW: sets TOUR_WX, TOUR_WY, TOUR_WW and TOUR_WH to the window's place and size.
tour_geometry() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  : "$WINDOW" "$SCREEN"
  TOUR_WX=$X TOUR_WY=$Y TOUR_WW=$WIDTH TOUR_WH=$HEIGHT
}

# tour_region FX FY FW FH: "WxH+X+Y" of a part of the last measured window, given as fractions
# of its width and height.
tour_region() {
  awk -v x="$TOUR_WX" -v y="$TOUR_WY" -v w="$TOUR_WW" -v h="$TOUR_WH" -v fx="$1" -v fy="$2" \
    -v fw="$3" -v fh="$4" 'BEGIN { printf "%dx%d+%d+%d", w * fw, h * fh, x + w * fx, y + h * fy }'
}

# The middle of the editor, clear of the top bar, the note's title and the side panes.
tour_editor_region() { tour_region 0.23 0.1 0.54 0.85; }

# tour_changed A B: how many pixels differ between two screenshots.
tour_changed() { compare -metric AE -fuzz 1% "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1 }'; }

_tour_still() {
  import -window root "$1.next.png"
  local changed
  changed=$(tour_changed "$1.next.png" "$1")
  mv "$1.next.png" "$1"
  # A blinking caret changes a few dozen pixels.
  [ "$changed" -lt 300 ]
}

# tour_shot WINDOW FILE: a screenshot of the whole screen once it has stopped changing (for at
# most 10 s: the last one then); the window is measured afresh.
tour_shot() {
  tour_geometry "$1"
  import -window root "$2"
  tour_wait 10 _tour_still "$2" || true
}

# tour_top_colour FILE REGION: the most common colour of the region, "#rrggbb" in lower case.
# The first line is taken by a reader of the whole list: "head -1" would leave sort writing into
# a closed pipe, which fails the pipeline under pipefail now and then.
tour_top_colour() {
  convert "$1" -crop "$2" +repage -depth 8 -format %c histogram:info:- | sort -rn | sed -n 1p |
    grep -o '#[0-9A-Fa-f]\{6\}' | tr 'A-F' 'a-f'
}

# tour_ink FILE REGION COLOUR: per mille of the region's pixels that differ from the colour.
tour_ink() {
  convert "$1" -crop "$2" +repage -fill black -opaque "$3" -fill white +opaque black \
    -colorspace gray -format '%[fx:int(mean*1000)]' info:
}

# tour_check_shot FILE BG: the editor's area shows the page background BG ("#rrggbb") and text on
# it. Says what it saw when not.
tour_check_shot() {
  local region top ink
  region=$(tour_editor_region)
  top=$(tour_top_colour "$1" "$region")
  if [ "$top" != "$2" ]; then
    echo "tour: $1: the editor's background is $top, not $2" >&2
    return 1
  fi
  ink=$(tour_ink "$1" "$region" "$2")
  if [ "$ink" -lt 5 ]; then
    echo "tour: $1: the editor shows no text ($ink per mille of its area)" >&2
    return 1
  fi
}

# tour_bands FILE REGION BG: the rows of the region that hold anything but BG, as "TOP BOTTOM" in
# screen coordinates, one band per line, top to bottom.
tour_bands() {
  local y h
  y=${2#*+*+}
  h=${2#*x}
  h=${h%%+*}
  convert "$1" -crop "$2" +repage -fill black -opaque "$3" -fill white +opaque black \
    -colorspace gray -scale "1x$h!" -threshold 0 -depth 8 txt:- |
    awk -v y0="$y" -F'[,:]' 'NR > 1 { ink = ($0 !~ /#000000/) }
      NR > 1 && ink && top == "" { top = $2 }
      NR > 1 && !ink && top != "" { print y0 + top, y0 + $2 - 1; top = "" }
      END { if (top != "") print y0 + top, y0 + NR - 2 }'
}

# tour_first_change BEFORE AFTER REGION: "X Y" where the region first changed between two
# screenshots: Y the top-most changed row, X the left-most changed pixel of the 12 rows from
# there. Nothing when nothing changed.
tour_first_change() {
  local x y
  x=${3#*+}
  y=${x#*+}
  x=${x%%+*}
  convert "$1" "$2" -crop "$3" +repage -compose difference -composite -threshold 1% -depth 8 \
    txt:- | awk -F'[,: ]+' -v x0="$x" -v y0="$y" '!/^#/ && $0 !~ /#000000/ { print $1, $2 }' |
    sort -k2,2n -k1,1n | awk '
      NR == 1 { top = $2; left = $1 }
      $2 - top < 12 && $1 < left { left = $1 }
      END { if (NR) print x0 + left, y0 + top }' x0="$x" y0="$y"
}

# tour_click X Y [MODIFIER]: moves the pointer there and clicks, holding the modifier key.
tour_click() {
  xdotool mousemove --sync "$1" "$2"
  if [ -n "${3:-}" ]; then
    xdotool keydown "$3" click 1 keyup "$3"
  else
    xdotool click 1
  fi
}

# tour_type WINDOW TEXT [DELAY]: types into the window, which is given the keyboard focus first,
# DELAY milliseconds between keys (15).
tour_type() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool type --delay "${3:-15}" -- "$2"
}

# tour_key WINDOW KEY...: presses keys ("ctrl+k", "Return") in the window.
tour_key() {
  local w=$1
  shift
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool key --delay 30 "$@"
}

# tour_keys_until WINDOW "KEYS" CHECK...: presses KEYS in the window until CHECK holds, up to
# three times, 30 s each, with Escape between tries. A busy machine can take the keys of a menu
# before the menu is up, and the press is lost.
tour_keys_until() {
  local w=$1 keys=$2 try
  shift 2
  for try in 1 2 3; do
    # shellcheck disable=SC2086 # KEYS is a list of key names
    tour_key "$w" $keys
    tour_wait 30 "$@" && return
    echo "try $try: \"$keys\" did not reach the window"
    tour_key "$w" Escape
  done
  return 1
}

# tour_key_times WINDOW KEY N: presses the key N times in the window.
tour_key_times() {
  local keys=() i
  for ((i = 0; i < $3; i++)); do keys+=("$2"); done
  if ((${#keys[@]})); then tour_key "$1" "${keys[@]}"; fi
}

# tour_file_holds FILE TEXT: whether the file holds the text (a fixed string).
tour_file_holds() { grep -qF -- "$2" "$1" 2>/dev/null; }

# ---- A tour's own run: its folders, its screenshots, its failures ----

# tour_own_run NAME SCREENS: a folder of the run's own, TOUR_WORK, removed when the script ends
# with the further folders TOUR_MORE_DIRS names, with the program's log TOUR_LOG in it, and a home
# of its own there (tour_own_home); SCREENS made, without the screenshots of an earlier run, as
# TOUR_SCREENS. The script's end kills a program tour_start started that still runs, and an
# unsuccessful end first prints the end of the program's log and of its crash file.
tour_own_run() {
  # A run killed outright (at a test's time bound) cannot remove its folder, nor can a run remove
  # what a killed program's helpers write there after its end: the folder's name holds the shell's
  # process id, and the next run of the tour removes those whose shell is gone.
  local old pid
  for old in "${TMPDIR:-/tmp}/tavry-$1".*.*/; do
    pid=${old##*/tavry-"$1".}
    pid=${pid%%.*}
    if [[ $pid =~ ^[0-9]+$ ]] && ! kill -0 "$pid" 2>/dev/null; then _tour_remove "$old"; fi
  done
  TOUR_WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavry-$1.$$.XXXXXX")
  TOUR_LOG=$TOUR_WORK/tavry.log TOUR_SCREENS=$2 TOUR_STEP=0 TOUR_STEP_NAME= TOUR_PID=
  trap _tour_finish EXIT
  tour_own_home "$TOUR_WORK" "$1"
  mkdir -p "$2"
  rm -f "$2"/*.png
}

# tour_own_home DIR NAME: a home, settings folders and an application id (NAME and the shell's
# pid) of their own under DIR, in the environment; a tour makes another for a device that has
# never run the program. Its vaults sync with a node on this machine where nothing listens,
# never with the default node past it.
tour_own_home() {
  export HOME=$1/home XDG_CONFIG_HOME=$1/config XDG_CACHE_HOME=$1/cache
  export XDG_DATA_HOME=$1/data TAVRY_APP_ID=test.tavry.$2$$ LANGUAGE=en TAVRY_LOG=
  export TAVRY_CLOUD_ADDR=${TAVRY_CLOUD_ADDR:-tcp://127.0.0.1:1}
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/tavry"
}

_tour_finish() {
  local code=$? dir
  if [ -n "${TOUR_PID:-}" ] && kill -0 "$TOUR_PID" 2>/dev/null; then kill -KILL "$TOUR_PID"; fi
  # On stderr: the tour may end inside a step whose output goes elsewhere.
  if [ "$code" != 0 ] && [ -f "$TOUR_LOG" ]; then
    exec >&2
    echo "== the end of the program's log"
    grep -v 'respelled the way' "$TOUR_LOG" | tail -40
    # Lines of the other processes may follow a sanitizer's report and push it out of the tail.
    if grep -qE '^(==[0-9]+==ERROR: |SUMMARY: [A-Za-z]+Sanitizer|.*: runtime error: )' "$TOUR_LOG"; then
      echo "== the sanitizers' reports"
      grep -E -A 30 '^==[0-9]+==ERROR: |: runtime error: ' "$TOUR_LOG" | awk 'NR <= 120'
    fi
    if [ -s "${XDG_CONFIG_HOME:-}/tavry/crash.log" ]; then
      echo "== crash.log"
      tail -60 "$XDG_CONFIG_HOME/tavry/crash.log"
    fi
  fi
  _tour_remove "$TOUR_WORK"
  for dir in ${TOUR_MORE_DIRS:-}; do _tour_remove "$dir"; done
}

# _tour_remove DIR: DIR removed whole. The helper processes of a killed program (its web views)
# outlive it by a moment and may still write there, so it is removed again until it stays gone.
_tour_remove() {
  local tries=0
  while [ -e "$1" ] && ((tries++ < 300)); do
    rm -rf "$1" 2>/dev/null || true
    if [ -e "$1" ]; then sleep 0.1; fi
  done
}

# tour_sample_vault SAMPLE FRAME_COLOURS VAULT NOTES HUE: the sample vault of NOTES notes at VAULT (the
# tools tavry-sample-vault and tavry-frame-colours), its windows painted in HUE; sets TOUR_BG to the
# page background they show in light mode.
tour_sample_vault() {
  printf '{"vaultHues": {"%s": %d}}\n' "$3" "$5" >"$XDG_CONFIG_HOME/tavry/config.json"
  "$1" "$3" "$4" >/dev/null 2>"$TOUR_WORK/sample.log" || tour_fail "no sample vault: $(cat "$TOUR_WORK/sample.log")"
  TOUR_BG=$("$2" light "$5")
}

# tour_fail TEXT: says what failed, keeps what the screen shows as TOUR_SCREENS/failed.png while
# the program runs, and ends the tour.
tour_fail() {
  echo "FAILED: $* (after step ${TOUR_STEP:-0}${TOUR_STEP_NAME:+ $TOUR_STEP_NAME}, at $(date -u +%T))" >&2
  [ -z "${TOUR_PID:-}" ] || import -window root "$TOUR_SCREENS/failed.png" || true
  exit 1
}

# tour_next_shot NAME: sets SHOT to the path of the next step's screenshot in TOUR_SCREENS.
tour_next_shot() {
  TOUR_STEP=$((TOUR_STEP + 1)) TOUR_STEP_NAME=$1
  SHOT=$TOUR_SCREENS/$TOUR_STEP-$1.png
}

# tour_step NAME BG: the next step's screenshot of TOUR_WIN, SHOT, checked for the page background
# BG and text (BG "-" for a screen that shows neither, such as a dimmed one or a dialog).
tour_step() {
  tour_next_shot "$1"
  tour_shot "$TOUR_WIN" "$SHOT"
  if [ "$2" != - ]; then tour_check_shot "$SHOT" "$2" || tour_fail "step $TOUR_STEP ($1)"; fi
  echo "ok $TOUR_STEP $1: $SHOT"
}

# tour_raised_step WINDOW NAME: the next step's screenshot, SHOT, with WINDOW raised over the other
# windows first; the window's middle (a tenth in from each side, from 15 % of its height for 70 %)
# must show text. Answers non-zero, with TOUR_INK set, when it shows none.
tour_raised_step() {
  xdotool windowraise "$1" 2>/dev/null || true
  tour_next_shot "$2"
  tour_shot "$1" "$SHOT"
  local region top
  region=$(tour_region 0.1 0.15 0.8 0.7)
  top=$(tour_top_colour "$SHOT" "$region")
  TOUR_INK=$(tour_ink "$SHOT" "$region" "$top")
  [ "$TOUR_INK" -ge 5 ]
}

# ---- Steps of a tour; each acts on the window TOUR_WIN ----

# tour_start LOG PROGRAM WORDS...: starts the program in the background, its output appended to
# LOG; sets TOUR_PID.
tour_start() {
  local log=$1
  shift
  "$@" >>"$log" 2>&1 &
  TOUR_PID=$!
}

# tour_stop: SIGTERM to the program; sets TOUR_CODE (for the caller) to its exit code once it ended. Not from a
# subshell, which cannot wait for the program.
tour_stop() {
  export TOUR_CODE=0
  kill -TERM "$TOUR_PID"
  wait "$TOUR_PID" || TOUR_CODE=$?
  TOUR_PID=
}

# tour_stop_clean: tour_stop, failing the tour unless the program ended well.
tour_stop_clean() {
  tour_stop
  [ "$TOUR_CODE" = 0 ] || tour_fail "the program ended with $TOUR_CODE after SIGTERM"
}

# tour_mark: the length of the program's log now; tour_perf_after waits for lines after it.
tour_mark() { wc -l <"$TOUR_LOG"; }

# Readers here take in the whole stream: one that stops early ("grep -q", "head") leaves the
# writer before it on a closed pipe, which fails the pipeline under pipefail now and then.
_tour_logged_after() { tail -n +"$(($1 + 1))" "$TOUR_LOG" | grep -- "$2" >/dev/null; }

# tour_logged_after MARK TEXT: waits for a line of the program's log after MARK that holds TEXT (a
# regular expression).
tour_logged_after() { tour_wait 30 _tour_logged_after "$1" "$2"; }

# tour_perf_after NAME MARK [LIMIT]: waits up to LIMIT seconds (30) for the page's "perf NAME" line
# (a regular expression) after MARK and prints it; the tour fails without one.
tour_perf_after() {
  tour_wait "${3:-30}" _tour_logged_after "$2" "\[frontend\] perf $1" ||
    tour_fail "the page reported no \"perf $1\""
  tail -n +"$(($2 + 1))" "$TOUR_LOG" | grep -o "\[frontend\] perf $1.*" | sed -n 1p
}

# tour_has_id FILE: whether the engine has stamped the note's file with its id.
tour_has_id() { grep -q '^id: [0-9a-f]\{32\}$' "$1" 2>/dev/null; }

# tour_open_note PROGRAM VAULT REL TITLE: opens the note REL of the vault through its note link,
# handed to a second start of the program once the engine has stamped the file with its id, and
# waits for the window's title to name TITLE.
tour_open_note() {
  local file=$2/$3 vault_id note_id
  tour_wait 30 tour_has_id "$file" || tour_fail "$3 was never given an id"
  vault_id=$(python3 -c 'import json, sys; print(bytes(json.load(open(sys.argv[1]))["vaultId"]).hex())' \
    "$2/.tavry/keyring.json")
  note_id=$(sed -n 's/^id: \([0-9a-f]\{32\}\)$/\1/p' "$file" | head -1)
  "$1" "tavry://note/$vault_id/$note_id" >>"$TOUR_LOG" 2>&1 || tour_fail "the second start failed"
  tour_wait_title "^$4 · " 30 >/dev/null || tour_fail "the note link did not open $3"
}

# tour_open_by_search QUERY TITLE RESULTS_SHOT: searches for QUERY, saves a screenshot of the
# results, opens the first one and waits until the window's title names the note TITLE. The
# search is repeated while the vault's index is still being made.
tour_open_by_search() {
  local _
  for _ in $(seq 15); do
    tour_key "$TOUR_WIN" ctrl+k
    tour_type "$TOUR_WIN" "$1"
    # Results follow within 200 ms of the last key.
    sleep 0.5
    tour_shot "$TOUR_WIN" "$3"
    tour_key "$TOUR_WIN" Return
    tour_wait_title "^$2 · " 2 >/dev/null 2>&1 && return 0
  done
  echo "tour: searching for \"$1\" opened no \"$2\" (titles: $(tour_titles))" >&2
  return 1
}

# tour_ctrl_click_new_line BEFORE AFTER: Ctrl-click near the start of the line that appeared in
# the editor between two screenshots.
tour_ctrl_click_new_line() {
  local x y
  read -r x y < <(tour_first_change "$1" "$2" "$(tour_editor_region)")
  if [ -z "${y:-}" ]; then
    echo "tour: nothing changed in the editor between $1 and $2" >&2
    return 1
  fi
  tour_click $((x + 40)) $((y + 10)) ctrl
}

# tour_click_first_backlink SHOT: clicks the first entry of the backlinks pane as the screenshot
# shows it.
tour_click_first_backlink() {
  local pane pane_bg top bottom band
  local -a bands
  pane=$(tour_region 0.79 0.1 0.2 0.8)
  pane_bg=$(tour_top_colour "$1" "$pane")
  mapfile -t bands < <(tour_bands "$1" "$pane" "$pane_bg")
  # The tabs take one row or two, as the pane's width allows; an entry's card, framed on every
  # row, is the first band taller than two lines of tab text.
  for band in "${bands[@]}"; do
    read -r top bottom <<<"$band"
    if ((bottom - top >= 30)); then
      tour_click $((TOUR_WX + TOUR_WW * 85 / 100)) $(((top + bottom) / 2))
      return 0
    fi
  done
  echo "tour: $1: the backlinks pane lists nothing" >&2
  return 1
}

# tour_perf NAME LOG: the last figure the page reported of that name ("start", "push p95", ...)
# in the program's log, in milliseconds; nothing when it reported none.
tour_perf() {
  { grep -o "\[frontend\] perf $1 [0-9.]* ms" "$2" 2>/dev/null || true; } | tail -1 |
    awk '{ print $(NF - 1) }'
}
