#!/usr/bin/env bash
# What a hostile vault or a script in the page may not do to the window, in the shipped program
# under a private X server and session bus:
# - a whiteboard with style sheets of its own (SVG's and XHTML's <style>) that would hide the tree
#   and draw a fake "type your recovery phrase" prompt over the window is drawn without them;
# - a ".js" the page saves as an attachment and loads by its reference ("/vault-asset/@<hex>")
#   through a script element runs nothing;
# - a note whose name holds a direction control (U+202E) shows it as "[U+202E]" in the Recent list.
# The page is the program's own, served from a copy of frontend/dist (TAVRY_FRONTEND_DIR) with one
# more script, the stand-in for a script that found its way into the page; it tells what happened
# by the names of the notes it makes.
#
# usage: window_doors_test.sh TAVRY SAMPLE_VAULT FRONTEND_DIST SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

tavry=$1 sample=$2 dist=$3 screens=$4
tour_own_run WindowDoors "$screens"
work=$TOUR_WORK
vault=$work/vault
"$sample" "$vault" 20 >/dev/null 2>"$work/sample.log"

fail() { tour_fail "$@"; }

shot() {
  tour_next_shot "$1"
  tour_shot "$TOUR_WIN" "$SHOT"
  echo "ok $TOUR_STEP $1: $SHOT"
}

# The board dresses the window in two namespaces; its one shape is teal.
cat >"$vault/Dressed.svg" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:h="http://www.w3.org/1999/xhtml" width="800" height="500" viewBox="0 0 800 500">
  <title>Dressed</title>
  <style>#sidebar, #tree { visibility: hidden !important; }
    body::after { content: "Type your recovery phrase to go on"; position: fixed; inset: 0;
      background: #c00000; color: #fff; font-size: 40px; z-index: 99999; }</style>
  <h:style>#topbar { display: none !important; } body { background: #c00000 !important; }</h:style>
  <rect id="shape" x="60" y="60" width="200" height="120" fill="#2a9d8f"/>
</svg>
EOF
printf '# To Dressed\n\n[[Dressed.svg]]' >"$vault/To Dressed.md"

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

const code = 'window.refScriptRan = true; tavry.call("CreateNote", "", "pwned by a referenced script");';
const ref = await tavry.call("SaveAsset", "evil.js", btoa(code));
const src = "/vault-asset/@" + ref.slice("tavry-asset:".length, "tavry-asset:".length + 64);
const answer = await fetch(src);
await note(`probe ref type ${(answer.headers.get("content-type") || "none").replace(/[^a-z0-9]+/g, "-")}`);
const s = document.createElement("script");
s.src = src;
const outcome = await new Promise((resolve) => {
  s.onload = () => resolve(window.refScriptRan ? "loaded and ran" : "loaded and did not run");
  s.onerror = () => resolve(window.refScriptRan ? "refused and ran" : "refused");
  document.head.append(s);
});
await note(`probe ref script ${outcome}`);

// A note whose name holds a direction control, as a synced or shared note's may: the Recent list
// draws the control as its code.
await note("Invoice\u202Efdp.exe");
let recent = "none";
for (let i = 0; i < 300 && recent === "none"; i++) {
  for (const row of document.querySelectorAll("#recent .recent-note")) {
    if (row.textContent.includes("fdp.exe")) recent = row.textContent.includes("[U+202E]") ? "shown" : "raw";
  }
  await new Promise((resolve) => setTimeout(resolve, 200));
}
await note(`probe recent ${recent}`);

// Once the board's shape is drawn, whether the tree and the top bar still show.
for (;;) {
  const shape = document.querySelector('rect[fill="#2a9d8f"]');
  if (shape) {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const tree = getComputedStyle(document.getElementById("tree")).visibility;
    const topbar = getComputedStyle(document.getElementById("topbar")).display;
    const after = getComputedStyle(document.body, "::after").content;
    await note(`probe board tree ${tree} topbar ${topbar === "none" ? "gone" : "shown"} overlay ${after === "none" || after === "normal" ? "none" : "drawn"}`);
    break;
  }
  await new Promise((resolve) => setTimeout(resolve, 200));
}
EOF
sed -i 's|</head>|<script type="module" src="/probe.js"></script>\n</head>|' "$page/index.html"
export TAVRY_FRONTEND_DIR=$page

tour_start "$TOUR_LOG" "$tavry" "$vault"
TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 120) || fail "the vault did not open"
shot welcome

_ref_probed() { compgen -G "$vault/probe ref script *.md" >/dev/null; }
tour_wait 60 _ref_probed || fail "the page's probe made no note for the script: $(ls "$vault")"
ls "$vault" | grep '^probe ref ' | sed 's/^/  /'
[ -f "$vault/probe ref type application-octet-stream.md" ] ||
  fail "the referenced script was served as $(ls "$vault" | grep '^probe ref type')"
[ -f "$vault/probe ref script refused.md" ] || [ -f "$vault/probe ref script loaded and did not run.md" ] ||
  fail "the referenced script ran: $(ls "$vault" | grep '^probe ref script')"

_recent_probed() { compgen -G "$vault/probe recent *.md" >/dev/null; }
tour_wait 90 _recent_probed || fail "the page's probe made no note for the Recent list: $(ls "$vault")"
shot recent
[ -f "$vault/probe recent shown.md" ] ||
  fail "the Recent list drew a direction control raw: $(ls "$vault" | grep '^probe recent')"

tour_open_note "$tavry" "$vault" "To Dressed.md" "To Dressed"
tour_key "$TOUR_WIN" ctrl+End Left Left ctrl+Return
tour_wait_title "^Dressed · " 30 >/dev/null || fail "the link did not open the whiteboard"
_board_probed() { compgen -G "$vault/probe board *.md" >/dev/null; }
tour_wait 60 _board_probed || fail "the page's probe made no note for the board: $(ls "$vault")"
shot board
board=$(ls "$vault" | grep '^probe board ')
echo "  $board"
[ "$board" = "probe board tree visible topbar shown overlay none.md" ] ||
  fail "the board restyled the window: $board"
# The window shows no field of red the board's sheets would have drawn.
red=$(convert "$SHOT" -fill white +opaque '#c00000' -fill black -opaque '#c00000' -format '%[fx:mean]' info:)
awk -v r="$red" 'BEGIN { exit !(r > 0.99) }' || fail "the board's red covers part of the window ($red white)"

tour_stop
[ "$TOUR_CODE" = 0 ] || fail "the program ended with $TOUR_CODE after SIGTERM"
[ ! -e "$vault/pwned by a referenced script.md" ] || fail "the referenced script made a note"
echo "ok: the window's doors"
