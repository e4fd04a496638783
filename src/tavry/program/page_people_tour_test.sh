#!/usr/bin/env bash
# Two people in one vault as they meet in the comments tab: A owns the vault, B holds a member
# copy at the role "commenter" (`tavry-twodev make --people`), each a run of the shipped program
# with a home, settings folders, identity and application id of their own, side by side under one
# private X server and session bus, syncing through a dev node over TLS with a private CA made by
# openssl. So far: A's note, written before A's run opens the vault, reaches B's file and B's
# window. The comments follow on it: B comments on a selected passage mentioning A; A sees B's
# name and the passage, and replies; B reacts; A resolves the thread; B suggests a change of two
# paragraphs and A accepts one of them, and both note files then hold exactly that.
# Every step waits for a state: a file's text, a window's title, or a "[frontend] perf" line of a
# program's log. Each step leaves a screenshot in SCREENS, checked for the page background of the
# window's vault hue and for text.
#
# usage: page_people_tour_test.sh TAVRY DEVNODE TWODEV FRAME_COLOURS SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick or openssl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

tour_skip_without_tools
two_skip_without_openssl
tour_under_display "$0" "$@"

tavry=$1 devnode=$2 twodev=$3 frame_colours=$4 screens=$5
tour_own_run PeopleTour "$screens"
work=$TOUR_WORK
two_finish_into "$screens"

fail() { tour_fail "(people) $*"; }

two_pki
two_start_node "$devnode" 0
two_names[a]=Ann
two_names[b]=Bea
two_make_people "$twodev" commenter

# A's note, in A's folder before A's run opens the vault.
plan=$'# Plan\n\nShip on the fifth.\n\nPack the tent.\n\nBook the train.\n'
printf '%s' "$plan" >"$work/two/a/Plan.md"

# on DEVICE: the steps that follow act on the device's window and read its log.
on() {
  TOUR_WIN=${wins[$1]} TOUR_LOG=$work/$1.log
  bg=${bgs[$1]}
}
shot() { tour_step "$1" "${2:-$bg}"; }
perf() { tour_perf_after "$@"; }

declare -A wins bgs
bgs[a]=$("$frame_colours" light 150)
bgs[b]=$("$frame_colours" light 210)
start_device() { two_start_device "$tavry" "$1" "$2" PeopleTour; }
start_device a 150
start_device b 210
TOUR_PID=$a_pid
wins[a]=$(two_window_of "$a_pid")
wins[b]=$(two_window_of "$b_pid")
two_place "${wins[a]}" 0
two_place "${wins[b]}" 640

# A's note reaches B's folder and B's window. A's changes reach B signed by A's device, which B's
# copy knows only from A's home document.
on a
perf tree 0 >/dev/null
shot a-opened
_b_holds() { grep -o 'holding a change .* until device [0-9a-f]* is named' "$work/b.log" | tail -3 | tr '\n' '|'; }
tour_wait 120 tour_file_holds "$work/two/b/Plan.md" "Pack the tent." ||
  fail "B's file never held A's note (B holds: $(_b_holds))"
on b
_b_shows_plan() { [ -n "$(xdotool search --all --onlyvisible --pid "$b_pid" --name "^Plan · " 2>/dev/null)" ]; }
tour_wait 30 _b_shows_plan || fail "B's window did not open the note that arrived (titles: $(tour_titles))"
shot b-received

two_stop a
two_stop b
echo "ok: the two people's tour"
