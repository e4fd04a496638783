#!/usr/bin/env bash
# Whiteboards, pictures, PDFs, views and the graph as a user meets them, one part per run, in the
# shipped program over a sample vault with plain files on, under a private X server and session
# bus with a home, settings folders and an application id of the run's own:
#   board   another program's drawing opened as a whiteboard, one shape dragged with the mouse,
#           taken back with Ctrl+Z and done again with Ctrl+Shift+Z: once the board is closed the
#           file differs from the drawing in that shape's place only; then a board of a thousand
#           shapes opened and dragged, beside the small one (the figures go to the output)
#   draw    a new whiteboard from the tree's tools, drawn on with the keys alone: a text box, a
#           note card and an arrow between them, the arrow deleted and brought back
#   embeds  a note that embeds by name a picture and a two-page PDF, filed as another program
#           files them (Attachments/ and a folder in it), shows the picture's own colours and
#           the PDF's first page with its count; a line of the page chosen with the mouse and
#           copied is pasted into the note; Alt+PageDown turns to the second; the window
#           at 1200 px and narrowed to 1000 px shows the top bar's seven tools whole
#   views   a table view run over a folder's notes (beside one over the whole vault: the figures
#           go to the output), saved under a name, and sorted by a click on the header of its
#           names, which turns the order round
#   graph   the open note's graph in the right pane, one link out and two (the figures go to the
#           output): a click on the note it links to opens it
#   shared  one whiteboard in two windows, a shape moved in each: both windows and the file end
#           with both moves
# Every step waits for a state: a file's text, the window's title, or a "[frontend] perf" line of
# the program's log. Each step leaves a screenshot in SCREENS/PART.
#
# usage: page_media_tour_test.sh PART TAVRY SAMPLE_VAULT FRAME_COLOURS SCREENS
# TOUR_NOTES sets the sample vault's size (20), for the figures of a large vault.
# Exit code 77 (skipped) when the machine lacks Xvfb, xdotool or ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../scripts/lib/tour.sh"

tour_skip_without_tools
tour_under_display "$0" "$@"

part=$1 tavry=$2 sample=$3 frame_colours=$4 screens=$5/$1
tour_own_run MediaTour "$screens"
work=$TOUR_WORK log=$TOUR_LOG
vault=$work/vault
hue=150
tour_sample_vault "$sample" "$frame_colours" "$vault" "${TOUR_NOTES:-20}" "$hue"
bg=$TOUR_BG

fail() { tour_fail "($part) $*"; }

# shot NAME: the step's screenshot, unchecked: a board, a dialog or a picture covers the editor.
shot() { tour_step "$1" -; }

# start [TITLE]: starts the program on the vault and waits for its window, which shows the note
# TITLE (the one open when it last ended; the vault's welcome note at first).
start() {
  tour_start "$log" "$tavry" "$vault"
  TOUR_WIN=$(tour_wait_title "^${1:-Welcome to Tavry} · " 60) || fail "the vault did not open"
}

stop() { tour_stop_clean; }
mark() { tour_mark; }
perf() { tour_perf_after "$@"; }
open_note() { tour_open_note "$tavry" "$vault" "$@"; }

# link_board NAME: a note "To NAME" that links to the whiteboard NAME.svg, written before the vault
# opens so that the engine takes it in.
link_board() { printf '# To %s\n\n[[%s.svg]]' "$1" "$1" >"$vault/To $1.md"; }

# open_board NAME: opens the whiteboard NAME.svg of the vault's top folder from its note (see
# link_board), with Ctrl+Enter in the link; prints the page's "perf board" line.
open_board() {
  open_note "To $1.md" "To $1"
  local at
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+End Left Left ctrl+Return
  tour_wait_title "^$1 · " 30 >/dev/null || fail "the link did not open the whiteboard $1"
  perf board "$at"
}

