#!/usr/bin/env bash
# The panels around a note as a user meets them, one panel per run, in the shipped program over a
# sample vault with plain files on, under a private X server and session bus with a home, settings
# folders and an application id of the run's own, driven by keys:
#   properties  a date property changed, stepped a day on with Up, and refused when it is no date;
#               then renamed, moved down and removed, and another added; the file's front matter
#               changes in that property's line only
#   history     a note of a thousand versions: its properties and its history each timed, an
#               earlier version restored (body and properties), taken back with Ctrl+Z and done
#               again with Ctrl+Shift+Z: the properties panel shows the restored count, which it
#               steps by one
#   trash       a note trashed and restored, then trashed again: "Empty trash" names what it frees
#               (the note's picture), the picture is deleted for good and the trash emptied: the
#               note's file is gone from the vault and from the trash folder
#   templates   a template inserted at the caret, a note made from one under a name and that note
#               saved as a template
#   tags        a typed tag followed to its page, written into, and the tags pane
#   tasks       a task ticked in the editor and in the tasks pane, and earlier days' open tasks
#               carried into today's note
#   pins        a pinned note opened from the tree's head, and the settings turning the window dark
#   settings    the vault's own colour, the notifications' titles, the usage reports, the language
#               and this person's name changed from the keys, the devices dialog reached from the
#               account; the window recoloured; then a note's own watch switched off and its
#               folder watched, as the settings show again when opened anew
#   related     a note's backlinks and the related notes under them, reached by keys: Alt+1 and Enter
#               open the note that links here, Tab reaches the unlinked mentions and the related
#               notes; then the keys typed into the note timed. This build names no model, so the
#               related notes stay empty and no indexing line shows: the page's module tests draw
#               those from their events. Last, a mention of a note's title in another note is
#               linked from the unlinked mentions with Enter
#   agents      `tavry agent connect` under a name with markup asks to pair; the panel shows its
#               code and the name as plain text, the person approves it as a writer, the agent
#               appends to a note, and its run is reverted from the panel: the note as it was
#   comments    a thread on a selected passage (Ctrl+Alt+M), a reply, a reaction and the thread
#               resolved, all from the keys in the comments tab (Alt+5); then a suggestion drafted
#               and proposed from the tab, and accepted whole: the note's file holds its line
#   catchup     a note opened once, then edited by another program while another note is open:
#               opened again it shows what changed since in the banner above the editor, and
#               Ctrl+Alt+S marks it seen, so that the next opening shows no banner; a line typed
#               in the note shows none either after a visit to another note
#   inbox       a notice raised for a note while another is shown: the bell counts it, the inbox
#               (Ctrl+Shift+B) lists it, its row opens the note and the bell counts none
#   check       stored notes damaged while the program was away and a link to a heading no note
#               has: "Check this vault" in the vault menu finds both, the repair,
#               confirmed once, mends the damage, and once the heading is written the check finds
#               nothing more
# Every step waits for a state: a file's text, the window's title, or a "[frontend] perf" line of
# the program's log. Each step leaves a screenshot in SCREENS/PANEL, checked for the page
# background of the vault's hue and for text.
#
# usage: page_panels_tour_test.sh PANEL TAVRY SAMPLE_VAULT FRAME_COLOURS NOTE_VERSIONS SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

panel=$1 tavry=$2 sample=$3 frame_colours=$4 versions=$5 screens=$6/$1
tour_own_run PageTour "$screens"
work=$TOUR_WORK log=$TOUR_LOG
vault=$work/vault
hue=150
tour_sample_vault "$sample" "$frame_colours" "$vault" 20 "$hue"
bg=$TOUR_BG

fail() { tour_fail "($panel) $*"; }

# shot NAME [BG]: the step's screenshot, checked for the background (the light one of the hue);
# BG "-" for a question over a dialog, whose backdrop dims the whole window.
shot() { tour_step "$1" "${2:-$bg}"; }

# recoloured BG: waits until the editor's area shows the background BG, as a colour changed in the
# settings is painted a moment after it is stored, once the dialog has closed.
_shows_bg() {
  import -window root "$work/probe.png" &&
    [ "$(tour_top_colour "$work/probe.png" "$(tour_editor_region)")" = "$1" ]
}
recoloured() {
  tour_geometry "$TOUR_WIN"
  tour_wait 30 _shows_bg "$1" || fail "the window did not take the background $1"
}

start() {
  tour_start "$log" "$tavry" "$vault"
  TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 60) || fail "the vault did not open"
}

stop() { tour_stop_clean; }
mark() { tour_mark; }
perf() { tour_perf_after "$@"; }

