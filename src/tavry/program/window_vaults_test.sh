#!/usr/bin/env bash
# The vaults people already have, opened from the window as a user would, under a private X server
# and session bus: a folder of another program's notes (GARDEN: a dozen Markdown notes in an
# Obsidian-like style, with front matter, wiki links, subfolders, an attachment and the other
# program's own hidden folder) is opened through the vault switcher and the native folder dialog.
# Saying no to keeping Markdown files leaves the folder as it was and the window where it was;
# saying yes opens it: the window's title and tree follow, search finds a note, typing reaches its
# file, the vault's properties show the plaintext-files switch and what turning it off would
# remove, and the switcher goes back to the first vault. After the program ends, every file of the
# folder is as it was except for an added id line, and the typed line. A first run opens such a
# folder from its panel too. Every step leaves a screenshot in SCREENS.
#
# usage: window_vaults_test.sh TAVRY SAMPLE_VAULT GARDEN SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

tavry=$1 sample=$2 fixture=$3 screens=$4
tour_own_run WindowVaults "$screens"
work=$TOUR_WORK
mkdir -p "$work/notes"
for copy in garden untouched first; do cp -a "$fixture" "$work/notes/$copy"; done
garden=$work/notes/garden
"$sample" "$work/sample" 20 >/dev/null 2>"$work/sample.log"

fail() { tour_fail "$@"; }

# shot NAME: the step's screenshot, unchecked: dialogs dim the window and the first run shows no
# editor; SHOT is its path.
shot() { tour_step "$1" -; }

# The colour the middle of the tree shows now: the page's background, or the shade over it while
# a dialog of the page is open.
tree_colour() {
  tour_geometry "$TOUR_WIN"
  import -window root "$work/probe.png"
  tour_top_colour "$work/probe.png" "$(tour_region 0.02 0.55 0.16 0.3)"
}
_shaded() { [ "$(tree_colour)" != "$1" ]; }
_unshaded() { [ "$(tree_colour)" = "$1" ]; }

# The menu rises from the switcher over the lower tree, on the page's own background: it is open
# once that stretch differs from how it looked before the click (by more than a caret's blink).
menu_region() { tour_region 0.005 0.6 0.22 0.34; }
_menu_shown() {
  import -window root -crop "$(menu_region)" +repage "$work/menu-now.png"
  [ "$(tour_changed "$work/menu-now.png" "$1")" -gt 2000 ]
}

# The main window's title now.
title() { xdotool getwindowname "$TOUR_WIN" 2>/dev/null; }

# open_menu [KEYS]: a click on the switcher at the bottom left of the tree opens its menu, or the
# keys given.
open_menu() {
  tour_geometry "$TOUR_WIN"
  import -window root -crop "$(menu_region)" +repage "$work/before-menu.png"
  if [ -n "${1:-}" ]; then
    tour_key "$TOUR_WIN" "$1"
  else
    tour_click $((TOUR_WX + TOUR_WW * 8 / 100)) $((TOUR_WY + TOUR_WH - 18))
    # The pointer leaves, so the switcher's tooltip does not come up over the screenshots.
    xdotool mousemove --sync $((TOUR_WX + TOUR_WW - 20)) $((TOUR_WY + TOUR_WH / 2))
  fi
  tour_wait 30 _menu_shown "$work/before-menu.png" || fail "the switcher's menu did not open"
}

# pick_folder PATH: types the path into the native folder dialog that is opening and accepts it.
# A dialog still filling its lists on a busy machine can drop the first keys, so while it stays
# open the path is typed again into its location field (Ctrl+L), up to three times.
pick_folder() {
  local dialog try
  dialog=$(tour_wait_title "^Open vault$" 30) || fail "the native folder dialog did not open"
  for try in 1 2 3; do
    tour_key "$dialog" ctrl+l ctrl+a
    tour_type "$dialog" "$1/"
    [ "$try" != 1 ] || shot folder-dialog
    tour_key "$dialog" Return
    tour_wait 30 _no_dialog && return
    echo "try $try: the folder dialog is still open"
  done
  fail "the folder dialog did not take $1"
}
_no_dialog() { [ -z "$(tour_window_titled "^Open vault$")" ]; }

# name_into DIALOG TEXT: types the text over the name a native save dialog offers. A dialog still
# filling its lists drops keys: it is typed once the screen is still, and again while the name
# field shows what it showed before.
name_into() {
  local try field
  tour_geometry "$1"
  field=$(tour_region 0 0 1 0.1)
  import -window root "$work/name.png"
  tour_wait 30 _tour_still "$work/name.png" || true
  import -window root -crop "$field" +repage "$work/name-offered.png"
  for try in 1 2 3; do
    tour_key "$1" ctrl+a
    tour_type "$1" "$2"
    tour_wait 30 _name_changed "$field" && return
    echo "try $try: the name field did not change"
  done
  fail "the save dialog took no name"
}
_name_changed() {
  import -window root -crop "$1" +repage "$work/name-now.png"
  [ "$(tour_changed "$work/name-now.png" "$work/name-offered.png")" -gt 200 ]
}

