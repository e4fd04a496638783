#!/usr/bin/env bash
# Files into and out of a vault through the window's pickers, one part per run, in the shipped
# program over a sample vault with plain files on, under a private X server and session bus:
#   attach  a picture attached from "Attach…" beside the editor (Ctrl+Shift+F and the native file
#           dialog): the open note's file links it; then a PDF imported with "Import…" in the vault
#           menu becomes a document note, which the window opens on its page; the search box
#           finds it by a word on that page
#   move    "Move vault…" in the vault properties moves the folder where the native dialog says;
#           the window follows it and the program opens it there once started again; then
#           "Export…" writes a ZIP of the notes where the save dialog says
#   reading ten thousand notes of another program put into the vault's folder while it was closed:
#           while the first opening reads them, the tree and the status line say how far it got;
#           once read, the tree says so no more and search finds the last of them
#   protect "Protection…" in the vault properties offers what this device can use (no keyring
#           here): a passphrase typed twice is refused until the person holds a recovery phrase,
#           and the panel says so; the device stays unprotected and unlocked
# Every step waits for a state: a file, the window's title or a line of the program's log. Each
# step leaves a screenshot in SCREENS/PART, checked for the page background of the vault's hue.
#
# usage: page_files_tour_test.sh PART TAVRY SAMPLE_VAULT FRAME_COLOURS SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

part=$1 tavry=$2 sample=$3 frame_colours=$4 screens=$5/$1
tour_own_run FilesTour "$screens"
work=$TOUR_WORK log=$TOUR_LOG
vault=$work/vault
hue=30
tour_sample_vault "$sample" "$frame_colours" "$vault" 20 "$hue"
bg=$TOUR_BG
welcome=$vault/Welcome\ to\ Tavry.md

fail() { tour_fail "($part) $*"; }
shot() { tour_step "$1" "${2:-$bg}"; }

start() {
  tour_start "$log" "$tavry" "$1"
  TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 60) || fail "the vault did not open"
}

holds() {
  tour_wait 30 tour_file_holds "$1" "$2" || fail "$1 does not hold \"$2\": $(head -c 600 "$1" 2>&1)"
}

_no_window() { [ -z "$(tour_window_titled "^$1\$")" ]; }

# into_dialog TITLE PATH: types the path into the location field of the native dialog TITLE that
# is opening and accepts it. A dialog still filling its lists can drop the first keys, so while it
# stays open the path is typed again, up to three times.
into_dialog() {
  local dialog try
  dialog=$(tour_wait_title "^$1\$" 30) || fail "the dialog \"$1\" did not open"
  for try in 1 2 3; do
    tour_key "$dialog" ctrl+l ctrl+a
    tour_type "$dialog" "$2"
    [ "$try" != 1 ] || shot "$(echo "$1" | tr ' A-Z' '-a-z')" -
    tour_key "$dialog" Return
    tour_wait 30 _no_window "$1" && return
    echo "try $try: the dialog \"$1\" is still open"
  done
  fail "the dialog \"$1\" did not take $2"
}

# "i" in the vault menu reaches "Import…".
import_from_menu() {
  tour_keys_until "$TOUR_WIN" "ctrl+shift+o i Return" _tour_has_window "^Add document\$" ||
    fail "the vault menu did not open the import dialog"
}

# A one-page PDF whose text holds WORD.
make_pdf() {
  python3 - "$1" "$2" <<'PY'
import sys
path, word = sys.argv[1], sys.argv[2]
text = f"BT /F1 24 Tf 72 700 Td (Invoice {word} paid) Tj ET".encode()
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
out = bytearray(b"%PDF-1.4\n")
offsets = []
for i, body in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(path, "wb").write(out)
PY
}

_document_note() { grep -q 'quokkaberry\|<image' "$vault/Letter.svg" 2>/dev/null; }

