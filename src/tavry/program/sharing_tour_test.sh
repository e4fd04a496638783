#!/usr/bin/env bash
# Sharing a folder from the window: two people, A and B, each a run of the shipped program with a
# home, settings folders, identity, application id and TAVRY_CLOUD_ADDR/TAVRY_CLOUD_CA of their
# own, side by side under one private X server and session bus, against a dev node over TLS with
# a private CA made by openssl. A owns a vault (`tavry-twodev make`) holding "Projects/Plan.md";
# B, a person of their own, starts on a fresh vault.
#   1. A selects "Projects" in the tree and opens its sharing panel (Ctrl+Shift+E)
#   2. A makes a link for writing and copies it
#   3. B opens the link dialog (Ctrl+Shift+K), pastes the link and looks at it: the preview names
#      "Projects" and "writer"
#   4. B joins as "Bea" (Enter in the name): B's new vault, a limited copy named after the share,
#      opens in B's window
#   5. B adds a line to "Plan": A's file holds it within 20 s
#   6. A opens the sharing panel again and removes Bea
#   7. A adds a line: B's editor never shows it within 30 s
# `tavry-twodev make` gives one person both of its devices, so B runs from a home of its own
# that make never wrote into: from make's second home B would be Ann herself, and A's device
# rightly refuses a join that takes away the owner's own admission.
# Every step waits for a state: a "[frontend] perf" line of a program's log, or a file's text;
# step 7 watches B's editor for the whole 30 s.
# Each step leaves a screenshot in SCREENS of the window it acted in, checked for text.
#
# usage: sharing_tour_test.sh TAVRY DEVNODE TWODEV SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick or openssl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

tour_skip_without_tools
two_skip_without_openssl
tour_under_display "$0" "$@"

tavry=$1 devnode=$2 twodev=$3 screens=$4
tour_own_run SharingTour "$screens"
work=$TOUR_WORK
two_finish_into "$screens"

fail() { tour_fail "(sharing) $*"; }

two_pki
two_start_node "$devnode" 0
two_make "$twodev"
mkdir -p "$work/two/a/Projects"
printf '# Plan\n\nShip on the fifth.\n' >"$work/two/a/Projects/Plan.md"

# A: the vault's owner.
two_names[a]=Ann
two_settings=', "fastSync": true'
two_start_device "$tavry" a 150 SharingTour
TOUR_PID=$a_pid
A=$(two_window_of "$a_pid")
two_place "$A" 0

# B: a person of their own, on a device that never ran the program, with a fresh vault.
two_start_fresh "$tavry" b home-bea SharingTour '{"personName": "Bea", "fastSync": true}' \
  TAVRY_VAULT="$work/b-own"
B=$(two_window_of "$b_pid")
[ "$A" != "$B" ] || fail "A and B show one window"
two_place "$B" 640

perf() { tour_perf_after "$@"; }

two_on a
at=0
perf "tree " "$at" >/dev/null
perf "open " "$at" >/dev/null
two_on b
perf "tree " 0 >/dev/null

# 1. A selects "Projects" in the tree and opens its sharing panel.
two_on a
two_folder_panel "$A" ctrl+shift+e share Projects
two_shot "$A" a-panel

# 2. A link for writing (Space ticks the switch that has the focus), made and copied.
at=$(two_mark a)
tour_key "$A" space Tab Tab Return
perf "share link made writer" "$at" >/dev/null
at=$(two_mark a)
tour_key "$A" Return
perf "share link copied" "$at" >/dev/null
two_shot "$A" a-link

# 3. B pastes it into the link dialog and looks at it.
two_on b
at=$(two_mark b)
tour_key "$B" ctrl+shift+k ctrl+v Return
perf "link preview limited writer Projects" "$at" >/dev/null
two_shot "$B" b-preview