# holds FILE TEXT [LIMIT]: waits until the file holds the text.
holds() {
  tour_wait "${3:-30}" tour_file_holds "$1" "$2" || fail "$1 does not hold \"$2\": $(head -c 600 "$1" 2>&1)"
}

open_note() { tour_open_note "$tavry" "$vault" "$@"; }

# A note with front matter, written before the vault opens so that the engine takes it in.
plan_note() {
  cat >"$vault/Plan.md" <<'EOF'
---
due: 2024-03-05
status: draft
tags: [work, plan]
---

# Plan

Ship it by the due date.

- [x] Ask Ana
- [ ] Write the outline
EOF
}

tour_properties() {
  plan_note
  start
  local at
  at=$(mark)
  open_note Plan.md Plan
  perf "panel properties" "$at"
  shot opened
  local before=$work/before.md
  cp "$vault/Plan.md" "$before"
  # The first field is the first property's value: the date.
  tour_key "$TOUR_WIN" ctrl+shift+p ctrl+a
  tour_type "$TOUR_WIN" "2024-03-06"
  tour_key "$TOUR_WIN" Return
  holds "$vault/Plan.md" "due: 2024-03-06"
  # Only that line of the file changed: one line out, one line in.
  local changed
  changed=$(diff "$before" "$vault/Plan.md" | grep '^[<>]' || true)
  [ "$changed" = $'< due: 2024-03-05\n> due: 2024-03-06' ] ||
    fail "the file changed beyond the date's line: $changed"
  tour_key "$TOUR_WIN" Up Return
  holds "$vault/Plan.md" "due: 2024-03-07"
  shot stepped
  # A date field refuses a text that is no date and keeps it to be corrected: the status line says
  # why and the file keeps its date, until Escape puts the field back and a valid one is sent.
  tour_key "$TOUR_WIN" ctrl+a
  tour_type "$TOUR_WIN" "soon"
  tour_key "$TOUR_WIN" Return
  shot refused
  tour_key "$TOUR_WIN" Escape ctrl+shift+p Down Return
  holds "$vault/Plan.md" "due: 2024-03-06"
  tour_file_holds "$vault/Plan.md" "soon" && fail "the refused text reached the file"
  # Renamed from its name's field, the property keeps its line's place and value.
  cp "$vault/Plan.md" "$before"
  tour_key "$TOUR_WIN" shift+Tab shift+Tab ctrl+a
  tour_type "$TOUR_WIN" "deadline"
  tour_key "$TOUR_WIN" Return
  holds "$vault/Plan.md" "deadline: 2024-03-06"
  changed=$(diff "$before" "$vault/Plan.md" | grep '^[<>]' || true)
  [ "$changed" = $'< due: 2024-03-06\n> deadline: 2024-03-06' ] ||
    fail "the rename changed more than the property's line: $changed"
  # Alt+Down moves it below the next one; its remove button takes it away.
  tour_key "$TOUR_WIN" alt+Down
  tour_wait 30 _lines_in_order "$vault/Plan.md" "status: draft" "deadline: 2024-03-06" "tags:" ||
    fail "the property did not move down: $(head -8 "$vault/Plan.md")"
  shot moved
  cp "$vault/Plan.md" "$before"
  tour_key "$TOUR_WIN" Tab Tab Tab Return
  tour_wait 30 _lacks "$vault/Plan.md" "deadline:" || fail "the property was not removed"
  changed=$(diff "$before" "$vault/Plan.md" | grep '^[<>]' || true)
  [ "$changed" = '< deadline: 2024-03-06' ] || fail "the removal changed more than its line: $changed"
  # "Add a property", past the last row's field and its remove button: a name, then a value.
  cp "$vault/Plan.md" "$before"
  tour_key "$TOUR_WIN" Tab Tab Return
  tour_type "$TOUR_WIN" "owner"
  tour_key "$TOUR_WIN" Tab Tab
  tour_type "$TOUR_WIN" "Ana"
  tour_key "$TOUR_WIN" Return
  holds "$vault/Plan.md" "owner: Ana"
  changed=$(diff "$before" "$vault/Plan.md" | grep '^[<>]' || true)
  [ "$changed" = '> owner: Ana' ] || fail "adding changed more than one line: $changed"
  shot added
  stop
}

_lacks() { ! tour_file_holds "$1" "$2"; }

# _lines_in_order FILE TEXT...: each text is on a line of the file below the one before it.
_lines_in_order() {
  local file=$1 at=0 n
  shift
  for text in "$@"; do
    n=$(grep -nF -- "$text" "$file" | head -1 | cut -d: -f1)
    [ -n "$n" ] && [ "$n" -gt "$at" ] || return 1
    at=$n
  done
}

