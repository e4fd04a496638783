#!/usr/bin/env bash
# The sync panel as a user meets it: two runs of the shipped program, devices A and B of one vault
# (`tavry-twodev make`), each with its own home, settings folders and application id, side by side
# under one private X server and session bus, syncing through a dev node over TLS with a private
# CA made by openssl. B's mark reads "synced" once its first round is done; a note made and typed
# on A reaches B's file and B's window, and B's mark follows the round that brought it; B's sync
# panel lists both devices, with when it last heard from A, and syncs now; B's caret is drawn on
# A's page in B's colour, and leaves it once B's window is hidden (a 1 s away delay for the
# tour); B's vault properties name the node and the device; the node killed, B's mark reads
# "offline".
# Every step waits for a state: a file's text, a window's title, or a "[frontend] perf" line of a
# program's log. Each step leaves a screenshot in SCREENS, checked for the page background of the
# window's vault hue and for text.
#
# usage: page_sync_tour_test.sh TAVRY DEVNODE TWODEV FRAME_COLOURS SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick or openssl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

tour_skip_without_tools
two_skip_without_openssl
tour_under_display "$0" "$@"

tavry=$1 devnode=$2 twodev=$3 frame_colours=$4 screens=$5
tour_own_run SyncTour "$screens"
work=$TOUR_WORK
two_finish_into "$screens"

fail() { tour_fail "(sync) $*"; }

two_pki
two_start_node "$devnode" 0
two_make "$twodev"

# on DEVICE: the steps that follow act on the device's window and read its log.
on() {
  TOUR_WIN=${wins[$1]} TOUR_LOG=$work/$1.log
  bg=${bgs[$1]}
}

shot() { tour_step "$1" "${2:-$bg}"; }
perf() { tour_perf_after "$@"; }

# sync_mark_after MARK STATE LIMIT: waits for the device's mark to be painted in STATE after MARK;
# prints its perf line.
sync_mark_after() {
  tour_wait "$3" _tour_logged_after "$1" "\[frontend\] perf sync mark .*, $2\$" ||
    fail "the sync mark never read $2 (its lines: $(grep -o 'perf sync mark.*' "$TOUR_LOG" | tail -5 | tr '\n' '|'))"
  tail -n +"$(($1 + 1))" "$TOUR_LOG" | grep -o "\[frontend\] perf sync mark .*, $2\$" | sed -n 1p
}

# figure COMMAND...: a wait that prints its figure, run in a subshell, whose failure ends the tour
# as well.
figure() {
  local line
  line=$("$@") || exit 1
  echo "figures: $line"
}

declare -A wins bgs
bgs[a]=$("$frame_colours" light 150)
bgs[b]=$("$frame_colours" light 210)
start_device() { two_start_device "$tavry" "$1" "$2" SyncTour TAVRY_TEST_PRESENCE_HIDDEN_MS=1000; }
start_device a 150
start_device b 210
# A failure keeps what the screen showed while the programs ran.
TOUR_PID=$a_pid
wins[a]=$(two_window_of "$a_pid")
wins[b]=$(two_window_of "$b_pid")
# Side by side: A on the left, B on the right.
two_place "${wins[a]}" 0
two_place "${wins[b]}" 640

# B's first round with the node ends synced.
on b
figure sync_mark_after 0 synced 60
shot synced -

# A makes a note and types into it; its file, then B's file and B's window hold the text.
on a
at_b=$(wc -l <"$work/b.log")
# The page has shown A's vault (its empty tree) before the key is pressed.
perf tree 0 >/dev/null
at_a=$(wc -l <"$work/a.log")
tour_key "$TOUR_WIN" ctrl+n
tour_type "$TOUR_WIN" "Trip"
tour_key "$TOUR_WIN" Return
tour_wait_title "^Trip · " 30 >/dev/null || fail "A did not open its new note"
# The title is set before the caret goes to the end of the new note, which follows its open line:
# typed before that, the first letters land before its heading.
perf "open .*, Trip.md" "$at_a" >/dev/null
tour_type "$TOUR_WIN" "Written on A for B."
tour_wait 30 tour_file_holds "$work/two/a/Trip.md" "Written on A for B." ||
  fail "A's file never held the text: $(cat "$work/two/a/Trip.md" 2>&1)"
