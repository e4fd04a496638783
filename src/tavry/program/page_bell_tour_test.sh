#!/usr/bin/env bash
# The bell on two devices of one person: A and B paired for real through a dev node over TLS with
# a private CA made by openssl (`tavry-persons pair`), each then a run of the shipped program with
# its own home, settings folders, identity and application id, side by side under one private X
# server and session bus. Each window opens "Note 0" at its start; both vaults raise the same two
# notices once they settle (a share, and a mention in "Note 1"), so both bells count 2. A clears
# the share from its inbox's row, and B's bell counts 1; A clears all, and B's bell counts none.
# What A cleared reaches B by itself, over their session or from A's slot at the node.
# Every step waits for a state: a "[frontend] perf" line of a program's log. Each step leaves a
# screenshot in SCREENS of both windows, checked for the page background of the window it acted
# in and for text.
#
# usage: page_bell_tour_test.sh TAVRY DEVNODE PERSONS FRAME_COLOURS SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick or openssl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

two_tour_under_display "$0" "$@"

tavry=$1 devnode=$2 persons=$3 frame_colours=$4 screens=$5
fail() { tour_fail "(bell) $*"; }
two_own_run_with_node BellTour "$screens" "$devnode"
work=$TOUR_WORK
two_pair "$persons" 2

# Two notices on both devices, the newest first: a folder shared, and a mention in "Note 1".
now_ms=$(($(date +%s) * 1000))
cat >"$work/notices.json" <<NOTICES
[{"kind": "share", "key": "share:projects", "title": "Projects", "by": ["Ann"],
  "at": $((now_ms - 30000))},
 {"kind": "mention", "key": "mention:note1", "path": "Note 1.md", "title": "Note 1",
  "by": ["Ann"], "at": $((now_ms - 60000))}]
NOTICES

# on DEVICE: the steps that follow act on the device's window and read its log.
on() {
  TOUR_WIN=${wins[$1]} TOUR_LOG=$work/$1.log
  bg=${bgs[$1]}
}
shot() { tour_step "$1" "${2:-$bg}"; }
perf() { tour_perf_after "$@"; }
mark_of() { wc -l <"$work/$1.log"; }
# bell_after DEVICE MARK COUNT: waits for the device's bell to count COUNT after MARK of its log.
bell_after() {
  TOUR_LOG=$work/$1.log tour_wait 90 _tour_logged_after "$2" "\[frontend\] perf inbox count $3\$" ||
    fail "$1's bell never counted $3 (it counted: $(grep -o 'count [0-9]*$' "$work/$1.log" | tr '\n' ' '))"
}

declare -A wins bgs
bgs[a]=$("$frame_colours" light 150)
bgs[b]=$("$frame_colours" light 210)
two_settings=', "fastSync": true'
start_device() {
  two_start_device "$tavry" "$1" "$2" BellTour TAVRY_TEST_NOTICES="$work/notices.json"
}
start_device a 150
start_device b 210
two_side_by_side

# Both bells count the two notices.
on b
bell_after b 0 2
shot b-bell
on a
bell_after a 0 2
shot a-bell

# clear_from_a LISTED TABS LEFT COUNT NAME: A opens its inbox, which lists LISTED, and presses
# Return on the TABS-th Tab stop from Close (the two tabs, then each row and its Clear, then Clear
# all): the inbox lists LEFT, and both bells count COUNT.
clear_from_a() {
  local at at_b cleared
  on a
  at_b=$(mark_of b)
  at=$(tour_mark)
  tour_key "$TOUR_WIN" ctrl+shift+b
  perf "panel inbox .*, $1" "$at" >/dev/null
  at=$(tour_mark)
  # shellcheck disable=SC2046 # one key a word
  tour_key "$TOUR_WIN" $(printf 'Tab %.0s' $(seq "$2")) Return
  perf "panel inbox .*, $3" "$at" >/dev/null
  bell_after a "$at" "$4"
  cleared=$(tour_now)
  shot "a-$5" -
  tour_key "$TOUR_WIN" Escape
  on b
  bell_after b "$at_b" "$4"
  echo "figures: B's bell at $4 $(tour_ms_since "$cleared") ms after A's"
  shot "b-$5"
}
# A clears the share from its row (the newest), then all: B's bell follows each time.
clear_from_a "2 notices: share, mention" 4 "1 notices: mention" 1 one-left
clear_from_a "1 notices: mention" 5 "0 notices" 0 none-left
# B never opened the note a notice names: its clears came from A.
if grep -q 'perf open .*, Note 1\.md' "$work/b.log"; then fail "B opened Note 1"; fi

two_stop a
two_stop b
echo "ok: the bell tour"
