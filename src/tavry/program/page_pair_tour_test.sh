#!/usr/bin/env bash
# Pairing a second device from the windows: two runs of the shipped program, A and B, each with a
# home, settings folders and application id of its own, side by side under one private X server
# and session bus, against a dev node over TLS with a private CA made by openssl. A starts on a
# sample vault of its own with plain files on (`tavry-sample-vault`), which it syncs through the
# node; B has never run the program and shows the first-run panel.
#   1. A opens its devices (Ctrl+Shift+D): only this device
#   2. A makes a pairing code (its expiry under it) and copies its link
#   3. B types a text that is no code into the first-run panel's pairing field, which says so;
#      then B pastes the link in its place and pairs: A's vault opens in B's window, whose sync
#      mark reads "synced" once A has taken B up (A refuses B's first sessions until then); asked
#      once whether it keeps the vault as Markdown files, B says yes, and every note of A's
#      arrives in B's folder as its file, byte for byte A's
#   4. A's devices name B's device, and the code is gone; opened again from the sync panel's
#      "Pair a new device…", they still list both
#   5. A types into its welcome note: B's copy of the vault holds the text, and B's window shows
#      it
#   6. A removes B from its devices ("Remove this device", asked once, Cancel first): A's
#      devices list A alone
#   7. B stops syncing: it learns it was removed, takes the vault off itself, and its window says
#      so
# Every step waits for a state: a "[frontend] perf" line of a program's log, or a file's text.
# Each step leaves a screenshot in SCREENS of the window it acted in, checked for text.
#
# usage: page_pair_tour_test.sh TAVRY DEVNODE SAMPLE_VAULT SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick or openssl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

two_tour_under_display "$0" "$@"

tavry=$1 devnode=$2 sample=$3 screens=$4
fail() { tour_fail "(pair) $*"; }
two_own_run_with_node PairTour "$screens" "$devnode"
work=$TOUR_WORK

# A on a sample vault of its own; B has never run the program: the first-run panel.
two_settings=', "fastSync": true'
two_sample_and_fresh "$tavry" "$sample" PairTour '{"fastSync": true}'

perf() { tour_perf_after "$@"; }

two_on a
perf "open .*, Welcome to Tavry.md" 0 >/dev/null
two_on b
perf "panel first run" 0 >/dev/null
two_shot "$B" b-first-run

# 1. A's devices: this one alone.
two_on a
at=$(two_mark a)
tour_key "$A" ctrl+shift+d
perf "panel devices .*, asked" "$at"
two_shot "$A" a-devices

# 2. The code, made from the focused "Pair a new device", and its link copied (the focus is then
# on "Copy"). The log never holds the code.
at=$(two_mark a)
code_at=$at
tour_key "$A" Return
perf "pair code " "$at"
at=$(two_mark a)
tour_key "$A" Return
perf "pair code copied" "$at" >/dev/null
two_shot "$A" a-code

# 3. B: Tab from "Create my vault" past "Open a folder of notes" reaches the pairing field, where
# a text that is no code is refused with the service's words; the link pasted in its place pairs,
# and A's vault opens in B's window with its first note.
two_on b
at=$(two_mark b)
tour_key "$B" Tab Tab
tour_type "$B" "not a code!"
tour_key "$B" Return
perf "pair failed" "$at" >/dev/null
two_shot "$B" b-refused
at=$(two_mark b)
tour_key "$B" ctrl+a ctrl+v Return
tour_wait 60 _tour_logged_after "$at" '\[frontend\] perf pair \(joined\|failed\)' ||
  fail "B's pairing never answered"