# same_files ORIGINAL COPY [FILE:LINE]...: every file of the copy is the original's, byte for byte,
# except that a note may have gained its id: an "id" line at the end of its front matter, or a
# block of its own at its top, with the blank line that follows a new block. A FILE named after
# the two folders was typed into and must hold the LINE. The copy's hidden ".tavry" is the
# vault's own and not compared.
same_files() {
  python3 - "$@" <<'EOF'
import os, re, sys
original, copy, typed = sys.argv[1], sys.argv[2], sys.argv[3:]
typed = dict(t.split(":", 1) for t in typed)
in_block = re.compile(rb"\A(---\n(?:.*\n)*?)id: [0-9a-f]{32}\n(---\n)")
new_block = re.compile(rb"\A---\nid: [0-9a-f]{32}\n---\n\n")

def files(root):
    out = set()
    for d, dirs, names in os.walk(root):
        dirs[:] = [x for x in dirs if not (d == root and x == ".tavry")]
        out.update(os.path.relpath(os.path.join(d, n), root) for n in names)
    return out

def unstamped(before, after):
    if before.startswith(b"---\n"):
        return in_block.sub(rb"\1\2", after, count=1)
    return new_block.sub(b"", after, count=1)

problems = []
want, have = files(original), files(copy)
problems += [f"{p}: a file that was not there" for p in sorted(have - want)]
problems += [f"{p}: gone" for p in sorted(want - have)]
for p in sorted(want & have):
    before = open(os.path.join(original, p), "rb").read()
    after = open(os.path.join(copy, p), "rb").read()
    if p in typed:
        if typed[p].encode() not in after:
            problems.append(f"{p}: the typed line {typed[p]!r} is missing")
        continue
    if after == before or (p.endswith(".md") and unstamped(before, after) == before):
        continue
    problems.append(f"{p}: changed:\n--- before\n{before.decode(errors='replace')}\n--- after\n"
                    f"{after.decode(errors='replace')}")
print("\n".join(problems))
sys.exit(1 if problems else 0)
EOF
}

tour_start "$TOUR_LOG" "$tavry" "$work/sample"
TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 60) || fail "the first vault did not open"
shot welcome
bg=$(tree_colour)

# Through the switcher's menu: "O" moves to "Open folder as vault…". Saying no to keeping the
# notes as Markdown files changes nothing in the folder, and the window stays with its note.
open_folder_from_menu() {
  open_menu
  shot menu
  tour_key "$TOUR_WIN" o Return
  pick_folder "$1"
  tour_wait 30 _shaded "$bg" || fail "no question about the folder's notes"
  shot question
}
open_folder_from_menu "$work/notes/untouched"
tour_key "$TOUR_WIN" Escape
tour_wait 30 _unshaded "$bg" || fail "the question did not go"
[ ! -e "$work/notes/untouched/.tavry" ] || fail "saying no made the folder a vault"
same_files "$fixture" "$work/notes/untouched" || fail "saying no changed the folder"
tour_wait_title "^Welcome to Tavry · " 30 >/dev/null || fail "the window left its note: $(title)"
shot stayed

# Saying yes opens the folder: the title names one of its notes.
open_folder_from_menu "$garden"
tour_key "$TOUR_WIN" Return
tour_wait_title "^(Home|Inbox|Reading list) · " 60 >/dev/null || fail "the folder did not open: $(title)"
shot opened
bg=$(tree_colour)

# Search finds a note by a word only it holds; what is typed at its end reaches its file.
tour_next_shot search
tour_open_by_search "vermiculite" "Greenhouse" "$SHOT" ||
  fail "search did not find the greenhouse note"
typed="Typed in Tavry beside the other program."
tour_key "$TOUR_WIN" Escape ctrl+End
tour_type "$TOUR_WIN" "$typed"
tour_wait 30 tour_file_holds "$garden/Projects/Greenhouse.md" "$typed" ||
  fail "the typed line did not reach the file: $(cat "$garden/Projects/Greenhouse.md")"
shot typed

# The properties (the item above the last, "Delete vault…"): the vault's name, and the switch,
# which shows what turning it off removes before anything changes; Cancel keeps the files.
open_menu
tour_key "$TOUR_WIN" End Up Return
shot properties
tour_key "$TOUR_WIN" Tab Tab space
shot plain-files-off
tour_key "$TOUR_WIN" Return
[ -f "$garden/Home.md" ] || fail "cancelling removed the files"

