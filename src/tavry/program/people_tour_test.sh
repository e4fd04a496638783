#!/usr/bin/env bash
# Managing who may do what from the window: two people, A and B, each a run of the shipped
# program as a person of their own with a home, settings folders, identity, application id and
# TAVRY_CLOUD_ADDR/TAVRY_CLOUD_CA of their own, side by side under one private X server and session
# bus, against a dev node over TLS with a private CA made by openssl. A owns a vault holding
# "Projects/Plan.md" (A's from `tavry-twodev make`).
#   1. A opens the people panel (Ctrl+Shift+J), makes a link to join the whole vault as a writer
#      and copies it
#   2. B opens the link dialog (Ctrl+Shift+K), pastes the link, looks at it (the whole vault, as
#      writer) and joins as "Bea", asked once whether to keep the vault as Markdown files (no): B's
#      window starts again on A's vault
#   3. B types a line into "Plan"; A's file holds it
#   4. A opens the people panel, which names Bea, its focus on her role, and makes her a reader
#      ("r")
#   The access view of A's open note lists the people with their rights, and previews.
#   5. B's window locks the note, its status line saying why: B's next line never reaches A's
#      file (30 s)
#   6. A makes the group "Team" with Bea in the people panel's groups section (its name, Bea
#      ticked, "Preview", then "Apply"), opens the access panel of the folder "Projects" and gives
#      "Team" write there, previewed, then applied
#   7. B's editor on "Plan" unlocks: B's next line reaches A's file
#   8. A removes Bea from the panel (Tab to "Remove", confirmed)
#   9. B's next line never reaches A's file (30 s)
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
two_settings=', "fastSync": true'
on() { TOUR_LOG=$work/$1.log; }
mark_of() { wc -l <"$work/$1.log"; }
perf() { tour_perf_after "$@"; }

two_names[a]=Ann
two_make "$twodev"
mkdir -p "$work/two/a/Projects"
plan=$work/two/a/Projects/Plan.md
printf '# Plan\n\nShip on the fifth.\n' >"$plan"

# A: the vault's owner.
two_start_device "$tavry" a 150 PeopleManageTour
TOUR_PID=$a_pid
A=$(two_window_of "$a_pid")
two_place "$A" 0

# B: a person of their own, from a home `make` never wrote into (make's second home would make B
# Ann herself), on a vault of their own until the link.
two_start_person "$tavry" b Bea PeopleManageTour
B=$(two_window_of "$b_pid")
[ "$A" != "$B" ] || fail "A and B show one window"
two_place "$B" 640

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
# Asked once whether B keeps the vault as Markdown files: no (Cancel), so that B's copy keeps its
# notes in its store alone.
perf "plain files asked" "$at" >/dev/null
shot "$B" b-keep-files-asked
tour_key "$B" Escape
perf "plain files not kept" "$at" >/dev/null
# The page starts again on the joined vault once answered: its tree, its note, then its start.
joined=$(grep -n "perf plain files not kept" "$work/b.log" | tail -1 | cut -d: -f1)
perf "start " "$joined" >/dev/null
shot "$B" b-joined

# 3. B's line reaches A's file.
written="Bea writes this."
type_line "$B" "$written"
tour_wait 120 tour_file_holds "$plan" "$written" || fail "B's line never reached A's file"
shot "$A" a-got-line

# people ROWS: A's people panel, its focus on Bea's role once it lists ROWS members.
people() {
  on a
  local at
  at=$(mark_of a)
  tour_key "$A" ctrl+shift+j
  perf "panel people $1 members" "$at" >/dev/null
}
# refused TEXT: B types a line that never reaches A's file.
refused() {
  on b
  type_line "$B" "$1"
  if tour_wait 30 tour_file_holds "$plan" "$1"; then fail "B's line \"$1\" reached A's file"; fi
}

# 4. Bea made a reader: "r" picks the role, which is set at once. The panel names her as she
# joined, not by her fingerprint.
typed_at=$(mark_of b)
people 2
grep "perf panel people 2 members" "$work/a.log" | tail -1 | grep -q ": .*\bBea\b" ||
  fail "A's people panel does not name Bea: $(grep "perf panel people" "$work/a.log" | tail -1)"
