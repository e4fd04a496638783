#!/usr/bin/env bash
# The assistant as a user meets it, in the shipped program over a sample vault, under a private X
# server and session bus with a home, settings folders and an application id of the run's own,
# driven by keys, against a chat-completions endpoint on the loopback (fake_chat_endpoint.py):
#   1. a question in the "Ask" tab (Alt+6) before any endpoint is set up says so and offers the
#      settings; there the endpoint is added with a key, which reaches the endpoint and stays out
#      of "assist.json"
#   2. the question again, from the search box: its first sentence shows while the endpoint still holds the second one
#      back, then the second follows, each citing the note the passage is in; the markup the
#      answer quotes from the note shows as its text (look at the screenshot)
#   3. the citation, reached by Tab, opens the cited note
#   4. a run-on line in a note, tidied (Ctrl+Shift+Y) and accepted: the note's file holds the
#      tidied line
# Every step waits for a state: a file's text, the window's title, or a "[frontend] perf" line of
# the program's log. Each step leaves a screenshot in SCREENS, checked for the page background of
# the vault's hue and for text.
#
# usage: page_ask_tour_test.sh TAVRY SAMPLE_VAULT FRAME_COLOURS SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool, ImageMagick or python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"

tour_skip_without_tools
command -v python3 >/dev/null || { echo "SKIPPED: the tour needs python3"; exit 77; }
tour_under_display "$0" "$@"

tavry=$1 screens=$4
tour_own_run AskTour "$screens"
work=$TOUR_WORK vault=$TOUR_WORK/vault
# A sample vault of 20 notes, its windows in the hue 200.
tour_sample_vault "$2" "$3" "$vault" 20 200

fail() { tour_fail "(ask) $*"; }
# shot NAME [BG]: the step's screenshot, checked for the vault's background; "-" under a dialog.
shot() { tour_step "$1" "${2:-$TOUR_BG}"; }
holds() {
  tour_wait 30 tour_file_holds "$1" "$2" || fail "$1 does not hold \"$2\": $(head -c 600 "$1" 2>&1)"
}

cat >"$vault/Harbour.md" <<'EOF'
# Harbour

The ferry to the island leaves the harbour at seven every morning <b>sharp</b>. It comes back from
the island at noon, unless the wind is too strong.
EOF
printf '# Dictated\n\nthe ferry leaves at seven call the harbour master about the mooring\n' \
  >"$vault/Dictated.md"

# The endpoint, its log of requests and the gate that lets its second sentence go.
chat=$work/chat gate=$work/chat/second
mkdir -p "$chat"
python3 "$here/fake_chat_endpoint.py" "$chat/port" "$chat/requests.jsonl" --cite ferry \
  --gate "$gate" >"$chat/out.log" 2>&1 &
chat_pid=$!
trap 'code=$?; kill "$chat_pid" 2>/dev/null; (exit $code); _tour_finish' EXIT
tour_wait 30 test -s "$chat/port" || fail "the chat endpoint did not start: $(cat "$chat/out.log")"
port=$(cat "$chat/port")

tour_start "$TOUR_LOG" "$tavry" "$vault"
TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 60) || fail "the vault did not open"
shot opened

question="When does the ferry leave the harbour?"
at=$(tour_mark)
tour_key "$TOUR_WIN" alt+6
tour_type "$TOUR_WIN" "$question"
tour_key "$TOUR_WIN" Return
# With nothing set up the tab says so and offers the settings, the focus on that button.
line=$(tour_perf_after "ask gated" "$at")
[[ "$line" == *"No assistant is set up" ]] || fail "the question was not gated for want of an endpoint: $line"
shot not-set-up
# Enter on "Set up the assistant…" opens the settings with the focus in the endpoint's name.
at=$(tour_mark)
tour_key "$TOUR_WIN" Return
tour_perf_after "panel settings" "$at" >/dev/null
tour_type "$TOUR_WIN" "Tour model"
tour_key "$TOUR_WIN" Tab Tab
tour_type "$TOUR_WIN" "http://127.0.0.1:$port/v1"
tour_key "$TOUR_WIN" Tab
tour_type "$TOUR_WIN" "tour-model"
tour_key "$TOUR_WIN" Tab
tour_type "$TOUR_WIN" "  Bearer sk-tour-key "
tour_key "$TOUR_WIN" Return
settings_dir=$XDG_CONFIG_HOME/tavry
holds "$settings_dir/assist.json" "tour-model"
holds "$settings_dir/assist-keys.json" '"sk-tour-key"'
! grep -q "sk-tour" "$settings_dir/assist.json" || fail "assist.json holds the key"
shot settings -
tour_key "$TOUR_WIN" Escape

# The question again, from the search box (Ctrl+Enter asks what it holds): the first sentence
# shows while the second is held back.
at=$(tour_mark)
tour_key "$TOUR_WIN" ctrl+k
tour_type "$TOUR_WIN" "$question"
tour_key "$TOUR_WIN" ctrl+Return
line=$(tour_perf_after "ask words" "$at")
echo "$line"
shot first-sentence
[ ! -e "$gate" ] || fail "the gate opened early"
touch "$gate"
line=$(tour_perf_after "ask done" "$at")
echo "$line"
[[ "$line" == *", answered, 2 sentences" ]] || fail "the answer did not end with two sentences: $line"
shot answered
python3 - "$chat/requests.jsonl" "$question" <<'PY' || fail "the endpoint was not asked as expected: $(tail -c 600 "$chat/requests.jsonl")"
import json, sys
asks = [json.loads(l) for l in open(sys.argv[1])]
asks = [a for a in asks if a["path"].endswith("/chat/completions")]
last = json.loads(asks[-1]["body"])
assert asks[-1]["authorization"] == "Bearer sk-tour-key", asks[-1]["authorization"]
assert last["model"] == "tour-model" and last["stream"] is True
assert sys.argv[2] in last["messages"][-1]["content"]
assert "[c" in last["messages"][-1]["content"] and "ferry" in last["messages"][-1]["content"]
PY

# The first citation is two stops of Tab from the question (past "Ask"); Enter opens it.
tour_key "$TOUR_WIN" alt+6 Tab Tab Return
tour_wait_title "^Harbour · " 30 >/dev/null || fail "the citation did not open Harbour (titles: $(tour_titles))"
shot cited

# A run-on line tidied: the suggestion is offered beside the text, and Enter accepts it.
at=$(tour_mark)
tour_open_note "$tavry" "$vault" Dictated.md Dictated
tour_key "$TOUR_WIN" ctrl+shift+y
tour_perf_after "panel tidy" "$at"
shot tidy -
tour_key "$TOUR_WIN" Return
holds "$vault/Dictated.md" "The ferry leaves at seven call the harbour master about the mooring."
shot tidied
tour_stop_clean
echo "ok: the ask tour"