tour_history() {
  plan_note
  "$versions" "$vault" Plan.md 1000 >>"$work/versions.log" 2>&1 || fail "the versions were not made: $(tail -3 "$work/versions.log")"
  start
  local at listed count
  at=$(mark)
  open_note Plan.md Plan
  perf "open .*, Plan.md" "$at"
  perf "panel properties .*, Plan.md" "$at"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+h
  listed=$(perf "panel history" "$at")
  echo "$listed"
  count=$(echo "$listed" | sed -n 's/.*, \([0-9]*\) versions in .*/\1/p')
  [ "${count:-0}" -ge 1000 ] || fail "the history lists ${count:-no} versions"
  shot history
  # The newest version set the property; the one before it, the body's last edit. Two down is the
  # edit before that, and the properties as they were then.
  at=$(mark)
  tour_key "$TOUR_WIN" Down Down
  perf "panel version .* version $((count - 2)) of Plan.md" "$at"
  shot version
  tour_key "$TOUR_WIN" Tab Return
  holds "$vault/Plan.md" "Edited 999 times."
  holds "$vault/Plan.md" "edits: 990"
  shot restored
  tour_key "$TOUR_WIN" ctrl+z
  holds "$vault/Plan.md" "Edited 1000 times."
  holds "$vault/Plan.md" "edits: 1000"
  # Done again, the restore sets the properties panel too: its count, stepped up by one from the
  # panel, is the restored one's next.
  tour_key "$TOUR_WIN" ctrl+shift+z
  holds "$vault/Plan.md" "edits: 990"
  shot redone
  step_edits
  holds "$vault/Plan.md" "edits: 991"
  shot stepped
  stop
}

# step_edits: the Plan note's count stepped up by one from its field in the properties panel,
# the last row, past the date's, the status's and the tags' with their two items.
step_edits() {
  tour_key "$TOUR_WIN" ctrl+shift+p
  tour_key_times "$TOUR_WIN" Tab 14
  tour_key "$TOUR_WIN" Up Return
}

_gone() { [ ! -e "$1" ]; }
_trash_empty() { [ -z "$(ls -A "$vault/.tavry/trash" 2>/dev/null)" ]; }

# trash_open_note REL: the toolbar's Trash on the open note, reached with the keys from the search
# box past the sync mark, and its file moved out of the vault.
trash_open_note() {
  # From the search box past the bell to the note's trash button.
  tour_key "$TOUR_WIN" ctrl+k Tab Tab Tab Tab Tab Tab Tab Return
  tour_wait 30 _gone "$vault/$1" || fail "$1 was not moved to the trash"
}

tour_trash() {
  start
  # The sample's one note with a picture, which no other note shows: trashed, the note takes the
  # picture into the trash with it.
  local note="Work/Roadmap log.md" at
  open_note "$note" "Roadmap log"
  trash_open_note "$note"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+Delete
  perf "panel trash .* items" "$at"
  shot trash
  tour_key "$TOUR_WIN" Return
  holds "$vault/$note" "# Roadmap log"
  tour_key "$TOUR_WIN" Escape
  open_note "$note" "Roadmap log"
  trash_open_note "$note"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+Delete
  perf "panel trash .* 2 items" "$at"
  # "Empty trash" names what it frees: the picture, under a tenth of a megabyte.
  perf "panel reclaim .* attachments, Empty trash — frees 0.1 MB" "$at"
  shot reclaim
  # The picture deleted for good on its own, asked once, Cancel first.
  tour_key "$TOUR_WIN" Down Delete
  shot purge-asked -
  tour_key "$TOUR_WIN" Tab Return
  tour_wait 30 _gone "$vault/.tavry/trash/assets/sketch.png" || fail "the picture is still in the trash"
  # "Empty trash" asks once, Cancel first.
  tour_key "$TOUR_WIN" Tab Return
  shot asked -
  tour_key "$TOUR_WIN" Tab Return
  tour_wait 30 _trash_empty || fail "the trash folder still holds $(ls -A "$vault/.tavry/trash")"
  _gone "$vault/$note" || fail "the emptied note's file came back"
  shot emptied
  stop
}

tour_templates() {
  start
  local welcome="$vault/Welcome to Tavry.md" at
  at=$(mark)
  tour_key "$TOUR_WIN" Escape ctrl+End ctrl+t
  perf "panel templates" "$at"
  shot insert
  tour_key "$TOUR_WIN" Return
  holds "$welcome" "## Who was there"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+t
  perf "panel templates" "$at"
  tour_key "$TOUR_WIN" Tab
  tour_type "$TOUR_WIN" "Weekly sync"
  tour_key "$TOUR_WIN" Return
  tour_wait_title "^Weekly sync · " 30 >/dev/null || fail "no note was made from the template"
  holds "$vault/Weekly sync.md" "## What happens next"
  shot made
  # The note made is kept as a template of its own, from the same dialog's buttons.
  tour_key "$TOUR_WIN" ctrl+t Tab Tab Return
  holds "$vault/Templates/Weekly sync.md" "## What happens next"
  shot saved-as
  stop
}

