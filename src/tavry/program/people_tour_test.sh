#!/usr/bin/env bash
# Managing who may do what from the window: two people, A and B, each a run of the shipped
# program with a home, settings folders, identity, application id and TAVRY_CLOUD_ADDR/
# TAVRY_CLOUD_CA of their own, side by side under one private X server and session bus, against
# a dev node over TLS with a private CA made by openssl. A owns a vault (`tavry-twodev make`)
# holding "Projects/Plan.md"; B, a person of their own, starts on a fresh vault.
#   1. A opens the people panel (Ctrl+Shift+J), makes a link to join the whole vault as a writer
#      and copies it
#   2. B opens the link dialog (Ctrl+Shift+K), pastes the link, looks at it (the whole vault, as
#      writer) and joins as "Bea": B's window starts again on A's vault
# The further steps of the plan (B's line reaching A's file, A making Bea a reader, a group
# "Team" given write on "Projects", A removing Bea) wait for A's device to take in B's
# redemption: A holds it, and every change of B's after it, "until device ... is named", as it
# does for a share link's join (see sharing_tour_test.sh), so A never lists Bea; they are not
# played here yet.
# Every step waits for a state: a "[frontend] perf" line of a program's log, or a file's text.
# Each step leaves a screenshot in SCREENS of the window it acted in, checked for text.
#
# usage: people_tour_test.sh TAVRY DEVNODE TWODEV SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick or openssl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

tour_skip_without_tools
two_skip_without_openssl
tour_under_display "$0" "$@"

tavry=$1 devnode=$2 twodev=$3 screens=$4
tour_own_run PeopleManageTour "$screens"
work=$TOUR_WORK
two_finish_into "$screens"

fail() { tour_fail "(people) $*"; }

two_pki
two_start_node "$devnode" 0
two_make "$twodev"
mkdir -p "$work/two/a/Projects"
printf '# Plan\n\nShip on the fifth.\n' >"$work/two/a/Projects/Plan.md"
plan=$work/two/a/Projects/Plan.md

# A: the vault's owner.
two_names[a]=Ann
two_settings=', "fastSync": true'
two_start_device "$tavry" a 150 PeopleManageTour
TOUR_PID=$a_pid
A=$(two_window_of "$a_pid")
two_place "$A" 0

# B: a person of their own, from a home `make` never wrote into (make's second home would make
# B Ann herself).
two_start_person "$tavry" b Bea PeopleManageTour
B=$(two_window_of "$b_pid")
[ "$A" != "$B" ] || fail "A and B show one window"
two_place "$B" 640

on() { TOUR_LOG=$work/$1.log; }
mark_of() { wc -l <"$work/$1.log"; }
perf() { tour_perf_after "$@"; }
shot() {
  tour_raised_step "$1" "$2" ||
    fail "step $TOUR_STEP ($2): the window shows no text ($TOUR_INK per mille)"
  echo "ok $TOUR_STEP $2: $SHOT"
}
# type_line WINDOW TEXT: a new line at the end of the open note.
type_line() {
  tour_key "$1" ctrl+End Return
  tour_type "$1" "$2"
}

on a
perf "tree " 0 >/dev/null
perf "open " 0 >/dev/null
on b
perf "tree " 0 >/dev/null

# 1. With nobody else in the vault the panel's focus is on the invitation's role (writer).
on a
at=$(mark_of a)
tour_key "$A" ctrl+shift+j
perf "panel people 1 members" "$at" >/dev/null
at=$(mark_of a)
tour_key "$A" Tab Tab Return
perf "people invitation made writer" "$at" >/dev/null
at=$(mark_of a)
tour_key "$A" Return
perf "people invitation copied" "$at" >/dev/null
shot "$A" a-invite
tour_key "$A" Escape

# 2. B joins the whole vault as Bea, into the folder the dialog proposes.
on b
at=$(mark_of b)
tour_key "$B" ctrl+shift+k ctrl+v Return
perf "link preview vault writer" "$at" >/dev/null
shot "$B" b-preview
at=$(mark_of b)
tour_type "$B" "Bea"
tour_key "$B" Return
perf "link joined vault" "$at" >/dev/null
joined=$(grep -n "perf link joined vault" "$work/b.log" | tail -1 | cut -d: -f1)
perf "tree " "$joined" >/dev/null
perf "open " "$joined" >/dev/null
shot "$B" b-joined

two_stop b
TOUR_PID=$a_pid
tour_stop_clean
a_pid=