perf "pair joined .*, opening a vault" "$at"
# Asked once whether B keeps the vault as Markdown files: yes, the focused answer.
perf "plain files asked" "$at" >/dev/null
two_shot "$B" b-keep-files-asked
tour_key "$B" Return
perf "plain files kept" "$at" >/dev/null
perf "open " "$at"
copy=$(sed -n 's/.*\[sync\] opening vault \(.*\)$/\1/p' "$work/b.log" | tail -1)
[ -n "$copy" ] && [ -f "$copy/.tavry/keyring.json" ] || fail "B made no copy of A's vault (opened: $copy)"
two_shot "$B" b-paired
# Every note of A's arrives in B's folder as its file, byte for byte A's.
tour_wait 60 two_same_files "$work/two/a" "$copy" ||
  fail "B's files are not A's: $(two_unlike_files "$work/two/a" "$copy")"
# Within 30 s, though B's window has focus and its loop's next round is a minute away.
perf "sync mark .*, synced" "$at" >/dev/null

# 4. A's devices list B's, and the code has left the dialog.
two_on a
perf "pair done, 2 devices" "$code_at"
two_shot "$A" a-paired
tour_key "$A" Escape
at=$(two_mark a)
tour_key "$A" ctrl+shift+s
perf "panel sync " "$at" >/dev/null
# The sync panel opens on "Sync now"; "Pair a new device…" is just before it.
at=$(two_mark a)
tour_key "$A" shift+Tab Return
perf "panel devices .*, 2 devices, asked" "$at"
two_shot "$A" a-devices-again
tour_key "$A" Escape

# 5. A types a word no note holds at the end of its welcome note (closing the dialog gave the
# editor the focus back): A's file holds it, and B's search finds it in B's copy and opens the
# note there; its end shows the line.
tour_key "$A" ctrl+End
tour_type "$A" " Quokkas were written on A for B."
tour_wait 30 tour_file_holds "$work/two/a/Welcome to Tavry.md" "Quokkas were written on A for B." ||
  fail "A's file never held the text: $(tail -3 "$work/two/a/Welcome to Tavry.md" 2>&1)"
sent=$(tour_now)
two_shot "$A" a-typed
two_on b
TOUR_WIN=$B
# A's typed edit is at times announced only by A's next periodic round, a minute on: each search
# gives it some 40 s.
found=
for _ in 1 2 3; do
  if tour_open_by_search "quokkas" "Welcome to Tavry" "$screens/b-search.png" 2>/dev/null; then
    found=1
    break
  fi
done
[ -n "$found" ] || fail "B's search never found A's word (titles: $(tour_titles))"
echo "figures: A's word found on B after $(tour_ms_since "$sent") ms"
tour_key "$B" ctrl+End
two_shot "$B" b-received

# 6. A's devices again: Shift+Tab from "Pair a new device" reaches B's "Remove this device",
# whose question has Cancel first; Tab and Enter remove it.
two_on a
at=$(two_mark a)
tour_key "$A" ctrl+shift+d
perf "panel devices .*, 2 devices, asked" "$at" >/dev/null
tour_key "$A" shift+Tab Return
two_shot "$A" a-remove-asked
at=$(two_mark a)
b_at=$(two_mark b)
tour_key "$A" Tab Return
perf "panel devices .*, 1 devices, changed" "$at"
two_shot "$A" a-removed

# 7. B stops syncing: "Sync now" in B's sync panel (where it opens), or B's own next round
# should the first come too early, brings the vault's record of its devices to B, which takes
# the vault off itself and says so in its window.
two_on b
gone="this device no longer has access"
if ! _tour_logged_after "$b_at" "$gone"; then
  tour_key "$B" ctrl+shift+s
  tour_wait 30 _tour_logged_after "$b_at" "perf panel sync \|$gone" || fail "B's sync panel did not open"
  _tour_logged_after "$b_at" "$gone" || tour_key "$B" Return
fi
tour_wait 170 _tour_logged_after "$b_at" "\[identity\] .*: $gone" ||
  fail "B never learned it was removed: $(tail -5 "$work/b.log")"
perf "panel gone .*This device was removed from your devices" "$b_at" >/dev/null
two_shot "$B" b-removed

two_stop b
TOUR_PID=$a_pid
tour_stop_clean
a_pid=
echo "ok: the pairing tour"