# Another name renames the vault's folder; the window shows the vault at its new place, at the
# note it showed.
tour_key "$TOUR_WIN" shift+Tab shift+Tab ctrl+a
tour_type "$TOUR_WIN" "allotment"
tour_key "$TOUR_WIN" Return
renamed() { [ -f "$work/notes/allotment/Home.md" ] && [ ! -e "$garden" ]; }
tour_wait 30 renamed || fail "the vault's folder was not renamed: $(ls "$work/notes")"
garden=$work/notes/allotment
tour_wait_title "^Greenhouse · " 60 >/dev/null || fail "the renamed vault did not show its note: $(title)"
tour_wait 30 _unshaded "$bg" || fail "the properties stayed open"
shot renamed

# Back to the first vault through the switcher: Down from the window's own vault.
open_menu
tour_key "$TOUR_WIN" Down Return
tour_wait_title "^Welcome to Tavry · " 60 >/dev/null || fail "the switcher did not go back: $(title)"
shot back

# Ctrl+Shift+O opens the menu too; "Create vault…", the fifth item above the last, asks for the
# new folder in the native save dialog; the window then shows the new, empty vault.
open_menu ctrl+shift+o
tour_key "$TOUR_WIN" End Up Up Up Up Up Return
dialog=$(tour_wait_title "^Create new vault$" 30) || fail "the native save dialog did not open"
name_into "$dialog" "$work/notes/Fresh"
shot create-dialog
tour_key "$dialog" Return
tour_wait 30 test -d "$work/notes/Fresh/.tavry" || fail "no vault was made in the chosen folder"
tour_wait_title "^Tavry$" 60 >/dev/null || fail "the window did not show the new vault: $(title)"
shot created
tour_stop
[ "$TOUR_CODE" = 0 ] || fail "the program ended with $TOUR_CODE after SIGTERM"
same_files "$fixture" "$garden" "Projects/Greenhouse.md:$typed" ||
  fail "the folder's files changed beyond an added id"

# A device's first run opens a folder of notes from its panel: "start fresh" has the focus, the
# other way in is next to it.
tour_own_home "$work/first" WindowVaultsFirst
tour_start "$TOUR_LOG" "$tavry"
TOUR_WIN=$(tour_wait_title "^Tavry$" 60) || fail "the first run showed no window"
# The window is there before its page: the panel's words and buttons show once it is drawn.
_drawn() {
  tour_geometry "$TOUR_WIN"
  import -window root "$work/probe.png"
  local region top
  region=$(tour_region 0.3 0.4 0.4 0.25)
  top=$(tour_top_colour "$work/probe.png" "$region")
  [ "$top" != "#000000" ] && [ "$(tour_ink "$work/probe.png" "$region" "$top")" -gt 5 ]
}
tour_wait 60 _drawn || fail "the first-run panel was not drawn"
shot first-run
bg=$(tree_colour)
tour_key "$TOUR_WIN" Tab Return
pick_folder "$work/notes/first"
tour_wait 30 _shaded "$bg" || fail "no question about the folder's notes at the first run"
shot first-question
tour_key "$TOUR_WIN" Return
tour_wait_title "^(Home|Inbox|Reading list) · " 60 >/dev/null ||
  fail "the first run did not open the folder: $(title)"
shot first-opened
bg=$(tree_colour)

# Turning the plaintext files off, confirmed (Tab from Cancel), removes the note files; the notes
# stay in the vault, and what is no note (the other program's settings, the picture) stays put.
open_menu
tour_key "$TOUR_WIN" End Up Return
tour_wait 30 _shaded "$bg" || fail "the properties did not open"
tour_key "$TOUR_WIN" Tab Tab space
shot first-plain-files-off
tour_key "$TOUR_WIN" Tab Return
no_notes() { [ -z "$(find "$work/notes/first" -name '*.md' -not -path '*/.tavry/*')" ]; }
tour_wait 30 no_notes || fail "the note files were not removed: $(find "$work/notes/first" -name '*.md')"
shot first-removed
for kept in .obsidian/app.json attachments/greenhouse-plan.png; do
  cmp -s "$fixture/$kept" "$work/notes/first/$kept" || fail "$kept did not stay as it was"
done
tour_key "$TOUR_WIN" Escape
tour_wait 30 _unshaded "$bg" || fail "the properties did not close"
tour_next_shot first-search
tour_open_by_search "vermiculite" "Greenhouse" "$SHOT" ||
  fail "the note was not found once its file was gone"
shot first-from-store
tour_stop
[ "$TOUR_CODE" = 0 ] || fail "the program ended with $TOUR_CODE after SIGTERM"
echo "ok: the vaults tour"