tour_tags() {
  start
  local welcome="$vault/Welcome to Tavry.md" at
  tour_key "$TOUR_WIN" Escape ctrl+End Return
  tour_type "$TOUR_WIN" "Filed under #tourtag"
  holds "$welcome" "Filed under #tourtag"
  tour_key "$TOUR_WIN" Left ctrl+Return
  tour_wait_title "^tourtag · " 30 >/dev/null || fail "the tag did not open its page"
  tour_key "$TOUR_WIN" ctrl+End Return
  tour_type "$TOUR_WIN" "What the tag gathers."
  holds "$vault/tourtag.md" "What the tag gathers."
  shot tag-page
  at=$(mark)
  tour_key "$TOUR_WIN" alt+2
  perf "panel tags" "$at"
  shot tags
  stop
}

_checked() { grep -rho --include='*.md' -- '- \[x\]' "$vault" | wc -l; }
_more_checked() { [ "$(_checked)" -gt "$1" ]; }
# The open tasks of the daily notes before today.
_open_earlier() {
  local f
  for f in "$vault/Daily Notes"/*.md; do
    [ "$f" = "$vault/Daily Notes/$today.md" ] || grep -- '^- \[ \] .' "$f" || true
  done | wc -l
}
_none_earlier() { [ "$(_open_earlier)" = 0 ]; }

tour_tasks() {
  plan_note
  start
  local at before
  open_note Plan.md Plan
  # The last line of the text is empty: the task is the one above it.
  tour_key "$TOUR_WIN" ctrl+End Up ctrl+l
  holds "$vault/Plan.md" "- [x] Write the outline"
  before=$(_checked)
  at=$(mark)
  tour_key "$TOUR_WIN" alt+3
  perf "panel tasks" "$at"
  tour_key "$TOUR_WIN" space
  tour_wait 30 _more_checked "$before" || fail "Space in the tasks pane ticked no task"
  shot tasks
  # Today's note offers the open tasks of earlier days; carried, they leave the days they came
  # from.
  today=$(date +%F)
  local open
  open=$(_open_earlier)
  [ "$open" -gt 0 ] || fail "the sample's daily notes hold no open task"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+d
  tour_wait_title "^$today · " 30 >/dev/null || fail "Ctrl-D did not open today's note"
  perf "panel carry .* $open tasks" "$at"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+c
  tour_wait 30 _none_earlier || fail "$(_open_earlier) open tasks stayed in earlier days"
  [ "$(grep -c -- '^- \[ \] .' "$vault/Daily Notes/$today.md")" = "$open" ] ||
    fail "today's note does not hold the $open carried tasks: $(cat "$vault/Daily Notes/$today.md")"
  # The tasks pane, still shown, lists them under today's note once the vault has taken them in.
  perf "panel tasks" "$at"
  shot carried
  stop
}

tour_pins() {
  start
  tour_key "$TOUR_WIN" ctrl+alt+p
  open_note "Linking notes.md" "Linking notes"
  tour_key "$TOUR_WIN" ctrl+e Return
  tour_wait_title "^Welcome to Tavry · " 30 >/dev/null || fail "the pinned note did not open"
  shot pinned
  local at
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+comma
  perf "panel settings" "$at"
  tour_key "$TOUR_WIN" d
  holds "$XDG_CONFIG_HOME/tavry/config.json" '"themeMode": "dark"'
  tour_key "$TOUR_WIN" Escape
  local dark
  dark=$("$frame_colours" dark "$hue")
  recoloured "$dark"
  shot dark "$dark"
  stop
}

# The vault's own colour, stepped to the end of its range, and the language of the program's
# messages, both from the keys; the window takes the new colour at once.
tour_settings() {
  start
  local at config="$XDG_CONFIG_HOME/tavry/config.json"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+comma
  perf "panel settings" "$at"
  # No account is signed in, and none is asked of the hub.
  perf "account signed out" "$at" >/dev/null
  shot settings -
  # From the colour scheme: the colour, this vault's own colour (on, from the run's settings),
  # then its hue.
  tour_key "$TOUR_WIN" Tab Tab Tab End
  holds "$config" '": 359'
  # Then the daily and templates folders, whether others' cursors are shown, this vault's
  # notification level, the watch of the note shown (its folder's is not offered: the note is at
  # the vault's top) and "Leave note titles out of notifications".
  tour_key "$TOUR_WIN" Tab Tab Tab Tab Tab Tab space
  holds "$config" '"notifyHideTitles": true'
  # Past "Notify while this window is in front", the attachments (keep all, metered; how long is
  # not asked of a vault with plain files) and the unlinked mentions: the usage reports, then the
  # language.
  tour_key "$TOUR_WIN" Tab Tab Tab Tab Tab space
  holds "$config" '"usageReports": true'
  tour_key "$TOUR_WIN" Tab d
  holds "$config" '"language": "de"'
  # The account: this person's name, stored once the field is left for "Your devices and recovery
  # phrase…", which closes the settings for the devices dialog.
  tour_key "$TOUR_WIN" Tab ctrl+a
  tour_type "$TOUR_WIN" "Ana Tour"
  shot account -
  tour_key "$TOUR_WIN" Tab
  holds "$config" '"personName": "Ana Tour"'
  at=$(mark)
  tour_key "$TOUR_WIN" Return
  perf "panel devices" "$at"
  shot account-devices -
  tour_key "$TOUR_WIN" Escape
  local red
  red=$("$frame_colours" light 359)
  recoloured "$red"
  shot recoloured "$red"
  settings_watches
  stop
}

# The watches, from the settings of a note in a folder: the note's own watch switched off, then
# its folder watched; the note stays unwatched (its own choice outweighs its folder's), and the
# settings opened again show both as the person set keeps them.
settings_watches() {
  local note="Work/Roadmap log.md" at
  open_note "$note" "Roadmap log"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+comma
  perf "watch note on created, folder off, $note" "$at"
  # From the colour scheme past the colours, the folders, the cursors and the level.
  at=$(mark)
  tour_key "$TOUR_WIN" Tab Tab Tab Tab Tab Tab Tab Tab space
  perf "watch note off, folder off, $note" "$at"
  at=$(mark)
  tour_key "$TOUR_WIN" Tab space
  perf "watch note off, folder on folder, $note" "$at"
  shot watches -
  tour_key "$TOUR_WIN" Escape
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+comma
  perf "watch note off, folder on folder, $note" "$at"
  tour_key "$TOUR_WIN" Escape
}

tour_related() {
  plan_note
  printf '# Garden\n\nThe beds follow the [[Plan]].\n' >"$vault/Garden.md"
  printf '# Quince Orchard\n\nRows of trees.\n' >"$vault/Quince Orchard.md"
  printf '# Fruit log\n\nWe walked to the Quince Orchard in May.\n' >"$vault/Fruit log.md"
  start
  local at _
  at=$(mark)
  open_note Plan.md Plan
  perf "panel related .* 0 notes, Plan.md" "$at"
  shot related
  # The backlinks take the keys: the first one is Garden, which links here. The list may still be
  # on its way when the keys arrive, so they are pressed again until Garden opens.
  _garden_open() { [ -n "$(tour_window_titled "^Garden · ")" ]; }
  for _ in 1 2 3 4 5; do
    tour_key "$TOUR_WIN" alt+1 Return
    tour_wait 6 _garden_open && break
  done
  tour_wait_title "^Garden · " 1 >/dev/null || fail "Enter in the backlinks did not open Garden"
  at=$(mark)
  open_note Plan.md Plan
  perf "panel related .*, Plan.md" "$at"
  # From the backlinks, Tab reaches the unlinked mentions, then the related notes.
  tour_key "$TOUR_WIN" alt+1 Tab Tab
  shot related-focused
  # Typing into the note: each key's answer is timed by the page and printed, not held to a bound.
  tour_key "$TOUR_WIN" Escape ctrl+End Return
  tour_type "$TOUR_WIN" "Typed while the panes beside the note stay as they are, one key at a time." 20
  holds "$vault/Plan.md" "one key at a time."
  _keys_reported() { grep -q 'perf key p95' "$TOUR_LOG"; }
  tour_wait 30 _keys_reported || fail "the page reported no key timings"
  echo "keys: $(grep -o 'perf key p95 .*' "$TOUR_LOG" | tail -1)"
  shot typed
  unlinked_mention
  stop
}

# A note that names another by its title without linking it: the named note lists the mention
# under its backlinks, Enter there turns it into a link, and the list is empty once it is one.
unlinked_mention() {
  local at
  at=$(mark)
  open_note "Quince Orchard.md" "Quince Orchard"
  perf "panel unlinked .* 1 mentions, Quince Orchard.md" "$at"
  shot unlinked
  at=$(mark)
  tour_key "$TOUR_WIN" alt+1 Tab Return
  perf "unlinked linked a mention in Fruit log.md, Quince Orchard.md" "$at"
  holds "$vault/Fruit log.md" "walked to the [[Quince Orchard"
  perf "panel unlinked .* 0 mentions, Quince Orchard.md" "$at"
  shot unlinked-linked
}

# comments_tab: shows the comments tab (the focus on `comment-add`) and waits until it has read the
# note's threads, so that the keys after it reach the list drawn.
comments_tab() {
  local at
  at=$(mark)
  tour_key "$TOUR_WIN" alt+5
  perf "panel comments " "$at" >/dev/null
}

# comments_press N PERF SHOT: in the comments tab, Return on the Nth stop after `comment-add`;
# waits until the threads read again report PERF and saves the screenshot SHOT.
comments_press() {
  comments_tab
  local at i keys=()
  at=$(mark)
  for ((i = 0; i < $1; i++)); do keys+=(Tab); done
  tour_key "$TOUR_WIN" "${keys[@]}" Return
  perf "panel comments .*$2" "$at"
  shot "$3"
}

tour_comments() {
  plan_note
  start
  open_note Plan.md Plan
  # "Ship" selected in the editor: its line is the first under the heading.
  local at
  tour_key "$TOUR_WIN" ctrl+Home Down Down shift+ctrl+Right
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+alt+m
  tour_type "$TOUR_WIN" "Is the date firm?"
  tour_key "$TOUR_WIN" ctrl+Return
  perf "panel comments .* 1 threads, 1 comments" "$at"
  shot commented
  # From `comment-add`: `comment-note`, `suggest`, the comment's five reactions, and, as it is
  # this person's, Edit and Delete; then Reply.
  comments_tab
  at=$(mark)
  tour_key "$TOUR_WIN" Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Return
  tour_type "$TOUR_WIN" "Yes, the fifth."
  tour_key "$TOUR_WIN" ctrl+Return
  perf "panel comments .* 2 comments" "$at"
  shot replied
  comments_press 3 "1 reactions" reacted
  # Past both comments (seven stops each) and Reply: Resolve.
  comments_press 18 "1 resolved" resolved
  # A suggestion drafted from the note's text: a line added at its end, proposed.
  comments_tab
  at=$(mark)
  tour_key "$TOUR_WIN" Tab Tab Return
  perf "panel suggest draft new" "$at" >/dev/null
  tour_key "$TOUR_WIN" ctrl+End
  tour_type "$TOUR_WIN" "A suggested line."
  shot drafted
  at=$(mark)
  tour_key "$TOUR_WIN" Tab Tab Tab Return
  perf "panel comments .* 1 open suggestions" "$at"
  shot suggested
  tour_file_holds "$vault/Plan.md" "A suggested line." && fail "a suggestion changed the note"
  # The suggestion's thread follows the first: its hunk's box, "Accept chosen", "Accept all".
  comments_press 21 "0 open suggestions" accepted
  holds "$vault/Plan.md" "A suggested line."
  stop
}

tour_inbox() {
  plan_note
  cat >"$work/notices.json" <<'EOF'
[{"kind": "mention", "key": "mention:plan", "path": "Plan.md", "title": "Plan",
  "by": ["Ana (3f2a 9c01)"], "at": 1767225600000}]
EOF
  export TAVRY_TEST_NOTICES=$work/notices.json
  start
  perf "inbox count 1" 0 >/dev/null
  shot bell
  local at
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+b
  perf "panel inbox .*, 1 notices" "$at"
  shot inbox -
  # From Close: the two tabs, then the notice's row.
  at=$(mark)
  tour_key "$TOUR_WIN" Tab Tab Tab Return
  tour_wait_title "^Plan · " 30 >/dev/null || fail "the notice did not open its note (titles: $(tour_titles))"
  perf "inbox count 0" "$at" >/dev/null
  shot opened
  stop
}

_sock_up() { [ -S "$XDG_RUNTIME_DIR/tavry/agents.sock" ]; }
_exited() { ! kill -0 "$1" 2>/dev/null; }

tour_agents() {
  # A socket's path has room for 107 bytes: a runtime folder of the tour's own, short.
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/tvy-tour.XXXXXX)
  export XDG_RUNTIME_DIR
  TOUR_MORE_DIRS="${TOUR_MORE_DIRS:-} $XDG_RUNTIME_DIR"
  start
  local at line code folders agent welcome="$vault/Welcome to Tavry.md"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+a
  perf "panel agents .* 0 agents" "$at"
  shot panel -
  # "Connect an agent…", after Close.
  at=$(mark)
  tour_key "$TOUR_WIN" Tab Return
  tour_wait 30 _sock_up || fail "the agent socket did not open for the pairing"
  "$tavry" agent connect --name '<b>Claude</b>' >"$work/connect.out" 2>&1 &
  agent=$!
  line=$(perf "panel agents pending [0-9]*, [0-9]* folders" "$at")
  code=$(grep -o 'must be: [0-9]\{4\}' "$work/connect.out" | grep -o '[0-9]\{4\}$') ||
    fail "the agent printed no code: $(cat "$work/connect.out")"
  [[ "$line" == *"pending $code,"* ]] || fail "the panel shows another code than $code: $line"
  folders=$(echo "$line" | sed 's/.* \([0-9]*\) folders.*/\1/')
  shot pending -
  # The whole vault as a writer, approved with Enter. A busy machine can lose the three keys
  # whole, when the window had not taken the focus yet: pressed again while the agent still waits.
  local try
  for try in 1 2 3; do
    tour_key "$TOUR_WIN" Tab w Return
    tour_wait 40 _exited "$agent" && break
    [ "$try" != 3 ] || fail "the agent was not answered: $(cat "$work/connect.out")"
    echo "try $try: the approval's keys did not reach the window"
  done
  wait "$agent" || fail "agent connect failed: $(cat "$work/connect.out")"
  ls "$XDG_CONFIG_HOME/tavry/agents/"*.token >/dev/null || fail "no token file was saved"
  "$tavry" append "Welcome to Tavry" "A line the agent wrote." >>"$work/connect.out" 2>&1 ||
    fail "the agent could not append: $(cat "$work/connect.out")"
  holds "$welcome" "A line the agent wrote."
  tour_key "$TOUR_WIN" Escape
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+a
  perf "panel agents shown 1 agents, 1 runs" "$at"
  shot runs -
  # Past Close, "Connect an agent…", a role per folder, Remove, Pause and Save: "Revert run",
  # asked once with Cancel first.
  local tabs=() i
  for ((i = 0; i < folders + 5; i++)); do tabs+=(Tab); done
  at=$(mark)
  tour_key "$TOUR_WIN" "${tabs[@]}" Return
  shot revert-asked -
  tour_key "$TOUR_WIN" Tab Return
  perf "panel agents reverted reverted" "$at"
  tour_wait 30 _lacks "$welcome" "A line the agent wrote." || fail "the agent's line is still there"
  shot reverted -
  stop
  rm -rf "$XDG_RUNTIME_DIR"
}