# 4. B joins as Bea: B's window starts again on the copy (its tree drawn anew after the join).
# Whether the copy lists "Plan" at once depends on B's device taking in A's changes to the
# share before the join's first round ends, so the tour does not wait for it.
at=$(two_mark b)
tour_type "$B" "Bea"
tour_key "$B" Return
perf "link joined limited" "$at" >/dev/null
joined=$(grep -n "perf link joined limited" "$work/b.log" | tail -1 | cut -d: -f1)
perf "tree " "$joined" >/dev/null
copy=$(sed -n 's/.*\[sync\] opening vault \(.*\/Projects\)$/\1/p' "$work/b.log" | tail -1)
[ -n "$copy" ] && [ -f "$copy/.tavry/keyring.json" ] || fail "B's copy was not made (opened: $copy)"

two_shot "$B" b-copy

# 5. B adds a line to "Plan" in its copy: A's file holds it within 20 s, and A's editor shows it
# once A's panel is closed.
perf "open " "$joined" >/dev/null
tour_geometry "$B"
tour_click $((TOUR_WX + TOUR_WW * 60 / 100)) $((TOUR_WY + TOUR_WH * 40 / 100))
tour_key "$B" ctrl+End Return
tour_type "$B" "Bea adds a line."
plan=$work/two/a/Projects/Plan.md
tour_wait 20 tour_file_holds "$plan" "Bea adds a line." ||
  fail "B's line never reached A's file: $(cat "$plan")"
tour_key "$A" Escape
two_shot "$A" a-has-line

# 6. A opens the sharing panel again, which now lists Bea, and removes her: Shift+Tab from the
# switch passes the invitations still waiting back to her "Remove". The tree drawn anew selects the
# open note, whose panel lists the people of the folder's share that carries it.
two_on a
at=$(two_mark a)
tour_key "$A" ctrl+shift+e
listed=$(perf "panel share [a-z]* Projects[/A-Za-z.]*, 2 people" "$at")
invites=$(sed -n 's/.* people, \([0-9]*\) invites.*/\1/p' <<<"$listed")
back=()
for _ in $(seq 0 "$invites"); do back+=(shift+Tab); done
at=$(two_mark a)
tour_key "$A" "${back[@]}" Return
perf "panel share [a-z]* Projects[/A-Za-z.]*, 1 people" "$at" >/dev/null
two_shot "$A" a-removed
tour_key "$A" Escape

# 7. A types a line longer than any B shows; B's editor never shows it within 30 s: the right part
# of B's editor column, which none of B's lines reaches, never gains dark ink. (B takes in its
# removal meanwhile, which moves its lines and the highlight of the line with the caret, both
# light or to the left of it.)
line="Ann writes after Bea left, and this line runs on past all the others."
tour_geometry "$B"
beyond=$(tour_region 0.55 0.16 0.2 0.79)
b_ink() {
  import -window root "$work/b-now.png"
  convert "$work/b-now.png" -crop "$beyond" +repage -colorspace gray -threshold 50% -negate \
    -format '%[fx:int(mean*100000)]' info:
}
ink=$(b_ink)
cp "$work/b-now.png" "$work/b-before.png"
tour_geometry "$A"
tour_click $((TOUR_WX + TOUR_WW * 50 / 100)) $((TOUR_WY + TOUR_WH * 40 / 100))
tour_key "$A" ctrl+End Return
tour_type "$A" "$line"
tour_wait 20 tour_file_holds "$plan" "$line" || fail "A's own line never reached A's file: $(cat "$plan")"
b_shows_more() { (($(b_ink) > ink + 50)); }
if tour_wait 30 b_shows_more; then
  cp "$work/b-before.png" "$TOUR_SCREENS/b-before.png"
  cp "$work/b-now.png" "$TOUR_SCREENS/b-shows-more.png"
  fail "B's editor shows more than before after Bea was removed (b-shows-more.png)"
fi
two_shot "$B" b-unchanged

two_stop b
TOUR_PID=$a_pid
tour_stop_clean
a_pid=