# The editor has the focus on the welcome note at start: the picture is linked at its caret, and
# the imported PDF opens as its document note.
tour_attach() {
  convert -size 32x32 xc:'#3070c0' "$work/photo.png"
  make_pdf "$work/Letter.pdf" quokkaberry
  start "$vault"
  shot opened
  tour_key "$TOUR_WIN" ctrl+shift+f
  into_dialog "Attach a file" "$work/photo.png"
  holds "$welcome" "![photo.png]("
  shot attached
  import_from_menu
  into_dialog "Add document" "$work/Letter.pdf"
  tour_wait_title "^Letter" 60 >/dev/null || fail "the document note did not open: $(tour_titles)"
  shot imported -
  # The note is a whiteboard of the document's pages, its page locked in place.
  tour_wait 30 _document_note || fail "no document note was made: $(ls "$vault")"
  # The search box finds the document by a word on its page: back on the welcome note first, so
  # that only the search can bring the document's title back.
  tour_open_by_search "welcome" "Welcome to Tavry" "$screens/search-welcome.png" ||
    fail "the welcome note was not found"
  tour_open_by_search "quokkaberry" "Letter" "$screens/search-document.png" ||
    fail "searching for a word of the document did not find it"
  shot found -
  tour_stop_clean
}

# vault_properties: the vault menu's "Vault properties…", next to last.
vault_properties() {
  local at
  at=$(tour_mark)
  tour_keys_until "$TOUR_WIN" "ctrl+shift+o End Up Return" \
    _tour_logged_after "$at" "\[frontend\] perf panel vault properties shown" ||
    fail "the vault menu did not open the vault properties"
}

tour_move() {
  local moved=$work/elsewhere/Moved
  mkdir -p "$work/elsewhere"
  start "$vault"
  vault_properties
  shot properties -
  # Tab from the name: "Rename", "Plaintext files", then "Move vault…".
  tour_key "$TOUR_WIN" Tab Tab Tab Return
  into_dialog "Move vault" "$moved"
  tour_wait 30 test -d "$moved/.tavry" || fail "the vault's folder was not moved to $moved"
  [ ! -e "$vault" ] || fail "the old folder is still there"
  tour_wait_title "^Welcome to Tavry · " 60 >/dev/null || fail "the window did not follow the move"
  # The page loads again on the moved vault and takes its colours a moment later.
  shot moved -
  tour_stop_clean
  start "$moved"
  shot reopened
  vault_properties
  # Tab once more than for the move: "Export…".
  tour_key "$TOUR_WIN" Tab Tab Tab Tab Return
  into_dialog "Save a copy of my notes" "$work/export.zip"
  tour_wait 60 test -s "$work/export.zip" || fail "no archive was written"
  python3 - "$work/export.zip" <<'PY' || fail "the archive lacks the welcome note"
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
sys.exit(0 if any(n.endswith("Welcome to Tavry.md") for n in names) else 1)
PY
  shot exported -
  tour_stop_clean
}

tour_protect() {
  start "$vault"
  vault_properties
  # Tab from the name: "Rename", "Plaintext files", "Move vault…", "Export…", "Protection…".
  local at
  at=$(tour_mark)
  tour_key "$TOUR_WIN" Tab Tab Tab Tab Tab Return
  tour_perf_after "panel protection shown, none" "$at" >/dev/null
  shot protection -
  # "a" picks "A passphrase, asked at every start"; the two fields follow it.
  tour_key "$TOUR_WIN" a Tab
  tour_type "$TOUR_WIN" "correct horse"
  tour_key "$TOUR_WIN" Tab
  tour_type "$TOUR_WIN" "correct horse"
  at=$(tour_mark)
  # Past "Lock now" (disabled while nothing is protected) and "Close": "Apply".
  tour_key "$TOUR_WIN" Tab Tab Return
  tour_perf_after "panel protection passphrase refused" "$at"
  shot refused -
  grep -q '"protection": *"passphrase"' "$XDG_CONFIG_HOME/tavry/config.json" 2>/dev/null &&
    fail "the device was protected without a recovery phrase"
  ! grep -q "correct horse" "$log" || fail "the passphrase reached the log"
  tour_stop_clean
}

_reading_done() { tour_logged_after 0 "\[sync\] settled in" >/dev/null; }

tour_reading() {
  mkdir -p "$vault/Imported"
  local i
  for ((i = 1; i <= 10000; i++)); do
    printf '# Imported %d\n\nA note another program wrote.\n' "$i" >"$vault/Imported/n$i.md"
  done
  start "$vault"
  tour_perf_after "tree Reading [0-9,]* of 10,020 notes" 0 60 >/dev/null
  shot reading
  tour_wait 60 _reading_done || fail "the first opening never settled"
  tour_open_by_search "Imported 9999" "Imported 9999" "$work/search.png" ||
    fail "search did not find a note read in the first opening"
  shot read
  tour_stop_clean
}

"tour_$part"
echo "page files tour ($part): ok"
