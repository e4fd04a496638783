#!/usr/bin/env bash
# The shipped program as a user meets it, end to end: a sample vault of 200 notes with plain files
# on, a window under a private X server and session bus, a home, settings folders and an
# application id of the test's own. Typing reaches the note's file, an edit made in a shell to the
# open note is merged with what is typed, Ctrl-click follows a link, the backlinks and search lead
# to the welcome notes, after SIGTERM a restart reopens the last note, another than the one the
# vault opened at, the welcome note's keys work (Ctrl-B, Ctrl-D, Ctrl-N, "@" for a link), and a
# note link handed to a second start opens its note, and after a crash the next start asks before
# any report is sent. Every step leaves a screenshot in SCREENS, checked for the page background
# of the vault's hue and for text.
#
# usage: window_tour_test.sh TAVRY SAMPLE_VAULT FRAME_COLOURS SCREENS
# TOUR_TYPED_LIMIT: seconds a typed line may take to reach the file (no bound).
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

tavry=$1 sample=$2 frame_colours=$3 screens=$4
tour_own_run WindowTour "$screens"
work=$TOUR_WORK
vault=$work/vault
tour_sample_vault "$sample" "$frame_colours" "$vault" 200 30
bg=$TOUR_BG
welcome=$vault/"Welcome to Tavry.md"

fail() { tour_fail "$@"; }

# shot NAME: the step's screenshot, checked; SHOT is its path.
shot() { tour_step "$1" "$bg"; }

stop() {
  tour_stop
  [ "$TOUR_CODE" = 0 ] || fail "the program ended with $TOUR_CODE after SIGTERM"
}

# The vault opens at its last open note, the welcome note of the first run.
tour_start "$TOUR_LOG" "$tavry" "$vault"
TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 60) || fail "the welcome note did not open at start"
shot welcome
before=$SHOT

# The caret stands at the start of the note: the typed line comes first, with its link first.
# Escape gives the editor the focus, wherever it is.
typed="[[Linking notes]] is next."
tour_key "$TOUR_WIN" Escape
tour_type "$TOUR_WIN" "$typed"
tour_key "$TOUR_WIN" Return
# The line must reach the file; how long it took is printed. With TOUR_TYPED_LIMIT (seconds) it
# must also do so within that limit: a loaded machine can hold up a single try, so a second and a
# third line get their chance, and a build that is too slow misses all three.
limit=${TOUR_TYPED_LIMIT:-}
line=$typed
for try in 1 2 3; do
  typed_at=$(tour_now)
  tour_wait 30 tour_file_holds "$welcome" "$line" ||
    fail "the typed line \"$line\" did not reach the note's file: $(head -c 400 "$welcome")"
  ms=$(tour_ms_since "$typed_at")
  echo "try $try: the typed line was in the file $ms ms after the last key"
  [ -n "$limit" ] && [ "$ms" -gt $((limit * 1000)) ] || break
  [ "$try" != 3 ] || fail "the typed lines took longer than $limit s to reach the note's file"
  line="Typed again, try $((try + 1))."
  tour_type "$TOUR_WIN" "$line"
  tour_key "$TOUR_WIN" Return
done
shot typed
after=$SHOT

# Typing goes on while a shell rewrites the file, as another editor saving it would.
more="While the shell wrote, the tour kept typing."
shell_line="A line added from a shell."
{
  tour_type "$TOUR_WIN" "$more"
  tour_key "$TOUR_WIN" Return
} &
typing=$!
{
  cat "$welcome"
  printf '\n%s\n' "$shell_line"
} >"$work/edited.md"
mv "$work/edited.md" "$welcome"
wait "$typing"
merged() {
  tour_file_holds "$welcome" "$typed" && tour_file_holds "$welcome" "$more" &&
    tour_file_holds "$welcome" "$shell_line"
}
tour_wait 30 merged || fail "the shell's edit and the typing were not merged: $(cat "$welcome")"
[ "$(grep -cF -- "$shell_line" "$welcome")" = 1 ] || fail "the shell's line is doubled"
shot merged

tour_ctrl_click_new_line "$before" "$after" || fail "the typed line did not show"
tour_wait_title "^Linking notes · " 30 >/dev/null || fail "Ctrl-click did not follow the link"
shot link