# _pack_of REL: the stored pack of the note REL's document, once the engine has stamped the file
# with its id.
_pack_of() {
  local id
  id=$(sed -n 's/^id: \([0-9a-f]\{32\}\)$/\1/p' "$vault/$1" | head -1)
  echo "$vault/.tavry/sync/docs/$id/pack"
}
_has_pack() { tour_has_id "$vault/$1" && [ -s "$(_pack_of "$1")" ]; }

# _flip_byte FILE: one byte near the end of the file, inside its last record, flipped.
_flip_byte() {
  python3 - "$1" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(-3, 2)
    b = f.read(1)[0]
    f.seek(-3, 2)
    f.write(bytes([b ^ 0x5A]))
PY
}

# check PERF: "Check this vault" from the vault menu, reached with "c" twice past "Create vault…";
# prints the page's "perf panel check" line. The check reads every note's stored history, which on
# a loaded machine takes far longer than a panel's answer, so the keys are sent again only until
# the check's dialog is up: its backdrop dims the editor's background.
_dialog_up() { ! _shows_bg "$bg"; }
check_from_menu() {
  local at
  at=$(mark)
  tour_geometry "$TOUR_WIN"
  tour_keys_until "$TOUR_WIN" "ctrl+shift+o c c Return" _dialog_up ||
    fail "the vault menu did not open \"Check this vault\""
  perf "panel check" "$at" 120
}