at=$(mark_of a)
tour_key "$A" r
perf "people role reader" "$at" >/dev/null
shot "$A" a-reader
tour_key "$A" Escape

# The access view of A's open note: Bea's row reads, the focus is on "Preview".
on a
at=$(mark_of a)
tour_key "$A" ctrl+shift+x
perf "panel access note Projects/Plan.md, [2-9] rows" "$at" >/dev/null
at=$(mark_of a)
tour_key "$A" Return
perf "access preview 0 changes" "$at" >/dev/null
shot "$A" a-access
tour_key "$A" Escape

# b_syncs_until STATE MARK: B's page reports "copy STATE" after MARK of B's log. A change of the
# membership pokes nobody, so B asks for it, up to four times: "Sync now" in B's sync panel, which
# is closed again.
b_syncs_until() {
  on b
  local _
  for _ in 1 2 3 4; do
    tour_key "$B" ctrl+shift+s Return
    if tour_wait 30 _tour_logged_after "$2" "\[frontend\] perf copy $1"; then
      tour_key "$B" Escape
      return 0
    fi
    tour_key "$B" Escape
  done
  return 1
}

# 5. Once B's device has the new role, B's editor takes no typing and the status line says why;
# nothing reaches A's file.
b_syncs_until locked "$typed_at" || fail "B's window never locked the note of a reader"
refused "A reader cannot write this."
shot "$B" b-reader

# 6. The group "Team" with Bea: Tab from her role passes her "Remove", the invitations' "Cancel",
# the invitation and A's own name to the group's name; the form lists A first, then Bea, whose box
# Space ticks; "New group" comes before "Preview", and "Apply" after it.
on a
at=$(mark_of a)
tour_key "$A" ctrl+shift+j
listed=$(perf "panel people 2 members" "$at")
invites=$(sed -n 's/.* members, \([0-9]*\) invites.*/\1/p' <<<"$listed")
tour_key_times "$A" Tab $((invites + 7))
tour_type "$A" "Team"
at=$(mark_of a)
tour_key "$A" Tab Tab space Tab Tab Return
perf "groups preview [1-9][0-9]* steps" "$at" >/dev/null
shot "$A" a-group-preview
at=$(mark_of a)
tour_key "$A" Tab Return
perf "groups applied [1-9][0-9]* steps" "$at" >/dev/null
shot "$A" a-group
tour_key "$A" Escape

# "Team" given write on "Projects": the rows are A's own (fixed), the group's, then Bea's with her
# four switches, so six Shift+Tabs from "Preview" reach the group's "Write", which Space switches
# on, and six Tabs go back; the preview lists the steps, and "Apply" follows it.
# B's log is marked first: B may take the change up before the tour asks it to.
team_at=$(mark_of b)
on a
two_folder_panel "$A" ctrl+shift+x access Projects
at=$(mark_of a)
tour_key_times "$A" shift+Tab 6
tour_key "$A" space
tour_key_times "$A" Tab 6
tour_key "$A" Return
perf "access preview 1 changes, [1-9][0-9]* steps" "$at" >/dev/null
shot "$A" a-team-preview
at=$(mark_of a)
tour_key "$A" Tab Return
perf "access applied 1 changes" "$at" >/dev/null
shot "$A" a-team-writes
tour_key "$A" Escape

# 7. B's device takes up the group's write (asked for with "Sync now", as a role is): B's editor on
# "Plan" unlocks, and B's next line reaches A's file.
b_syncs_until open "$team_at" ||
  fail "B's window never unlocked the note once Team may write in Projects"
written="Bea writes as one of the Team."
type_line "$B" "$written"
tour_wait 60 tour_file_holds "$plan" "$written" || fail "B's line as one of the Team never reached A's file"
shot "$B" b-team-writes
shot "$A" a-got-team-line

# 8. Bea removed: Tab reaches her "Remove", and the question's "Remove" follows its "Cancel".
people 2
at=$(mark_of a)
tour_key "$A" Tab Return
tour_key "$A" Tab Return
perf "people member removed" "$at" >/dev/null
shot "$A" a-removed
tour_key "$A" Escape

# 9. Nothing B writes reaches A any more.
refused "Bea is gone."
shot "$B" b-removed

two_stop b
TOUR_PID=$a_pid
tour_stop_clean
a_pid=
