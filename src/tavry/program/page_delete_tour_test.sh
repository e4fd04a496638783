#!/usr/bin/env bash
# Deleting a vault from its window, as its owner meets it: two runs of the shipped program,
# devices A and B of one vault (`tavry-twodev make`), side by side, syncing through a dev node
# over TLS. A opens "Delete vault…" from the vault menu of the top bar: the dialog names A as the owner and the
# vault's members; the name typed in the wrong case deletes nothing; the right name, with "Also
# remove the notes from every device", deletes it: A's window leaves the vault and says it was
# deleted, and A's folder holds neither its keys nor a note. B's next round (answering A's news,
# or Sync now) meets the deleted bucket and takes the deletion on the owners' notice the node holds: B's window says its
# owners deleted it, and what B held of the vault is in B's desktop trash, not destroyed.
# Every step waits for a state: a file, a window's title, or a "[frontend] perf" line of a
# program's log. Each step leaves a screenshot in SCREENS.
#
# usage: page_delete_tour_test.sh TAVRY DEVNODE TWODEV SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick or openssl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

tour_skip_without_tools
two_skip_without_openssl
tour_under_display "$0" "$@"

tavry=$1 devnode=$2 twodev=$3 screens=$4
tour_own_run DeleteTour "$screens"
work=$TOUR_WORK
two_finish_into "$screens"

fail() { tour_fail "(delete) $*"; }

two_pki
two_start_node "$devnode" 0
two_make "$twodev"

declare -A wins
two_start_device "$tavry" a 150 DeleteTour
two_start_device "$tavry" b 210 DeleteTour
TOUR_PID=$a_pid
wins[a]=$(two_window_of "$a_pid")
wins[b]=$(two_window_of "$b_pid")
two_place "${wins[a]}" 0
two_place "${wins[b]}" 640

# on DEVICE: the steps that follow act on the device's window and read its log.
on() { TOUR_WIN=${wins[$1]} TOUR_LOG=$work/$1.log; }
# Dialogs dim the window, and a window that left its vault shows no editor: unchecked shots.
shot() { tour_step "$1" -; }
perf() { tour_wait "${3:-30}" _tour_logged_after "$2" "\[frontend\] perf $1" ||
  fail "the page reported no \"perf $1\""; }

# Both devices have met the node: their buckets are there to be deleted.
for device in a b; do
  on "$device"
  perf "sync mark .*, synced$" 0 60
done

# The dialog from the last item of the vault menu, opened by the top bar's first tool and
# filled from the deletion status.
on a
at=$(tour_mark)
tour_geometry "$TOUR_WIN"
# "Vault ▾", under the window's own title bar (32 px) at the top bar's left end.
tour_click $((TOUR_WX + 36)) $((TOUR_WY + 48))
shot menu
tour_key "$TOUR_WIN" End Return
perf "panel delete .*, as owner, 1 members" "$at"
shot dialog

# danger_ink: how much of A's window, per 100000, is painted in the colour of failures.
danger_ink() {
  tour_geometry "$TOUR_WIN"
  import -window root "$work/danger.png"
  convert "$work/danger.png" -crop "$(tour_region 0 0 1 1)" +repage -fuzz 6% -fill black \
    +opaque "#c0392b" -fill white -opaque "#c0392b" -colorspace gray \
    -format '%[fx:int(mean*100000)]' info:
}
_more_danger() { [ "$(danger_ink)" -gt "$1" ]; }

# The vault is "a": "A" is not its name, and nothing is deleted.
before=$(danger_ink)
tour_type "$TOUR_WIN" "A"
tour_key "$TOUR_WIN" Return
tour_wait 30 _more_danger "$before" || fail "a mistyped name was not refused"
shot mistyped
[ -d "$work/two/a/.tavry" ] || fail "a mistyped name deleted A's vault"

# The right name, and the notes go from every device as well.
at=$(tour_mark)
tour_key "$TOUR_WIN" ctrl+a
tour_type "$TOUR_WIN" "a"
tour_key "$TOUR_WIN" Tab space shift+Tab Return
perf "panel gone .*, “a” was deleted\.$" "$at" 60
shot deleted
grep -q '\[sync\] .*: deleted at its node' "$TOUR_LOG" || fail "A did not delete the vault at its node"
_a_gone() { [ ! -e "$work/two/a/.tavry" ]; }
tour_wait 30 _a_gone || fail "A's folder still holds the vault's keys"
[ -z "$(find "$work/two/a" -name '*.md' 2>/dev/null)" ] || fail "A's folder still holds notes"
case "$(xdotool getwindowname "$TOUR_WIN")" in
  *" · "*) fail "A's window still shows a note: $(xdotool getwindowname "$TOUR_WIN")" ;;
esac

# B's next round meets the deleted bucket: a round answering A's news may already have, else the
# one the person asks for from the sync panel does. B takes the deletion on its owners' notice,
# and its window says so.
on b
told="panel gone .*, “b” was deleted by its owners"
_b_told() { _tour_logged_after 0 "\[frontend\] perf $told"; }
_b_panel_or_told() { _tour_logged_after 0 "\[frontend\] perf panel sync " || _b_told; }
if ! _b_told; then
  tour_key "$TOUR_WIN" ctrl+shift+s
  tour_wait 30 _b_panel_or_told || fail "the page reported no \"perf panel sync \""
  _b_told || tour_key "$TOUR_WIN" Return
fi
perf "$told" 0 60
grep -q '\[sync\] .*: deleted by its owners at the node; taking it off this device' "$TOUR_LOG" ||
  fail "B did not take the deletion from the node"
shot told
_b_gone() { [ ! -e "$work/two/b/.tavry" ]; }
tour_wait 30 _b_gone || fail "B's folder still holds the vault's keys"
_b_trashed() { [ -n "$(find "$work/home-b" -path '*Trash/files/.tavry-removed*' -prune 2>/dev/null)" ]; }
tour_wait 30 _b_trashed || fail "what B held of the vault is not in B's trash"

two_stop a
two_stop b
echo "ok: the delete tour"