# A vault whose stored notes were damaged while the program was away, and one of whose notes links
# to a heading the welcome note does not have: "Check this vault" from the vault menu finds both,
# the repair asks once and mends the damage, the link stays listed as nothing a repair
# can mend, and once the heading is typed into the welcome note the check finds nothing more. The
# vault checked again offline has nothing left to repair.
tour_check() {
  local note="Linking notes.md" other="Work/Roadmap log.md" welcome="$vault/Welcome to Tavry.md"
  local at line
  [ -f "$welcome" ] || fail "the sample vault has no welcome note"
  printf '# Reading list\n\nStart with [[Welcome to Tavry#Further reading]].\n' >"$vault/Reading list.md"
  start
  tour_wait 30 _has_pack "$note" || fail "$note was never stored"
  tour_wait 30 _has_pack "$other" || fail "$other was never stored"
  tour_wait 30 _has_pack "Reading list.md" || fail "Reading list.md was never stored"
  stop
  cp "$vault/$note" "$work/note-before.md"
  # The one record of the note's pack fails its checksum (the store sets it aside as it opens,
  # and the file keeps the note's text), and another note's stored projection is gone.
  _flip_byte "$(_pack_of "$note")"
  local proj
  proj=$vault/.tavry/sync/proj/$(basename "$(dirname "$(_pack_of "$other")")").chunk
  [ -f "$proj" ] || fail "$other has no stored projection"
  rm "$proj"
  start
  line=$(check_from_menu)
  echo "$line"
  [[ "$line" =~ ,\ [1-9][0-9]*\ repairable, ]] || fail "the check found nothing to repair: $line"
  [[ "$line" == *"dangling-heading-link"* ]] || fail "the check missed the link to no heading: $line"
  shot checked -
  # Tab reaches "Repair", which asks once with Cancel first: Cancel leaves the vault as it is and
  # the focus back on "Repair".
  tour_key "$TOUR_WIN" Tab Return
  shot asked -
  tour_key "$TOUR_WIN" Return
  [ ! -f "$proj" ] || fail "Cancel repaired the vault"
  at=$(mark)
  tour_key "$TOUR_WIN" Return
  shot asked-again -
  tour_key "$TOUR_WIN" Tab Return
  line=$(perf "panel repair" "$at")
  echo "$line"
  [[ "$line" == *" 0 failed, 1 remaining, 0 repairable, kinds dangling-heading-link" ]] ||
    fail "the repair left other work than the link: $line"
  shot repaired -
  # Closed, the editor on the welcome note has the focus again: the heading the link names is
  # typed at its end, and the check from the menu finds nothing more.
  tour_key "$TOUR_WIN" Escape
  shot closed
  tour_key "$TOUR_WIN" ctrl+End Return Return
  tour_type "$TOUR_WIN" "## Further reading"
  holds "$welcome" "## Further reading"
  line=$(check_from_menu)
  echo "$line"
  [[ "$line" == *", 0 findings, 0 repairable, kinds none" ]] || fail "the check still finds: $line"
  shot checked-again -
  tour_key "$TOUR_WIN" Escape
  stop
  # The damaged note keeps its text, and the projection is written again.
  cmp -s "$vault/$note" "$work/note-before.md" || fail "$note changed: $(head -c 400 "$vault/$note")"
  [ -f "$proj" ] || fail "the repair wrote no projection of $other"
  # Checked again with the program gone, the vault has nothing a repair could act on.
  "$tavry" doctor --json "$vault" >"$work/doctor.json" 2>&1 || true
  python3 - "$work/doctor.json" <<'PY' || fail "the vault still needs repair: $(head -c 800 "$work/doctor.json")"
import json, sys
r = json.load(open(sys.argv[1]))
sys.exit(0 if r["checked"] and not any(f["repairable"] for f in r["findings"] or []) else 1)
PY
}

