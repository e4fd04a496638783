#!/usr/bin/env bash
# A knotted note and a page whose process dies, in the shipped program's window under a private X
# server and session bus:
# - a note of 400 KB of nested ">", "[" and "*" (under the size past which notes open plain)
#   opens and takes keys; the page's "open" and "key" figures are printed, never held to a bound;
# - the page's web process killed, the window reloads the page on the same note, says so once in
#   the status line, and what is typed then reaches the note's file.
# The page is served from FRONTEND_DIST (TAVRY_FRONTEND_DIR), so an older page can be measured.
#
# usage: window_page_restart_test.sh TAVRY SAMPLE_VAULT FRONTEND_DIST SCREENS
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

tavry=$1 sample=$2 dist=$3 screens=$4
tour_own_run WindowRestart "$screens"
work=$TOUR_WORK
vault=$work/vault
"$sample" "$vault" 20 >/dev/null 2>"$work/sample.log"
export TAVRY_FRONTEND_DIR=$dist

fail() { tour_fail "$@"; }
shot() { tour_step "$1" -; }

# Paragraphs of nested quote, link and emphasis marks, lines nested deep in quotes and lists, and
# unfinished links: each froze the editor's Markdown parser for seconds.
python3 - "$vault/Knotted.md" <<'EOF'
import sys
parts = ["# Knotted\n\n"]
parts.append((">[*" * 100 + "\n") * 600 + "\n")
parts.append(("> - " * 200 + "x\n") * 100 + "\n")
parts.append("[a](" * 12000 + "\n\n")
parts.append("*[" * 25000 + "\n")
open(sys.argv[1], "w").write("".join(parts))
EOF
[ "$(stat -c %s "$vault/Knotted.md")" -gt 300000 ] || fail "the knotted note is too small"

tour_start "$TOUR_LOG" "$tavry" "$vault"
TOUR_WIN=$(tour_wait_title "^Welcome to Tavry · " 120) || fail "the vault did not open"

mark=$(tour_mark)
tour_open_note "$tavry" "$vault" Knotted.md Knotted
line=$(tour_perf_after 'open .*Knotted.md' "$mark" 120) || exit 1
echo "open: $line"
shot knotted

# Keys typed at the top of the knotted note are answered and reach its file.
tour_key "$TOUR_WIN" Escape ctrl+Home
tour_type "$TOUR_WIN" "Typed first into the knotted note." 40
tour_key "$TOUR_WIN" Return
line=$(tour_perf_after 'key p95' "$mark" 60) || exit 1
echo "keys: $line"
_holds() { head -c 4096 "$vault/Knotted.md" | grep -qF -- "$1"; }
tour_wait 60 _holds "Typed first into the knotted note." || fail "the typed line did not reach the note's file"

# The program's web processes, found by walking down from the program.
web_processes() {
  ps -e -o pid=,ppid=,comm= | awk -v root="$TOUR_PID" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      for (p in parent) {
        if (name[p] !~ /^WebKitWebProc/) continue
        for (q = parent[p]; q > 1; q = parent[q]) if (q == root) { print p; break }
      }
    }'
}
pids=$(web_processes)
[ -n "$pids" ] || fail "the program has no web process: $(ps -e -o pid=,ppid=,comm= | grep -i webkit)"
mark=$(tour_mark)
for pid in $pids; do kill -KILL "$pid"; done
tour_logged_after "$mark" "the page's process ended (crashed)" || fail "the window did not notice"
line=$(tour_perf_after 'open .*Knotted.md' "$mark" 120) || exit 1
echo "back: $line"
tour_wait_title "^Knotted · " 30 >/dev/null || fail "the window left the note: $(tour_titles)"
_told() { grep -q "\[frontend\] told: The page stopped unexpectedly and was reloaded" "$TOUR_LOG"; }
tour_wait 30 _told || fail "the page did not say it was reloaded"
shot reloaded
# Each window whose page ended says so once.
told=$(grep -c "the page's process ended" "$TOUR_LOG")
[ "$told" = "$(echo "$pids" | wc -w)" ] || fail "$told ends told for $(echo "$pids" | wc -w) processes"

tour_key "$TOUR_WIN" Escape ctrl+Home
tour_type "$TOUR_WIN" "Typed after the reload." 40
tour_key "$TOUR_WIN" Return
tour_wait 60 _holds "Typed after the reload." || fail "the reloaded page's line did not reach the file"
_holds "Typed first into the knotted note." || fail "the line typed before the page ended was lost"
[ "$(grep -c "\[frontend\] told: The page stopped" "$TOUR_LOG")" = 1 ] || fail "the page told it more than once"

tour_stop_clean
echo "ok: the knotted note and the page's restart"