sent=$(tour_now)
shot typed
# A's typed edit is at times announced only by A's next periodic round, a minute on: the wait
# outlasts one.
tour_wait 120 tour_file_holds "$work/two/b/Trip.md" "Written on A for B." ||
  fail "B's file never held A's text: $(cat "$work/two/b/Trip.md" 2>&1)"
echo "figures: A's text in B's file after $(tour_ms_since "$sent") ms"

# B had no note open: the note that arrived opens there, with A's text.
on b
_b_shows_trip() { [ -n "$(xdotool search --all --onlyvisible --pid "$b_pid" --name "^Trip · " 2>/dev/null)" ]; }
tour_wait 30 _b_shows_trip || fail "B's window did not open the note that arrived (titles: $(tour_titles))"
figure sync_mark_after "$at_b" synced 60
shot received

# Both on Trip: B's caret goes to line 3 and A draws B's mark there, in B's colour with B's
# name; once B's window is hidden for its away delay, B's marks leave A's page.
on a
at_a=$(tour_mark)
on b
tour_key "$TOUR_WIN" ctrl+Home Down Down
on a
_b_drawn='\[frontend\] presence Trip\.md: [0-9a-f]\{32\} on line 3 in hue [0-9]*$'
tour_wait 30 _tour_logged_after "$at_a" "$_b_drawn" ||
  fail "A never drew B's caret on line 3 (its lines: $(grep -o 'presence Trip.*' "$TOUR_LOG" | tail -3 | tr '\n' '|'))"
hue=$(tail -n +"$((at_a + 1))" "$TOUR_LOG" | grep -o "$_b_drawn" | sed -n '1s/.* in hue //p')
shot cursor
# The page draws a caret in hsl(hue 75% 45%).
peer=$(awk -v h="$hue" 'function f(n) { k = (n + h / 30) % 12; m = (k - 3 < 9 - k ? k - 3 : 9 - k);
    m = (m < 1 ? m : 1); m = (m > -1 ? m : -1); return 0.45 - 0.3375 * m }
  BEGIN { printf "#%02x%02x%02x", f(0) * 255 + 0.5, f(8) * 255 + 0.5, f(4) * 255 + 0.5 }')
# peer_ink: how much of A's editor, per 100000, is painted in B's colour.
peer_ink() {
  convert "$SHOT" -crop "$(tour_editor_region)" +repage -fuzz 4% -fill black +opaque "$peer" \
    -fill white -opaque "$peer" -colorspace gray -format '%[fx:int(mean*100000)]' info:
}
seen=$(peer_ink)
[ "$seen" -gt 0 ] || fail "A's editor shows nothing in B's colour $peer"
echo "figures: B's mark on A in $peer, $seen per 100000 of the editor"
at_a=$(tour_mark)
xdotool windowunmap "${wins[b]}"
tour_wait 30 _tour_logged_after "$at_a" '\[frontend\] presence Trip\.md: nobody$' ||
  fail "B's marks stayed on A's page with B's window hidden"
shot left
[ "$(peer_ink)" = 0 ] || fail "A's editor still shows B's colour $peer"
xdotool windowmap "${wins[b]}"
two_place "${wins[b]}" 640

# B's sync panel: both devices, and when B last heard from A; sync now answers.
at=$(tour_mark)
tour_key "$TOUR_WIN" ctrl+shift+s
figure perf "panel sync .*, 2 devices" "$at"
shot panel -
at=$(tour_mark)
tour_key "$TOUR_WIN" Return
perf "panel sync .*, 2 devices" "$at" >/dev/null
shot synced-now -
tour_key "$TOUR_WIN" Escape

# B's vault properties name the node and this device.
tour_key "$TOUR_WIN" ctrl+shift+o v Return
shot properties -
tour_key "$TOUR_WIN" Escape

# The node gone, B's mark reads "offline" once the loss outlasts its grace.
at=$(tour_mark)
kill -KILL "$node_pid"
wait "$node_pid" 2>/dev/null || true
killed=$(tour_now)
figure sync_mark_after "$at" offline 90
echo "figures: offline $(tour_ms_since "$killed") ms after the node was killed"
shot offline

two_stop a
two_stop b
echo "ok: the sync tour"
