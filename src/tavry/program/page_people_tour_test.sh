#!/usr/bin/env bash
# Two people in one vault: A owns the vault, B holds a member copy (`tavry-twodev make --people`),
# each a run of the shipped program with a home, settings folders, identity and application id of
# their own, side by side under one private X server and session bus, syncing through a dev node
# over TLS with a private CA made by openssl. A's note, written before A's run opens the vault,
# reaches B's file and B's window first. Then, by STEPS:
# - "comments" (B a commenter): B comments on a selected passage mentioning A; A sees B's name and
#   the passage, and replies; B reacts; A resolves the thread; B suggests a change of two
#   paragraphs and A accepts one of them, and both note files then hold exactly that. B's reply
#   mentioning A, while A reads another note, raises A's bell; the notice opens the note with the
#   thread shown, and the count drops. A reply of B's while A has the note open in the focused
#   window raises nothing.
# - "catchup" (B a writer): B edits the note while A reads another; A opening it again sees the
#   banner naming B, and "Mark seen" hides it; it stays hidden at the next opening, and after
#   B's next edit the banner shows that one alone.
# - "reader" (B a reader): B's editor is locked, its status line saying why in place of "Saved";
#   what B types is taken nowhere, while A's next line still reaches B's file.
# Notices are fast (5 s after the last change). Every step waits for a state: a file's text, a
# window's title, or a line of a program's log ("[frontend] perf" of the page, "[notices]"). Each step leaves a screenshot in SCREENS, checked for the page background of the
# window's vault hue and for text.
#
# usage: page_people_tour_test.sh TAVRY DEVNODE TWODEV FRAME_COLOURS SCREENS STEPS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick or openssl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

tour_skip_without_tools
two_skip_without_openssl
tour_under_display "$0" "$@"

tavry=$1 devnode=$2 twodev=$3 frame_colours=$4 screens=$5 steps=$6
case $steps in
  comments) role=commenter ;;
  catchup) role=writer ;;
  reader) role=reader ;;
  *) echo "page_people_tour: no steps \"$steps\"" >&2 && exit 2 ;;
esac
tour_own_run PeopleTour "$screens"
work=$TOUR_WORK
two_finish_into "$screens"

fail() { tour_fail "(people) $*"; }

two_pki
two_start_node "$devnode" 0
two_names[a]=Ann
two_names[b]=Bea
two_settings=', "fastSync": true'
two_make_people "$twodev" "$role"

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

mark() { tour_mark; }
# mark_of DEVICE: the length of the device's log now.
mark_of() { wc -l <"$work/$1.log"; }
# open_on DEVICE REL TITLE: the device's window opens its note REL through the note's link,
# handed to a second start of the program as that device.
as_a() { two_as a "$tavry" "$@"; }
as_b() { two_as b "$tavry" "$@"; }
open_on() { on "$1" && tour_open_note "as_$1" "$work/two/$1" "$2" "$3"; }
comments_tab() {
  local at
  at=$(mark)
  tour_key "$TOUR_WIN" alt+5
  perf "panel comments " "$at" >/dev/null
}
# tabs N: N Tab keys, for tour_key.
tabs() { printf 'Tab %.0s' $(seq "$1"); }
# press N: Return on the Nth Tab stop after `comment-add` in the comments tab.
# shellcheck disable=SC2046 # one key a word
press() { tour_key "$TOUR_WIN" $(tabs "$1") Return; }
# arrives NAME MARK: like perf, for a page's line that follows what the other person did, which
# reaches this device in a sync round.
arrives() {
  tour_wait 120 _tour_logged_after "$2" "\[frontend\] perf $1" ||
    fail "the page reported no \"perf $1\" after the other person's change"
}
# The note's text as a person's file holds it, without its front matter and the blank lines
# after it.
body_of() {
  awk 'NR == 1 && $0 == "---" { fm = 1; next } fm && $0 == "---" { fm = 0; next }
    !fm && (body || $0 != "") { body = 1; print }' "$work/two/$1/Plan.md"
}
_same_bodies() { [ "$(body_of a)" = "$(body_of b)" ] && [ "$(body_of a)" = "$1" ]; }

