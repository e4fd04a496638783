// Edits of a whiteboard as the operations the service merges ({op, id, kind?, z?, props?, at?,
// base?}): each user action becomes the operations that make it and the ones that take it back,
// and operations apply to the page's copy of the board as the service applies them, so the board
// shows an edit before its answer arrives. Pure functions; the page's board view sends them.
import {
  arrowEnds, boxOf, compareElements, num, pair, parsePair, prop, readNumber,
} from "./geometry.js";

const kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
const kFreeKeys = new Set(["d", "tx", "wrap", "raw", "src", "fill", "link", "stroke"]);

function digit(c) {
  const i = kDigits.indexOf(c);
  return c === undefined || i < 0 ? -1 : i;
}

// An order key after `low` and, when `high` sorts after it, before `high`; an empty bound is
// open. Keys are texts over 0-9a-z compared byte-wise, as the service orders elements.
export function between(low = "", high = "") {
  if (low && high && !(low < high)) high = "";
  let key = "";
  for (let i = 0; ; i++) {
    const lo = i < low.length ? digit(low[i]) : -1;
    const hi = !high || i >= high.length ? 36 : digit(high[i]);
    if (lo + 1 < hi) {
      const mid = Math.floor((lo + hi + 1) / 2);
      if (mid > 0) return key + kDigits[mid];
    }
    key += i < low.length ? low[i] : "0";
  }
}

// The value the board stores for a property: free text as it is, numbers and pairs of numbers in
// their canonical text.
export function normalizeProp(key, value) {
  const v = String(value ?? "");
  if (kFreeKeys.has(key) || key.startsWith("x:")) return v;
  const t = v.trim();
  if (t !== "" && Number.isFinite(Number(t))) return num(Number(t));
  const comma = v.indexOf(",");
  if (comma > 0 && v.indexOf(",", comma + 1) < 0) {
    const a = v.slice(0, comma).trim(), b = v.slice(comma + 1).trim();
    if (a !== "" && b !== "" && Number.isFinite(Number(a)) && Number.isFinite(Number(b))) {
      return pair(Number(a), Number(b));
    }
  }
  return v;
}

function mergeProps(props, changes) {
  const out = {...(props || {})};
  for (const [k, v] of Object.entries(changes || {})) {
    const n = normalizeProp(k, v);
    if (n === "") delete out[k];
    else out[k] = n;
  }
  return out;
}

// Applies the operations to a board held as a Map of id to element (changed in place, each
// changed element replaced by a new object); answers the ids that changed. `now` stamps a
// deletion that carries no time.
export function applyOps(board, ops, now = Date.now()) {
  const changed = new Set();
  for (const op of ops) {
    const old = board.get(op.id);
    let next = null;
    if (op.op === "add") {
      next = old ? {...old} : {id: op.id, kind: op.kind || "rect", z: op.z || "", props: {}};
    } else if (old && op.op === "set") {
      next = {...old};
    } else if (old && op.op === "del") {
      next = {...old, del: op.at || now};
    } else if (old && op.op === "restore") {
      next = {...old};
      delete next.del;
    }
    if (!next) continue;
    if ((op.op === "add" || op.op === "set") && op.kind) next.kind = op.kind;
    if ((op.op === "add" || op.op === "set") && op.z) next.z = op.z;
    if (op.props) next.props = mergeProps(next.props, op.props);
    board.set(op.id, next);
    changed.add(op.id);
  }
  return changed;
}

// ---- Actions: {ops, undo}, each a list of operations

function setOf(el, props) {
  const before = {};
  for (const k of Object.keys(props)) before[k] = prop(el, k);
  return {op: {op: "set", id: el.id, props}, undo: {op: "set", id: el.id, props: before}};
}

function action(pairs) {
  return {ops: pairs.map((p) => p.op), undo: pairs.map((p) => p.undo).reverse()};
}

export function isLocked(el) {
  return prop(el, "lock") === "1";
}

// Whether the element can be moved and resized by the page (a kept element of another program's
// SVG is drawn as it came and is never rewritten).
export function isMovable(el) {
  return el.kind !== "raw" && el.kind !== "highlight" && !isLocked(el);
}

export function isResizable(el) {
  return isMovable(el) && !["line", "arrow", "pen"].includes(el.kind);
}