# box COLOUR [SHOT]: "X Y W H" on the screen of what shows in that colour, from the last
# screenshot.
box() {
  convert "${2:-$SHOT}" -fill white +opaque "$1" -fill black -opaque "$1" -format '%@' info: |
    sed 's/[x+]/ /g' | awk '{ print $3, $4, $1, $2 }'
}

# drag X Y DX DY: presses the first button at X Y, moves by DX DY in ten steps and lets go.
drag() {
  local i
  xdotool mousemove --sync "$1" "$2" mousedown 1
  for i in $(seq 10); do xdotool mousemove --sync $(($1 + $3 * i / 10)) $(($2 + $4 * i / 10)); done
  xdotool mouseup 1
}

# The drawing of another program: its own ids and classes, a group and a comment.
foreign_board() {
  cat >"$vault/Garden plan.svg" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<!-- drawn in another program -->
<svg xmlns="http://www.w3.org/2000/svg" width="800" height="500" viewBox="0 0 800 500">
  <title>Garden plan</title>
  <rect id="bed" class="bed" x="60" y="60" width="200" height="120" fill="#e76f51"/>
  <rect id="pond" x="420" y="240" width="180" height="110" fill="#2a9d8f"/>
  <ellipse cx="620" cy="100" rx="60" ry="36" fill="#e9c46a"/>
  <text x="80" y="300" font-size="28" fill="#264653">Shed</text>
  <g id="path"><path d="M 100 420 L 320 460" stroke="#264653" stroke-width="6"/></g>
</svg>
EOF
}

# shapes FILE: the file's shapes, one line each, as python's repr of their tag, attributes and text,
# without the board's own paper and "data-v-" attributes; a moved shape's place is in its x and y.
shapes() {
  python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as ET
for e in ET.parse(sys.argv[1]).getroot().iter():
    tag = e.tag.split('}')[-1]
    if tag in ('svg', 'title', 'defs', 'g', 'marker') or 'data-v-paper' in e.attrib:
        continue
    attrs = {k: v for k, v in e.attrib.items() if not k.startswith('data-v')}
    print(tag, sorted(attrs.items()), (e.text or '').strip())
EOF
}

tour_board() {
  foreign_board
  link_board "Garden plan"
  big_board_file
  local drawing=$work/drawing.svg
  cp "$vault/Garden plan.svg" "$drawing"
  start
  open_board "Garden plan" >/dev/null
  shot opened
  local x y w h
  read -r x y w h < <(box "#e76f51")
  [ "$w" -gt 20 ] && [ "$h" -gt 20 ] || fail "the bed is not drawn: $w x $h"
  local at
  at=$(mark)
  drag $((x + w / 2)) $((y + h / 2)) 120 80
  perf "board drag" "$at" >/dev/null
  tour_wait 30 _moved_from "$drawing" || fail "the drag never reached the file"
  shot moved
  local nx ny
  read -r nx ny _ _ < <(box "#e76f51")
  [ $((nx - x)) -gt 100 ] && [ $((ny - y)) -gt 60 ] || fail "the bed moved from $x,$y to $nx,$ny"
  local moved=$work/moved.svg
  cp "$vault/Garden plan.svg" "$moved"
  # Undo puts the drawing's shapes back as they were; redo moves the bed again.
  tour_key "$TOUR_WIN" ctrl+z
  tour_wait 30 _same_shapes "$drawing" || fail "Ctrl+Z did not put the bed back: $(diff <(shapes "$drawing") <(shapes "$vault/Garden plan.svg"))"
  tour_key "$TOUR_WIN" ctrl+shift+z
  tour_wait 30 _same_shapes "$moved" || fail "Ctrl+Shift+Z did not move the bed again"
  # Another note opened lets the board go.
  open_note "To Garden plan.md" "To Garden plan"
  stop
  local changed
  changed=$(diff <(shapes "$drawing") <(shapes "$vault/Garden plan.svg") | grep '^[<>]' || true)
  [ "$(grep -c . <<<"$changed")" = 2 ] && grep -q "^> rect .*'#e76f51'" <<<"$changed" ||
    fail "the file changed beyond the bed: $changed"
  echo "the file changed in the bed only: $changed"
  big_board
}