# inbox_count: the count A's bell showed last.
inbox_count() {
  grep -o '\[frontend\] perf inbox count [0-9]*' "$work/a.log" | tail -1 | grep -o '[0-9]*$' || echo 0
}
_bell_above() { [ "$(inbox_count)" -gt "$1" ]; }
_bell_below() { [ "$(inbox_count)" -lt "$1" ]; }
# trip: A's second note, Trip.md, put into A's folder whole, as an editor saves a file.
trip() {
  printf '# Trip\n\nMaps and tickets.\n' >"$work/Trip.md.new"
  mv "$work/Trip.md.new" "$work/two/a/Trip.md"
}
# type_lines TEXT: TEXT typed into the window line by line, Return between the lines: a newline
# typed by xdotool does not reach a text area.
type_lines() {
  local line first=1
  while IFS= read -r line; do
    [ -n "$first" ] || tour_key "$TOUR_WIN" Return
    first=
    [ -z "$line" ] || tour_type "$TOUR_WIN" "$line"
  done <<<"$1"
}
# add_line TEXT: the line added to the end of the note in the editor of the device's window.
add_line() {
  tour_geometry "$TOUR_WIN"
  tour_click $((TOUR_WX + TOUR_WW / 2)) $((TOUR_WY + TOUR_WH / 3))
  tour_key "$TOUR_WIN" ctrl+End Return
  tour_type "$TOUR_WIN" "$1"
}

# both_see DEVICE OTHER WHAT SHOT STOPS [TEXT]: on DEVICE, Return on the STOPS-th Tab stop of
# the comments tab (then TEXT typed into the box that opens and sent); the device's panel, then
# the other device's, shows WHAT ("2 comments"). Ends on OTHER.
both_see() {
  local at at_other
  on "$1"
  comments_tab
  at=$(mark)
  at_other=$(mark_of "$2")
  press "$5"
  if [ -n "${6:-}" ]; then
    tour_type "$TOUR_WIN" "$6"
    tour_key "$TOUR_WIN" ctrl+Return
  fi
  perf "panel comments .* $3" "$at" >/dev/null
  shot "$4"
  on "$2"
  arrives "panel comments .* $3" "$at_other"
}

# Comments: B on a passage, mentioning A; A replies; B reacts; A resolves; B suggests, A accepts
# part of it.
comments_steps() {
  # Tab stops after `comment-add`: `comment-note`, `suggest`, then per comment its five reactions
  # (and Edit and Delete on one's own), then the thread's Reply and Resolve.
  on a
  comments_tab
  at_a=$(mark)
  on b
  # "Ship", the first word under the heading, selected in B's editor.
  tour_geometry "$TOUR_WIN"
  tour_click $((TOUR_WX + TOUR_WW / 2)) $((TOUR_WY + TOUR_WH / 3))
  tour_key "$TOUR_WIN" ctrl+Home Down Down shift+ctrl+Right
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+alt+m
  tour_type "$TOUR_WIN" "Is the date firm, @Ann"
  tour_key "$TOUR_WIN" Return
  tour_type "$TOUR_WIN" "?"
  tour_key "$TOUR_WIN" ctrl+Return
  perf "panel comments .* 1 threads, 1 comments" "$at" >/dev/null
  shot b-commented
  on a
  arrives "panel comments .* 1 threads, 1 comments" "$at_a"
  shot a-sees-comment
  both_see a b "2 comments" a-replied 8 "Yes, the fifth."
  # A's reply's first reaction: past B's own comment (seven stops).
  both_see b a "1 reactions" b-reacted 10
  # Resolve: past B's comment (five stops), A's own reply (seven) and Reply.
  both_see a b "1 resolved" a-resolved 16
  shot b-sees-resolved

  # A suggestion of B's changing two paragraphs; A accepts one of them.
  comments_tab
  at=$(mark)
  tour_key "$TOUR_WIN" Tab Tab Return
  perf "panel suggest draft new" "$at" >/dev/null
  # The draft's whole text typed anew, its last two paragraphs changed.
  tour_key "$TOUR_WIN" ctrl+a
  type_lines $'# Plan\n\nShip on the fifth.\n\nPack the tent and the stove.\n\nBook the train at nine.\n'
  shot b-drafted
  at=$(mark)
  at_a=$(mark_of a)
  tour_key "$TOUR_WIN" Tab Tab Tab Return
  perf "panel comments .* 1 open suggestions" "$at" >/dev/null
  shot b-suggested
  on a
  arrives "panel comments .* 1 open suggestions" "$at_a"
  shot a-sees-suggestion
  tour_file_holds "$work/two/a/Plan.md" "stove" && fail "a suggestion changed A's note"
  # Past the resolved thread (B's comment five stops, A's reply seven, Reply, Reopen): the first
  # hunk's box, the second's, untick the second, then "Accept chosen".
  comments_tab
  at=$(mark)
  # shellcheck disable=SC2046 # one key a word
  tour_key "$TOUR_WIN" $(tabs 18) space Tab Return
  perf "panel comments .* 0 open suggestions" "$at" >/dev/null
  shot a-accepted
  accepted=$'# Plan\n\nShip on the fifth.\n\nPack the tent and the stove.\n\nBook the train.'
  tour_wait 60 _same_bodies "$accepted" ||
    fail "the files do not hold the one accepted change: A: $(body_of a | tr '\n' '|') B: $(body_of b | tr '\n' '|')"
  on b
  shot b-sees-accepted
}

