#!/usr/bin/env bash
# A recovery phrase made and checked in one window, and a new machine recovered from its words in
# another: two runs of the shipped program, A and B, each with a home, settings folders and
# application id of its own, side by side under one private X server and session bus, against a
# dev node over TLS with a private CA made by openssl. A starts on a sample vault of its own
# (`tavry-sample-vault`); B has never run the program and shows the first-run panel.
#   1. A opens its devices (Ctrl+Shift+D): the recovery phrase is owed
#   2. A makes a phrase: its twelve words show, and are copied (read here from the clipboard)
#   3. A is asked three of the words back and gives them: the node confirms the words recover A,
#      and each device's part is listed
#   4. B's first-run panel refuses twelve words that are no phrase in the service's words; the
#      phrase's words then recover A's person, and A's vault is listed and opens in B's window
#   5. A protects its device with a passphrase, locks it, and unlocks it from the window that asks
#      (a wrong passphrase refused first)
#   6. A retires the phrase: one is owed again
# Every step waits for a state: a "[frontend] perf" line of a program's log. Each step leaves a
# screenshot in SCREENS of the window it acted in, checked for text. The words reach no log.
#
# usage: page_recover_tour_test.sh TAVRY DEVNODE SAMPLE_VAULT SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick, openssl or python3's
# tkinter (which reads the clipboard).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"
. "$here/../../../scripts/lib/two_devices_tour.sh"

if ! python3 -c 'import tkinter' 2>/dev/null; then
  echo "SKIPPED: the recovery tour reads the clipboard with python3's tkinter"
  exit 77
fi
two_tour_under_display "$0" "$@"

tavry=$1 devnode=$2 sample=$3 screens=$4
fail() { tour_fail "(recover) $*"; }
two_own_run_with_node RecoverTour "$screens" "$devnode"
work=$TOUR_WORK

two_sample_and_fresh "$tavry" "$sample" RecoverTour '{}'

perf() { tour_perf_after "$@"; }
clipboard() { python3 -c 'import tkinter; r = tkinter.Tk(); r.withdraw(); print(r.clipboard_get())'; }

two_on a
perf "open .*, Welcome to Tavry.md" 0 >/dev/null
two_on b
perf "panel first run" 0 >/dev/null

# 1. A holds a vault and no phrase: the dialog says a phrase is owed.
two_on a
at=$(two_mark a)
tour_key "$A" ctrl+shift+d
perf "panel recovery .*, owed" "$at"
two_shot "$A" a-owed

# 2. From the focused "Pair a new device", Tab reaches "Make a recovery phrase". The words show
# with the focus on "I wrote them down"; "Copy" is just before it.
at=$(two_mark a)
tour_key "$A" Tab Return
perf "recovery phrase made" "$at"
two_shot "$A" a-words
at=$(two_mark a)
tour_key "$A" shift+Tab Return
perf "recovery phrase copied" "$at" >/dev/null
phrase=$(clipboard)
read -ra words <<<"$phrase"
[ "${#words[@]}" = 12 ] || fail "the clipboard holds ${#words[@]} words, not a phrase"