# What changed since the person last looked: the first opening of a note marks it seen; an edit
# made meanwhile by another program is shown above the editor at the next opening, and marking it
# seen hides it for good.
tour_catchup() {
  plan_note
  start
  local at line
  at=$(mark)
  open_note Plan.md Plan
  perf "panel catchup 0 changes, unseen" "$at" >/dev/null
  open_note "Welcome to Tavry.md" "Welcome to Tavry"
  printf '\nKickoff moved to Thursday.\n' >>"$vault/Plan.md"
  at=$(mark)
  open_note Plan.md Plan
  line=$(perf "panel catchup 1 changes" "$at")
  echo "$line"
  shot banner
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+alt+s
  perf "panel catchup seen" "$at" >/dev/null
  shot seen
  open_note "Welcome to Tavry.md" "Welcome to Tavry"
  at=$(mark)
  open_note Plan.md Plan
  perf "panel catchup 0 changes" "$at" >/dev/null
  shot again
  # A line typed here is no news: after a visit elsewhere the note opens without a banner.
  tour_key "$TOUR_WIN" Escape ctrl+End Return
  tour_type "$TOUR_WIN" "Bring the agenda."
  holds "$vault/Plan.md" "Bring the agenda."
  open_note "Welcome to Tavry.md" "Welcome to Tavry"
  at=$(mark)
  open_note Plan.md Plan
  perf "panel catchup 0 changes" "$at" >/dev/null
  shot typed
  stop
}

case "$panel" in
  properties | history | trash | templates | tags | tasks | pins | settings | related | agents | \
    comments | check | catchup | inbox) "tour_$panel" ;;
  *) fail "no tour of a panel named $panel" ;;
esac
echo "ok: the $panel tour"