# B's reply mentioning A raises A's bell while A reads another note.
bell_steps() {
  trip
  open_on a Trip.md Trip
  before=$(inbox_count)
  on b
  comments_tab
  at=$(mark)
  # Reply in the resolved thread: past B's own comment (seven stops) and A's reply (five).
  press 15
  tour_type "$TOUR_WIN" "Ask @Ann"
  tour_key "$TOUR_WIN" Return
  tour_type "$TOUR_WIN" "about the stove."
  tour_key "$TOUR_WIN" ctrl+Return
  perf "panel comments .* 3 comments" "$at" >/dev/null
  shot b-mentioned
  on a
  tour_wait 150 _bell_above "$before" || fail "A's bell stayed at $(inbox_count) after B's mention"
  shot a-bell
  raised=$(inbox_count)
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+b
  # The newest notice is B's: a mention, or a reply when A's flush came while A's focused window
  # showed B's first mention (a mention counts once).
  perf "panel inbox .*, [1-9][0-9]* notices: \(mention\|reply\)" "$at" >/dev/null
  shot a-inbox -
  # From Close: the two tabs, then the newest notice's row.
  at=$(mark)
  tour_key "$TOUR_WIN" Tab Tab Tab Return
  tour_wait_title "^Plan · " 30 >/dev/null || fail "the notice did not open its note (titles: $(tour_titles))"
  perf "panel comments .* 3 comments" "$at" >/dev/null
  tour_wait 30 _bell_below "$raised" || fail "A's bell stayed at $(inbox_count) with the note open"
  shot a-notice-opened
}

# A reply of B's while A's window, focused, shows the note raises nothing at A's next flush.
focused_steps() {
  local before at at_a
  before=$(inbox_count)
  on b
  comments_tab
  at=$(mark)
  at_a=$(mark_of a)
  # Reply: past B's comment (seven stops), A's reply (five) and B's reply (seven).
  press 22
  tour_type "$TOUR_WIN" "The stove is packed."
  tour_key "$TOUR_WIN" ctrl+Return
  # A's window takes the focus before the reply can reach it.
  xdotool windowfocus --sync "${wins[a]}"
  perf "panel comments .* 4 comments" "$at" >/dev/null
  on a
  arrives "panel comments .* 4 comments" "$at_a"
  tour_wait 60 _tour_logged_after "$at_a" '\[notices\] examined' ||
    fail "A's notices were never flushed after B's reply"
  _tour_logged_after "$at_a" '\[notices\] .* raised [1-9]' &&
    fail "B's reply to the note on A's focused screen raised a notice"
  [ "$(inbox_count)" = "$before" ] || fail "A's bell went from $before to $(inbox_count)"
  shot a-focused-quiet
}

# b_edits LINE SHOT: while A reads Trip, B adds the line to Plan; A opening Plan again sees the
# banner naming B.
b_edits() {
  local at
  open_on a Trip.md Trip
  on b
  add_line "$1"
  tour_wait 120 tour_file_holds "$work/two/a/Plan.md" "$1" || fail "B's \"$1\" never reached A's file"
  at=$(mark_of a)
  open_on a Plan.md Plan
  perf "panel catchup 1 changes by Bea" "$at" >/dev/null
  shot "$2"
}

# A opening the note after B edited it sees who changed it; "Mark seen" hides that.
catchup_steps() {
  open_on a Plan.md Plan
  trip
  b_edits "Bring the maps." a-catchup
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+alt+s
  perf "panel catchup seen" "$at" >/dev/null
  shot a-seen
  # The seen mark stands: nothing at the next opening, then B's next edit alone.
  open_on a Trip.md Trip
  at=$(mark)
  open_on a Plan.md Plan
  perf "panel catchup 0 changes" "$at" >/dev/null
  b_edits "Take the stove." a-catchup-again
}

# B, who may only read, sees the note locked with the reason in the status line; what B types is
# not taken: A's next line reaches B's file, and B's line is in neither file.
reader_steps() {
  on b
  open_on b Plan.md Plan
  perf "copy locked: This folder was shared with you to read" 0 >/dev/null
  add_line "Not mine to write."
  shot b-typed
  on a
  add_line "Bring the maps."
  tour_wait 120 tour_file_holds "$work/two/b/Plan.md" "Bring the maps." ||
    fail "A's line never reached B's file"
  for d in a b; do
    tour_file_holds "$work/two/$d/Plan.md" "Not mine" && fail "B's typing reached $d's file"
  done
  shot b-still-locked
}

case $steps in
  comments)
    comments_steps
    bell_steps
    focused_steps
    ;;
  catchup) catchup_steps ;;
  reader) reader_steps ;;
esac

two_stop a
two_stop b
echo "ok: the two people's tour"