_moved_from() { [ "$(shapes "$1")" != "$(shapes "$vault/Garden plan.svg")" ]; }
_same_shapes() { [ "$(shapes "$1")" = "$(shapes "$vault/Garden plan.svg")" ]; }

# A board of a thousand shapes, the first of them in the bed's colour.
big_board_file() {
  link_board "Big board"
  python3 - "$vault/Big board.svg" <<'EOF'
import sys
cells = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2000 1000"><title>Big board</title>']
for i in range(1000):
    x, y = (i % 40) * 50, (i // 40) * 40
    fill = '#e76f51' if i == 0 else '#8ab17d'
    cells.append(f'<rect x="{x}" y="{y}" width="40" height="30" fill="{fill}"/>')
cells.append('</svg>')
open(sys.argv[1], 'w').write('\n'.join(cells))
EOF
}

# The board of a thousand shapes opened and one of them dragged, beside the small one: the page's
# figures go to the output.
big_board() {
  # The note opened last before the stop is remembered only once the page's call has reached the
  # program, which SIGTERM may outrun: either of the two may come back.
  start "(To )?Garden plan"
  local name
  for name in "Garden plan" "Big board"; do
    echo "figures: $(open_board "$name")"
    shot "${name// /-}"
    local x y w h at
    read -r x y w h < <(box "#e76f51")
    at=$(mark)
    drag $((x + w / 2)) $((y + h / 2)) 60 40
    echo "figures: $(perf "board drag" "$at")"
  done
  stop
}

tour_embeds() {
  mkdir -p "$vault/Attachments/Leaflets"
  convert -size 120x120 xc:'#e63946' -size 120x120 xc:'#1d6fb8' +append "$vault/Attachments/swatch.png"
  python3 - "$vault/Attachments/Leaflets/leaflet.pdf" <<'EOF'
import sys
objs = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for text in ("Sowing in spring", "Harvest in autumn"):
    stream = f"BT /F1 40 Tf 72 680 Td ({text}) Tj ET"
    objs.append(f"<< /Length {len(stream)} >>\nstream\n{stream}\nendstream")
    objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {len(objs)} 0 R "
                "/Resources << /Font << /F1 3 0 R >> >> >>")
    kids.append(f"{len(objs)} 0 R")
objs[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>"
out, offsets = b"%PDF-1.4\n", []
for i, o in enumerate(objs):
    offsets.append(len(out))
    out += f"{i + 1} 0 obj\n{o}\nendobj\n".encode()
xref = len(out)
out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n".encode()
out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
out += f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
open(sys.argv[1], "wb").write(out)
EOF
  printf '# Seed packet\n\n![[swatch.png]]\n![[leaflet.pdf]]' >"$vault/Seed packet.md"
  start
  local at
  at=$(mark)
  open_note "Seed packet.md" "Seed packet"
  perf "pdf page .* page 1 of 2" "$at"
  shot page1
  # The picture shows as itself: its two halves in their own colours, each nearly whole.
  local colour x y w h
  for colour in "#e63946" "#1d6fb8"; do
    read -r x y w h < <(box "$colour")
    [ "$w" -ge 100 ] && [ "$h" -ge 100 ] || fail "the picture's $colour half shows as $w x $h"
    [ "$(tour_ink "$SHOT" "${w}x${h}+${x}+${y}" "$colour")" -lt 50 ] ||
      fail "the picture's $colour half is not of one colour"
  done
  # The PDF's first page under the picture: a white page with the text's ink on it.
  read -r x y w h < <(box "#e63946")
  local page=400x300+$x+$((y + h + 80)) paper
  paper=$(tour_top_colour "$SHOT" "$page")
  [[ "$paper" =~ ^#(f[0-9a-f]){3}$ ]] || fail "no white page shows under the picture: $paper"
  [ "$(tour_ink "$SHOT" "$page" "$paper")" -gt 3 ] || fail "the PDF's page shows no text"
  # The page's line is chosen with the mouse, copied and pasted under the picture's line.
  local tx ty tw th
  convert "$SHOT" -crop "$page" +repage "$SHOT.page.png"
  read -r tx ty tw th < <(box "#000000" "$SHOT.page.png")
  drag $((x + tx + 4)) $((y + h + 80 + ty + th / 2)) $((tw - 8)) 0
  shot chosen
  tour_key "$TOUR_WIN" ctrl+c
  tour_click $((x + 150)) $((y - 19))
  tour_key "$TOUR_WIN" End Return ctrl+v
  tour_wait 30 tour_file_holds "$vault/Seed packet.md" "owing in spr" ||
    fail "the page's chosen text did not reach the note: $(cat "$vault/Seed packet.md")"
  shot pasted
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+End alt+Next
  perf "pdf page .* page 2 of 2" "$at"
  shot page2
  # At the width the window opens with, and narrowed to 1000 px, every tool of the top bar shows
  # whole beside the search box.
  topbar_whole topbar-1200 1200
  topbar_whole topbar-1000 1000
  stop
}

# topbar_whole NAME WIDTH: the window at WIDTH px shows each of the top bar's seven tools apart,
# the last one clear of the search box, in the step's screenshot.
topbar_whole() {
  xdotool windowsize "$TOUR_WIN" "$2" "$TOUR_WH"
  tour_wait 30 _width_is "$2" || fail "the window did not take $2 px"
  shot "$1"
  local tools
  tools=$(topbar_tools "$SHOT")
  [ "$tools" = "7 clear" ] || fail "at $2 px the top bar shows its tools as \"$tools\""
}

# topbar_tools FILE: the top bar's tools seen in the screenshot: "N clear", N the runs of ink
# (10 px apart or more) between the window's edge and the search box, "clear" when the last ends
# 6 px or more before the box, "cut" when it runs into it. The bar, under the window's title bar
# (32 px), has the page's background; the box's left border is its first column of one colour
# other than that from the bar's top to its bottom, which no letter of a tool is.
topbar_tools() {
  local strip
  strip=$(awk -v x="$TOUR_WX" -v y="$TOUR_WY" -v w="$TOUR_WW" 'BEGIN { printf "%dx14+%d+%d", w, x, y + 42 }')
  convert "$1" -crop "$strip" +repage -depth 8 txt:- | tr 'A-F' 'a-f' |
    awk -v bar="$bg" -v w="$TOUR_WW" -F'[,: ]+' '
      NR > 1 { c = $0; sub(/^.*#/, "#", c); c = substr(c, 1, 7)
        if (!($1 in first)) { first[$1] = c; same[$1] = 1 }
        if (c != first[$1]) same[$1] = 0
        if (c != bar) ink[$1] = 1 }
      END {
        for (x = 8; x < w; x++) if (same[x] && first[x] != bar) { box = x; break }
        for (x = 8; x < box; x++) if (ink[x]) { if (!runs || x - last > 10) runs++; last = x }
        printf "%d %s", runs, (box && box - last >= 6) ? "clear" : "cut" }'
}

_width_is() {
  tour_geometry "$TOUR_WIN"
  [ "$TOUR_WW" -eq "$1" ]
}

tour_views() {
  local name
  mkdir -p "$vault/Seeds"
  for name in "Pea" "Sunflower giant" "Runner bean"; do
    printf '# %s\n\nSow it in May.\n' "$name" >"$vault/Seeds/$name.md"
  done
  start
  tour_wait 30 tour_has_id "$vault/Seeds/Runner bean.md" || fail "the seeds were never taken in"
  local at
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+shift+l
  echo "figures: $(perf "view " "$at")"
  at=$(mark)
  tour_key "$TOUR_WIN" ctrl+a
  tour_type "$TOUR_WIN" "in:Seeds as:table sort:title"
  tour_key "$TOUR_WIN" ctrl+Return
  echo "figures: $(perf "view .* 3 rows of 3, table" "$at")"
  shot table
  # Saved under a name, the view is listed: the dialog opened again runs it first.
  tour_key "$TOUR_WIN" Tab Tab Tab Tab
  tour_type "$TOUR_WIN" "Seeds"
  tour_key "$TOUR_WIN" Tab Tab space
  at=$(mark)
  tour_key "$TOUR_WIN" Escape ctrl+shift+l
  perf "view .* 3 rows of 3, table" "$at" >/dev/null
  shot saved
  local before=$SHOT
  # A click on the header of the names, just above them, sorts by the names the other way round.
  at=$(mark)
  tour_click $((TOUR_WX + TOUR_WW * 295 / 1000)) $((TOUR_WY + TOUR_WH * 384 / 1000))
  perf "view .* 3 rows of 3, table" "$at"
  shot sorted
  local widths_before widths_after
  widths_before=$(name_widths "$before")
  widths_after=$(name_widths "$SHOT")
  turned "$widths_before" "$widths_after" ||
    fail "the names were not turned round: $(echo $widths_before) before, $(echo $widths_after) after"
  stop
}

# turned BEFORE AFTER: whether the widths before (three, growing) come back in the other order,
# each within a few pixels.
turned() {
  paste <(echo "$1") <(tac <<<"$2") | awk '{ n++; d = $1 - $2; if (d < -3 || d > 3) bad = 1
      if (NR > 1 && $1 <= last + 3) bad = 1; last = $1 }
    END { exit bad || n != 3 }'
}

# name_widths SHOT: the widths of the names in the table's rows, top to bottom, one a line: the
# dark pixels of each band of the names' column (the dialog's table starts at the same place of
# a window of the tour's size).
name_widths() {
  tour_geometry "$TOUR_WIN"
  convert "$1" -crop "$(tour_region 0.28 0.405 0.18 0.105)" +repage -colorspace gray -threshold 50% \
    -depth 8 txt:- | awk -F'[,: ]+' '!/^#/ && /#000000|black/ {
      if (!($2 in lo) || $1 < lo[$2]) lo[$2] = $1
      if ($1 > hi[$2]) hi[$2] = $1
      if ($2 > last) last = $2 }
    END { for (y = 0; y <= last + 1; y++) {
        if (y in lo) { w = hi[y] - lo[y]; if (w > band) band = w; inside = 1 }
        else if (inside) { if (band > 4) print band; band = 0; inside = 0 } } }'
}

tour_graph() {
  printf '# Hub\n\nSee [[Leaf]].\n' >"$vault/Hub.md"
  printf '# Leaf\n\nA note on its own.\n' >"$vault/Leaf.md"
  start
  # The welcome note's graph, one link out and then two: the figures go to the output.
  local at one two
  at=$(mark)
  tour_key "$TOUR_WIN" alt+4
  one=$(perf "panel graph .* at depth 1" "$at")
  at=$(mark)
  tour_key "$TOUR_WIN" shift+Tab shift+Tab shift+Tab 2
  two=$(perf "panel graph .* at depth 2" "$at")
  echo "figures: $one"
  echo "figures: $two"
  shot depth2
  tour_wait 30 tour_has_id "$vault/Leaf.md" || fail "Leaf was never taken in"
  # The pane stays on the graph, at the depth chosen: Hub's is drawn as it opens.
  at=$(mark)
  open_note Hub.md Hub
  perf "panel graph .* 2 nodes at depth 2, Hub.md" "$at"
  shot graph
  local x y
  read -r x y < <(leaf_node "$SHOT") || fail "no second node in the graph"
  tour_click "$x" "$y"
  tour_wait_title "^Leaf · " 30 >/dev/null || fail "the click on the graph's node did not open Leaf"
  shot leaf
  stop
}

tour_shared() {
  foreign_board
  link_board "Garden plan"
  start
  open_board "Garden plan" >/dev/null
  local first=$TOUR_WIN second at
  at=$(mark)
  "$tavry" "$vault" >>"$log" 2>&1 || fail "the second start failed"
  tour_wait 30 _two_boards || fail "no second window shows the board: $(tour_titles)"
  # The window is titled before its page has the board, and the program then brings the first
  # window forward: a key pressed meanwhile reaches the other window or none.
  perf board "$at" >/dev/null
  perf start "$at" >/dev/null
  tour_logged_after "$at" "\[window\] bring forward" || fail "the second start brought no window forward"
  second=$(xdotool search --onlyvisible --name "^Garden plan · " | grep -v "^$first$" | head -1)
  xdotool windowsize --sync "$first" 640 860 windowmove --sync "$first" 0 0
  xdotool windowsize --sync "$second" 640 860 windowmove --sync "$second" 640 0
  local drawing=$work/drawing.svg
  cp "$vault/Garden plan.svg" "$drawing"
  # Both windows show the whole board, at one size: the same picture. A page learns of its
  # window's new size a moment after the X server does, and fits the board to the size it knows:
  # the key is pressed again until the pictures agree.
  tour_wait 30 _fit_both "$first" "$second" "$work" ||
    fail "the two windows show different boards at first: $(_boards_differ "$work/left.png" "$work/right.png") pixels differ"
  cp "$work/left.png" "$work/before.png"
  # The first window moves the first shape right, the second the second one down.
  tour_key "$first" Tab Right Right Right Right Escape
  tour_key "$second" Tab Tab Down Down Down Down Escape
  tour_wait 30 _both_moved "$drawing" || fail "the file never held both moves: $(diff <(shapes "$drawing") <(shapes "$vault/Garden plan.svg"))"
  TOUR_WIN=$first
  tour_wait 30 _windows_agree "$work" ||
    fail "the two windows show different boards: $(_boards_differ "$work/left.png" "$work/right.png") pixels differ"
  [ "$(_boards_differ "$work/before.png" "$work/left.png")" -gt 1000 ] || fail "the windows show the board as it was"
  shot both
  stop
}

# leaf_node SHOT: "X Y" on the screen of the smaller of the graph's two nodes: the coloured dots
# of the right pane, told from its coloured frame by their size.
leaf_node() {
  tour_geometry "$TOUR_WIN"
  local region
  region=$(tour_region 0.78 0.16 0.22 0.5)
  convert "$1" -crop "$region" +repage -depth 8 txt:- | python3 -c '
import re, sys
x0, y0 = (int(v) for v in sys.argv[1].split("+")[1:])
dots = set()
for line in sys.stdin:
    m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
    if m:
        x, y, *rgb = (int(v) for v in m.groups())
        if max(rgb) - min(rgb) > 60:
            dots.add((x, y))
blobs = []
while dots:
    todo, blob = [dots.pop()], []
    while todo:
        x, y = todo.pop()
        blob.append((x, y))
        for n in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
            if n in dots:
                dots.remove(n)
                todo.append(n)
    w = max(p[0] for p in blob) - min(p[0] for p in blob)
    h = max(p[1] for p in blob) - min(p[1] for p in blob)
    if 15 <= len(blob) <= 400 and w < 24 and h < 24:
        blobs.append(blob)
if len(blobs) != 2:
    sys.exit("%d dots in the graph" % len(blobs))
leaf = min(blobs, key=len)
print(x0 + sum(p[0] for p in leaf) // len(leaf), y0 + sum(p[1] for p in leaf) // len(leaf))
' "$region"
}

# A whiteboard made from the tree's tools and drawn on with the keys alone.
tour_draw() {
  start
  tour_key "$TOUR_WIN" ctrl+alt+b
  tour_type "$TOUR_WIN" "Sketch"
  tour_key "$TOUR_WIN" Return
  tour_wait_title "^Sketch · " 30 >/dev/null || fail "Ctrl+Alt+B made no whiteboard"
  local board=$vault/Sketch.svg
  tour_wait 30 test -f "$board" || fail "the new whiteboard has no file"
  # A text box, typed into.
  tour_key "$TOUR_WIN" t
  tour_type "$TOUR_WIN" "Sow beans"
  tour_key "$TOUR_WIN" Escape
  tour_wait 30 tour_file_holds "$board" "Sow beans" || fail "the text box did not reach the file: $(cat "$board")"
  # A card of a note, then an arrow from the card to the text box.
  tour_key "$TOUR_WIN" n
  tour_type "$TOUR_WIN" "Welcome to Tavry"
  tour_key "$TOUR_WIN" Return
  tour_wait 30 _kinds "$board" "rect text" || fail "the note card did not reach the file: $(cat "$board")"
  tour_key "$TOUR_WIN" a Tab Return
  tour_wait 30 _kinds "$board" "arrow rect text" || fail "the arrow did not reach the file: $(cat "$board")"
  shot drawn
  # The arrow, chosen once drawn, is deleted; Ctrl+Z brings it back.
  tour_key "$TOUR_WIN" Delete
  tour_wait 30 _kinds "$board" "rect text" || fail "Delete left the arrow in the file"
  tour_key "$TOUR_WIN" ctrl+z
  tour_wait 30 _kinds "$board" "arrow rect text" || fail "Ctrl+Z did not bring the arrow back"
  stop
}

# _kinds FILE KINDS: whether the board's elements are of these kinds (sorted, blank-separated).
_kinds() {
  [ "$(grep -o 'data-v-kind="[a-z]*"' "$1" 2>/dev/null | sed 's/.*="\(.*\)"/\1/' | sort | xargs)" = "$2" ]
}

_two_boards() { [ "$(xdotool search --onlyvisible --name "^Garden plan · " | wc -l)" -ge 2 ]; }

# Both shapes moved in the file: the bed 40 to the right, the pond 40 down.
_both_moved() {
  local now
  now=$(shapes "$vault/Garden plan.svg")
  grep -q "rect .*('x', '100').*('y', '60')" <<<"$now" && grep -q "rect .*('x', '420').*('y', '280')" <<<"$now"
}

# The two windows, side by side, show the same board (their halves of the screen under the title
# bars: DIR/left.png and DIR/right.png).
_windows_agree() {
  import -window root "$1/both.png"
  convert "$1/both.png" -crop 636x700+2+150 +repage "$1/left.png"
  convert "$1/both.png" -crop 636x700+642+150 +repage "$1/right.png"
  [ "$(_boards_differ "$1/left.png" "$1/right.png")" -lt 300 ]
}

# _fit_both FIRST SECOND DIR: "0" (the whole board) in both windows; whether they then agree.
_fit_both() {
  tour_key "$1" 0
  tour_key "$2" 0
  _windows_agree "$3"
}

# _boards_differ A B: how many pixels differ between the boards two screenshots of a window show:
# the white of their canvases, inside the ring of the one that has the keys. Whether a window that
# lost the keys to the other still shows its ring is up to the X server's timing, not the board.
_boards_differ() {
  local box
  box=$(for f in "$1" "$2"; do
    convert "$f" -fill black +opaque white -format '%@\n' info:
  done | sed 's/[x+]/ /g' | awk '
    NR == 1 || $3 > x0 { x0 = $3 }
    NR == 1 || $4 > y0 { y0 = $4 }
    NR == 1 || $1 + $3 < x1 { x1 = $1 + $3 }
    NR == 1 || $2 + $4 < y1 { y1 = $2 + $4 }
    END { x0 += 3; y0 += 3; x1 -= 3; y1 -= 3; if (x1 > x0 && y1 > y0) printf "%dx%d+%d+%d", x1 - x0, y1 - y0, x0, y0 }')
  if [ -z "$box" ]; then
    echo 999999
    return
  fi
  convert "$1" -crop "$box" +repage "$1.board.png"
  convert "$2" -crop "$box" +repage "$2.board.png"
  tour_changed "$1.board.png" "$2.board.png"
}

case "$part" in
  board | draw | embeds | views | graph | shared) "tour_$part" ;;
  *) fail "no tour of a part named $part" ;;
esac
echo "ok: the $part tour"