# 3. "I wrote them down" asks three words back; they are given, and the node is asked whether
# the phrase recovers A.
at=$(two_mark a)
tour_key "$A" Tab Return
asked=$(perf "recovery check asks words " "$at")
read -ra positions <<<"$(echo "${asked##*asks words }" | tr ',' ' ')"
[ "${#positions[@]}" = 3 ] || fail "the check asked for ${#positions[@]} words: $asked"
for i in 0 1 2; do
  [ "$i" = 0 ] || tour_key "$A" Tab
  tour_type "$A" "${words[$((positions[i] - 1))]}"
done
at=$(two_mark a)
tour_key "$A" Return
perf "recovery phrase checked, mine" "$at"
perf "panel recovery .*, a phrase" "$at"
two_shot "$A" a-checked
if grep -qF -- "${words[0]} ${words[1]} ${words[2]}" "$work/a.log"; then fail "A's log holds the phrase"; fi

# 4. B: Tab from "Create my vault" past "Open a folder of notes" and the pairing code and button
# reaches the recovery words. Twelve words whose checksum fails are refused by the service.
two_on b
at=$(two_mark b)
tour_key "$B" Tab Tab Tab Tab
tour_type "$B" "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon"
tour_key "$B" Return
perf "recover failed" "$at" >/dev/null
two_shot "$B" b-refused
at=$(two_mark b)
tour_key "$B" ctrl+a
tour_type "$B" "$phrase" 5
tour_key "$B" Return
tour_wait 60 _tour_logged_after "$at" '\[frontend\] perf recover \(done\|failed\)' ||
  fail "B's recovery never answered"
perf "recover done .*, 1 vaults" "$at"
two_shot "$B" b-recovered
# The focus is on the first recovered vault; opening it asks once whether B keeps it as Markdown
# files, and yes (the focused answer) brings every note of A's into B's folder as its file, byte
# for byte A's.
at=$(two_mark b)
tour_key "$B" Return
perf "plain files asked" "$at" >/dev/null
tour_key "$B" Return
perf "plain files kept" "$at" >/dev/null
perf "open " "$at"
copy=$(sed -n 's/.*\[sync\] opening vault \(.*\)$/\1/p' "$work/b.log" | tail -1)
[ -n "$copy" ] && [ -f "$copy/.tavry/keyring.json" ] || fail "B made no copy of A's vault (opened: $copy)"
two_shot "$B" b-open
tour_wait 60 two_same_files "$work/two/a" "$copy" ||
  fail "B's files are not A's: $(two_unlike_files "$work/two/a" "$copy")"
if grep -qF -- "${words[0]} ${words[1]} ${words[2]}" "$work/b.log"; then fail "B's log holds the phrase"; fi

# 5. Now that A holds a phrase, "Protection…" in the vault properties (the vault menu's next to
# last item, then Tab past the name, "Rename", "Plaintext files", "Move vault…" and "Export…")
# takes a passphrase typed twice. "Lock now", two before "Apply", locks the device: the window
# asks for the passphrase, refuses a wrong one, and with the right one opens the vault again.
two_on a
tour_key "$A" Escape
at=$(two_mark a)
tour_keys_until "$A" "ctrl+shift+o End Up Return" \
  _tour_logged_after "$at" "\[frontend\] perf panel vault properties shown" ||
  tour_fail "the vault menu did not open the vault properties"
at=$(two_mark a)
tour_key "$A" Tab Tab Tab Tab Tab Return
perf "panel protection shown, none" "$at" >/dev/null
at=$(two_mark a)
# "a" picks "A passphrase, asked at every start"; the two fields follow it.
tour_key "$A" a Tab
tour_type "$A" "correct horse"
tour_key "$A" Tab
tour_type "$A" "correct horse"
tour_key "$A" Tab Tab Return
perf "panel protection passphrase set" "$at" >/dev/null
tour_wait 30 tour_file_holds "$work/home-a/config/tavry/config.json" '"protection": "passphrase"' ||
  fail "A's settings do not record the passphrase"
two_shot "$A" a-protected
at=$(two_mark a)
tour_key "$A" shift+Tab shift+Tab Return
perf "unlock asked, a passphrase" "$at" >/dev/null
two_shot "$A" a-locked
at=$(two_mark a)
tour_type "$A" "wrong horse"
tour_key "$A" Return
perf "unlock refused" "$at" >/dev/null
at=$(two_mark a)
tour_key "$A" ctrl+a
tour_type "$A" "correct horse"
tour_key "$A" Return
perf "unlock done" "$at" >/dev/null
perf "open .*, Welcome to Tavry.md" "$at" >/dev/null
two_shot "$A" a-unlocked
if grep -q "correct horse\|wrong horse" "$work/a.log"; then fail "A's log holds a passphrase"; fi

# 6. A retires the phrase from its devices: Tab from the focused "Pair a new device" passes
# "Make a new phrase" to "Retire the phrase", asked once ("Cancel" has the focus first): a
# phrase is owed again.
at=$(two_mark a)
tour_key "$A" ctrl+shift+d
perf "panel recovery .*, a phrase" "$at" >/dev/null
at=$(two_mark a)
tour_key "$A" Tab Tab Return
tour_key "$A" Tab Return
perf "panel recovery .*, owed" "$at"
two_shot "$A" a-retired

two_stop b
TOUR_PID=$a_pid
tour_stop_clean
a_pid=
echo "ok: the recovery tour"
