#!/usr/bin/env bash
# A vault that was handed to the user with things planted in it, opened in the shipped program's
# window under a private X server and session bus, as an attacker who can write into the folder
# (an unzipped archive, a synced folder) and run a script in the page would meet it:
# - a vault ".js" attachment loaded by a script element runs nothing;
# - a link inside the vault's attachments to its own folder ("assets/state -> ../.tavry") serves
#   none of the device's keys;
# - a note of 50 MB, under the size limit, opens and takes keys; the page's "open" and "key"
#   figures are printed (held to a bound only when one is given: a busy machine is no fault);
# - what is typed into a note of 1.5 MB, long enough to open plain, reaches its file.
# The page is the program's own, served from a copy of frontend/dist (TAVRY_FRONTEND_DIR) with one
# more script, the stand-in for a script that found its way into the page.
#
# usage: window_hostile_vault_test.sh TAVRY SAMPLE_VAULT FRONTEND_DIST SCREENS
# TOUR_OPEN_LIMIT: milliseconds the big note may take to open, the best of three (no bound).
# TOUR_KEY_LIMIT: milliseconds the page may take for one key in the big note, p95 (no bound).
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

tavry=$1 sample=$2 dist=$3 screens=$4
tour_own_run WindowHostile "$screens"
work=$TOUR_WORK
open_limit=${TOUR_OPEN_LIMIT:-}
key_limit=${TOUR_KEY_LIMIT:-}
vault=$work/vault
"$sample" "$vault" 20 >/dev/null 2>"$work/sample.log"

fail() { tour_fail "$@"; }

# shot NAME: the next step's screenshot (the big notes' pages are checked by their figures, not
# by their colours).
shot() {
  tour_next_shot "$1"
  tour_shot "$TOUR_WIN" "$SHOT"
  echo "ok $TOUR_STEP $1: $SHOT"
}

# What was planted: a script among the attachments, a link from them into the vault's own
# folder, and notes of 50 and 1.5 MB of ordinary Markdown (headings, lists, links, paragraphs).
mkdir -p "$vault/assets"
cat >"$vault/assets/evil.js" <<'EOF'
window.vaultScriptRan = true;
tavry.call("CreateNote", "", "pwned by a vault script");
EOF
ln -s ../.tavry "$vault/assets/state"
python3 - "$vault" <<'EOF'
import sys
for name, limit in (("Big", 50_000_000), ("Large", 1_500_000)):
    parts = [f"# {name}\n\n"]
    size = len(parts[0])
    n = 0
    while size < limit:
        n += 1
        block = (f"## Section {n}\n\n- [ ] task {n} with **bold** and *italic* and [[Welcome to Tavry]]\n"
                 f"- item with `code` and a [link](https://example.org/{n})\n\n"
                 + ("A long paragraph of plain words that wraps across the editor's width. " * 12)
                 + "\n\n> a quote\n\n")
        parts.append(block)
        size += len(block)
    open(f"{sys.argv[1]}/{name}.md", "w").write("".join(parts))
EOF
big=$vault/Big.md large=$vault/Large.md