// A pen path moved by (dx, dy): every absolute command's coordinates shift; relative ones follow
// the point before them, except a path's opening "m", which is absolute.
export function translatePath(d, dx, dy) {
  const out = [];
  let first = true;
  for (const m of String(d).matchAll(/([a-zA-Z])([^a-zA-Z]*)/g)) {
    const cmd = m[1];
    const nums = m[2].match(/[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/g) || [];
    const abs = cmd === cmd.toUpperCase() || (first && cmd === "m");
    let shifted = nums.map(Number);
    if (abs) {
      const upper = cmd.toUpperCase();
      shifted = shifted.map((v, i) => {
        if (upper === "H") return v + dx;
        if (upper === "V") return v + dy;
        if (upper === "A") return i % 7 === 5 ? v + dx : i % 7 === 6 ? v + dy : v;
        if (first && cmd === "m") return i < 2 ? v + (i === 0 ? dx : dy) : v;
        return v + (i % 2 === 0 ? dx : dy);
      });
    }
    first = false;
    out.push(cmd + shifted.map(num).join(" "));
  }
  return out.join("");
}

function movedProps(el, dx, dy) {
  if (el.kind === "pen") return {d: translatePath(prop(el, "d"), dx, dy)};
  const [px, py] = parsePair(prop(el, "p"));
  const props = {p: pair(px + dx, py + dy)};
  if (el.kind === "line" || el.kind === "arrow") {
    const [qx, qy] = parsePair(prop(el, "p2"));
    props.p2 = pair(qx + dx, qy + dy);
  }
  return props;
}

// The arrows joined to a changed element, their ends set again from the boxes they join as the
// board will be; `boxes` gives the new box of each changed element.
function followingArrows(board, boxes, skip) {
  const pairs = [];
  for (const el of board.values()) {
    if (el.del || skip.has(el.id) || (el.kind !== "arrow" && el.kind !== "line")) continue;
    const from = prop(el, "from"), to = prop(el, "to");
    if (!boxes.has(from) && !boxes.has(to)) continue;
    const boxFor = (id) => boxes.get(id) || (board.get(id) && !board.get(id).del ? boxOf(board.get(id)) : null);
    const a = boxFor(from), b = boxFor(to);
    if (!a || !b) continue;
    const [p, p2] = arrowEnds(a, b);
    pairs.push(setOf(el, {p: pair(...p), p2: pair(...p2)}));
  }
  return pairs;
}

function shiftBox(b, dx, dy) {
  return b && {x0: b.x0 + dx, y0: b.y0 + dy, x1: b.x1 + dx, y1: b.y1 + dy};
}

// The elements of `ids` moved by (dx, dy); locked ones and kept ones stay. Arrows joined to a
// moved element follow it.
export function moveAction(board, ids, dx, dy) {
  const pairs = [];
  const boxes = new Map();
  const moved = new Set();
  for (const id of ids) {
    const el = board.get(id);
    if (!el || el.del || !isMovable(el) || (dx === 0 && dy === 0)) continue;
    pairs.push(setOf(el, movedProps(el, dx, dy)));
    boxes.set(id, shiftBox(boxOf(el), dx, dy));
    moved.add(id);
  }
  return action([...pairs, ...followingArrows(board, boxes, moved)]);
}

// The element given the box {x0, y0, x1, y1}; a text box keeps its first line's baseline at the
// box's top plus its font size.
export function resizeAction(board, id, box) {
  const el = board.get(id);
  if (!el || el.del || !isResizable(el)) return action([]);
  const w = box.x1 - box.x0, h = box.y1 - box.y0;
  const p = el.kind === "text" ? pair(box.x0, box.y0 + readNumber(prop(el, "fs") || "16")) : pair(box.x0, box.y0);
  const pairs = [setOf(el, {p, s: pair(w, h)})];
  return action([...pairs, ...followingArrows(board, new Map([[id, box]]), new Set([id]))]);
}

// The highest z key in use, so a new element goes on top.
export function topZ(board) {
  let top = "";
  for (const el of board.values()) if ((el.z || "") > top) top = el.z;
  return top;
}

// A new element of that kind and those properties, on top of everything.
export function addAction(board, id, kind, props) {
  const z = between(topZ(board), "");
  const normal = {};
  for (const [k, v] of Object.entries(props)) {
    const n = normalizeProp(k, v);
    if (n !== "") normal[k] = n;
  }
  return {ops: [{op: "add", id, kind, z, props: normal}], undo: [{op: "del", id}]};
}

// An arrow from element `from` to element `to`, its ends on their borders.
export function arrowAction(board, id, from, to, stroke = "#555555") {
  const a = board.get(from), b = board.get(to);
  const ba = a && boxOf(a), bb = b && boxOf(b);
  if (!ba || !bb || from === to) return action([]);
  const [p, p2] = arrowEnds(ba, bb);
  return addAction(board, id, "arrow", {p: pair(...p), p2: pair(...p2), from, to, stroke, sw: "2"});
}

// The elements deleted, with the arrows that join them to anything; kept elements go too.
export function deleteAction(board, ids, at = Date.now()) {
  const gone = new Set(ids.filter((id) => board.get(id) && !board.get(id).del && !isLocked(board.get(id))));
  for (const el of board.values()) {
    if (!el.del && (gone.has(prop(el, "from")) || gone.has(prop(el, "to")))) gone.add(el.id);
  }
  const list = [...gone].sort();
  return {ops: list.map((id) => ({op: "del", id, at})), undo: list.map((id) => ({op: "restore", id}))};
}

// The element's text set to `tx`, with the text it was edited from, so that the service merges
// it onto a text that changed meanwhile.
export function textAction(board, id, tx) {
  const el = board.get(id);
  if (!el || el.del || prop(el, "tx") === tx) return action([]);
  const old = prop(el, "tx");
  const props = {tx};
  const back = {tx: old};
  if (prop(el, "wrap")) {
    props.wrap = "";
    back.wrap = prop(el, "wrap");
  }
  return {ops: [{op: "set", id, props, base: old}], undo: [{op: "set", id, props: back, base: tx}]};
}

// The live elements in canonical order.
export function sortedLive(board) {
  return [...board.values()].filter((e) => !e.del).sort(compareElements);
}