tour_click_first_backlink "$SHOT" || fail "no backlinks"
tour_wait_title "^Welcome to Tavry · " 30 >/dev/null ||
  fail "the first backlink did not lead to the welcome note"
shot backlink

# Search finds the second welcome note by a word only it holds.
tour_next_shot search
tour_open_by_search "backlinks" "Linking notes" "$SHOT" ||
  fail "search did not find the second welcome note"
tour_check_shot "$SHOT" "$bg" || fail "step $TOUR_STEP (search)"
echo "ok $TOUR_STEP search: $SHOT"
shot opened

stop
merged || fail "the merged note changed at shut-down: $(cat "$welcome")"
tour_start "$TOUR_LOG" "$tavry" "$vault"
TOUR_WIN=$(tour_wait_title "^Linking notes · " 60) || fail "the restart did not reopen the last note"
shot restart

# The keys the welcome note promises: Ctrl-B around what is typed next, Ctrl-D for today's note,
# stored once written in, and Ctrl-N for a new note.
tour_key "$TOUR_WIN" Escape ctrl+b
tour_type "$TOUR_WIN" "strong"
tour_wait 30 tour_file_holds "$vault/Linking notes.md" "**strong**" ||
  fail "Ctrl-B did not make bold: $(head -c 400 "$vault/Linking notes.md")"
today=$(date +%F)
tour_key "$TOUR_WIN" ctrl+d
tour_wait_title "^$today · " 30 >/dev/null || fail "Ctrl-D did not open today's note"
tour_type "$TOUR_WIN" "A line for today."
tour_wait 30 tour_file_holds "$vault/Daily Notes/$today.md" "A line for today." ||
  fail "today's note was not stored once written in"
shot daily
tour_key "$TOUR_WIN" ctrl+n
tour_type "$TOUR_WIN" "Made by a key"
tour_key "$TOUR_WIN" Return
tour_wait_title "^Made by a key · " 30 >/dev/null || fail "Ctrl-N did not make a note"
shot new-note

# "@" lists the notes a link may name; Return takes the first.
tour_type "$TOUR_WIN" "See @Linki"
shot link-picker
tour_key "$TOUR_WIN" Return
made="$vault/Daily Notes/Made by a key.md"
tour_wait 30 tour_file_holds "$made" "See [[Linking notes]]" ||
  fail "the picked note's link is not in the file: $(cat "$made")"

# A note link given to a second start reaches this window and opens its note.
vault_id=$(python3 -c 'import json, sys; print(bytes(json.load(open(sys.argv[1]))["vaultId"]).hex())' \
  "$vault/.tavry/keyring.json")
note_id=$(sed -n 's/^id: \([0-9a-f]\{32\}\)$/\1/p' "$welcome" | head -1)
[ -n "$note_id" ] || fail "the welcome note's file names no id"
"$tavry" "tavry://note/$vault_id/$note_id" >>"$TOUR_LOG" 2>&1 || fail "the second start failed"
tour_wait_title "^Welcome to Tavry · " 30 >/dev/null || fail "the note link did not open its note"
shot note-link
stop

# A crash is kept for the next start, which shows what a report would carry and, once the person
# says no (the button the dialog starts on), forgets it without sending anything.
problems=$XDG_CONFIG_HOME/tavry/problems.json
crashed() { tour_file_holds "$problems" '"kind": "crash"'; }
forgot() { ! crashed; }
tour_start "$TOUR_LOG" "$tavry" "$vault"
TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 60) || fail "the program did not start again"
kill -SEGV "$TOUR_PID"
wait "$TOUR_PID" && fail "the program ended well after SIGSEGV"
[ -s "$XDG_CONFIG_HOME/tavry/crash.log" ] || fail "the crash left no crash.log"
tour_start "$TOUR_LOG" "$tavry" "$vault"
TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 60) || fail "the program did not start after the crash"
tour_wait 30 crashed || fail "the next start did not take the crash in"
shot report-question
# The page puts the question once it has asked the service for it; a Return pressed before that
# reached the note instead, so it is pressed again until the crash is forgotten.
for _ in $(seq 15); do
  tour_key "$TOUR_WIN" Return
  tour_wait 2 forgot && break
done
forgot || fail "saying no did not forget the crash: $(head -c 300 "$problems")"
stop
echo "ok: the window tour"