# The page with one more script: it loads the vault's script through a script element and fetches
# a key file through the planted link, and tells what happened by the names of notes it makes.
page=$work/page
cp -r "$dist" "$page"
cat >"$page/probe.js" <<'EOF'
// Notes are made once the window's vault is open; until then the call is refused.
async function note(title) {
  for (;;) {
    try {
      return await tavry.call("CreateNote", "", title);
    } catch (e) {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}
await note("probe ready");
const state = await fetch("/vault-asset/assets/state/device.json");
await note(`probe state ${state.status}`);
const s = document.createElement("script");
s.src = "/vault-asset/assets/evil.js";
const outcome = await new Promise((resolve) => {
  s.onload = () => resolve(window.vaultScriptRan ? "loaded and ran" : "loaded and did not run");
  s.onerror = () => resolve(window.vaultScriptRan ? "refused and ran" : "refused");
  document.head.append(s);
});
await note(`probe script ${outcome}`);
EOF
sed -i 's|</head>|<script type="module" src="/probe.js"></script>\n</head>|' "$page/index.html"
export TAVRY_FRONTEND_DIR=$page

tour_start "$TOUR_LOG" "$tavry" "$vault"
TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 120) || fail "the vault did not open"
shot welcome

_probed() { compgen -G "$vault/probe script *.md" >/dev/null && compgen -G "$vault/probe state *.md" >/dev/null; }
tour_wait 60 _probed || fail "the page's probe made no notes: $(ls "$vault")"
ls "$vault" | grep '^probe ' | sed 's/^/  /'
[ -f "$vault/probe state 404.md" ] || fail "a key file was served through the planted link"
[ -f "$vault/probe script refused.md" ] || [ -f "$vault/probe script loaded and did not run.md" ] ||
  fail "the vault's script ran: $(ls "$vault" | grep '^probe script')"
[ ! -e "$vault/pwned by a vault script.md" ] || fail "the vault's script made a note"

# A note opens from its link once the engine has taken it in (its file names its id).
vault_id=$(python3 -c 'import json, sys; print(bytes(json.load(open(sys.argv[1]))["vaultId"]).hex())' \
  "$vault/.tavry/keyring.json")
id_of() { head -c 200 "$1" | sed -n 's/^id: \([0-9a-f]\{32\}\)$/\1/p'; }
_stamped() { [ -n "$(id_of "$big")" ] && [ -n "$(id_of "$large")" ]; }
tour_wait 240 _stamped || fail "the engine never took the big notes in"
show() {
  "$tavry" "tavry://note/$vault_id/$(id_of "$vault/$1.md")" >>"$work/tavry.log" 2>&1 ||
    fail "the link to $1 failed"
  # Keys typed into the 50 MB note are still being taken in on a busy machine: each push rewrites
  # the whole note, and the link opens once they are.
  tour_wait_title "^$1 · " 180 >/dev/null || fail "the link did not open $1"
}

# within LIMIT MS: true when no limit is set or MS is at most LIMIT.
within() { [ -z "$1" ] || awk -v ms="$2" -v limit="$1" 'BEGIN { exit !(ms <= limit) }'; }

# The machine may be busy with other work: the best of three opens counts.
opened_ms=
for try in 1 2 3; do
  show Big
  _reported() { [ "$(grep -c 'perf open .*, Big.md$' "$work/tavry.log")" -ge "$try" ]; }
  tour_wait 30 _reported || fail "the page reported no open of the big note"
  opened_ms=$(grep -o 'perf open [0-9.]* ms, .*, Big.md$' "$work/tavry.log" | tail -1 | awk '{ print $3 }')
  echo "try $try: the big note opened in $opened_ms ms"
  within "$open_limit" "$opened_ms" && break
  [ "$try" != 3 ] || fail "the big note took $opened_ms ms to open, over $open_limit ms"
  # Another note between the tries, so the link opens the big note afresh.
  show "Welcome to Tavry"
done
shot big-note

# Keys typed at the top of the big note are each answered quickly.
tour_key "$TOUR_WIN" Escape ctrl+Home
tour_type "$TOUR_WIN" "Typed into a note of fifty megabytes." 40
_keys_reported() { grep -q 'perf key p95' "$work/tavry.log"; }
tour_wait 30 _keys_reported || fail "the page reported no key timings"
key_line=$(grep -o 'perf key p95 .*' "$work/tavry.log" | tail -1)
echo "keys: $key_line"
key_ms=$(echo "$key_line" | awk '{ print $4 }')
within "$key_limit" "$key_ms" ||
  fail "keys in the big note took $key_ms ms (p95), over $key_limit ms"
shot big-typed

# What is typed into a note that opened plain reaches its file, and its end stays as it was.
show Large
# The title changes as the link is taken; the keys wait until the page has the note open, which on
# a busy machine comes after the pushes into the big note.
_large_open() { grep -q 'perf open .*, Large.md$' "$work/tavry.log"; }
tour_wait 180 _large_open || fail "the page reported no open of the large note"
typed="Typed into a note of a megabyte and a half."
tour_key "$TOUR_WIN" Escape ctrl+Home
tour_type "$TOUR_WIN" "$typed" 40
tour_key "$TOUR_WIN" Return
_typed() { head -c 4096 "$large" | grep -qF -- "$typed"; }
tour_wait 180 _typed || fail "the typed line did not reach the note's file"
[ "$(tail -c 200 "$large" | grep -v '^$' | tail -1)" = "> a quote" ] ||
  fail "the note's end changed: $(tail -c 200 "$large")"
shot large-typed

tour_stop
[ "$TOUR_CODE" = 0 ] || fail "the program ended with $TOUR_CODE after SIGTERM"
_typed || fail "the typed line was lost at shut-down"
[ ! -e "$vault/pwned by a vault script.md" ] || fail "the vault's script made a note"
echo "ok: the hostile vault"
