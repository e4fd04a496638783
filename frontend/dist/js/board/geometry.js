// A whiteboard's geometry as the page needs it, on the board's elements as the service sends
// them ({id, kind, z, del?, props}): numbers in the board's one canonical text, each element's
// box, what lies under a point, the view's pan and zoom, resize handles and where an arrow meets
// the elements it joins. Pure functions; nothing here touches the page.

const kDefaultFontSize = 16;
const kMinZoom = 0.05;
const kMaxZoom = 8;
// The smallest box a resize leaves, in board units.
export const kMinSide = 8;

// A number as the board stores it: two decimals at most (halves away from zero), no exponent, no
// trailing zeros; "0" for anything that rounds to zero or is no finite number.
export function num(x) {
  if (!Number.isFinite(x)) return "0";
  const r = Math.sign(x) * Math.round(Math.abs(x) * 100) / 100;
  if (r === 0 || !Number.isFinite(r) || Math.abs(r) >= 1e21) return "0";
  return String(r);
}

export function pair(x, y) {
  return `${num(x)},${num(y)}`;
}

// "x,y" as two numbers; (0, 0) without a comma, 0 for a half that does not read.
export function parsePair(text) {
  const s = String(text || "");
  const comma = s.indexOf(",");
  if (comma < 0) return [0, 0];
  return [readNumber(s.slice(0, comma).trim()), readNumber(s.slice(comma + 1).trim())];
}

export function readNumber(text) {
  if (text === "" || text === undefined) return 0;
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

export function prop(el, key) {
  return (el.props && el.props[key]) || "";
}

export function fontSize(el) {
  const f = readNumber(prop(el, "fs"));
  return f === 0 ? kDefaultFontSize : f;
}

export function lineHeight(fs) {
  return Math.round(1.35 * fs);
}

// The points a pen stroke's path passes, read as the board's bounds read them: every number in
// order, paired.
export function pathPoints(d) {
  const nums = String(d || "").match(/[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/g) || [];
  const out = [];
  for (let i = 0; i + 1 < nums.length; i += 2) out.push([Number(nums[i]), Number(nums[i + 1])]);
  return out;
}

// Highlight rectangles: groups of x, y, width, height.
export function quads(q) {
  const out = [];
  for (const group of String(q || "").trim().split(/\s+/)) {
    const n = group.split(",").map(Number);
    if (n.length === 4 && n.every(Number.isFinite)) out.push(n);
  }
  return out;
}

function spanned(ax, ay, bx, by) {
  return {x0: Math.min(ax, bx), y0: Math.min(ay, by), x1: Math.max(ax, bx), y1: Math.max(ay, by)};
}

function union(a, b) {
  if (!a) return b;
  if (!b) return a;
  return {x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1)};
}

function textBox(el) {
  const [px, py] = parsePair(prop(el, "p"));
  const [w, h] = parsePair(prop(el, "s"));
  const f = fontSize(el);
  if (w > 0 && h > 0) return {x0: px, y0: py - f, x1: px + w, y1: py - f + h};
  const lines = (prop(el, "wrap") || prop(el, "tx")).split("\n");
  const longest = Math.max(1, ...lines.map((l) => [...l].length));
  return {x0: px, y0: py - f, x1: px + f * longest * 0.62, y1: py + lineHeight(f) * (lines.length - 1) + 0.3 * f};
}

// The element's box {x0, y0, x1, y1} in board units, rotation left out; null for an element
// without extent (a kept element of another program's SVG, an empty stroke).
export function boxOf(el) {
  switch (el.kind) {
    case "raw":
      return null;
    case "pen":
      return pathPoints(prop(el, "d")).reduce((acc, [x, y]) => union(acc, spanned(x, y, x, y)), null);
    case "line":
    case "arrow": {
      const [ax, ay] = parsePair(prop(el, "p"));
      const [bx, by] = parsePair(prop(el, "p2"));
      return spanned(ax, ay, bx, by);
    }
    case "text":
      return textBox(el);
    case "highlight":
      return quads(prop(el, "q")).reduce((acc, [x, y, w, h]) => union(acc, spanned(x, y, x + w, y + h)), null);
    default: {
      const [px, py] = parsePair(prop(el, "p"));
      const [w, h] = parsePair(prop(el, "s"));
      return spanned(px, py, px + w, py + h);
    }
  }
}

// The box turned by the element's rotation about its centre, as its bounding box.
export function shownBox(el) {
  const b = boxOf(el);
  const rot = readNumber(prop(el, "rot"));
  if (!b || !rot) return b;
  const cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
  const a = (rot * Math.PI) / 180, c = Math.abs(Math.cos(a)), s = Math.abs(Math.sin(a));
  const hw = (b.x1 - b.x0) / 2, hh = (b.y1 - b.y0) / 2;
  const w = hw * c + hh * s, h = hw * s + hh * c;
  return {x0: cx - w, y0: cy - h, x1: cx + w, y1: cy + h};
}

// Canonical order: z, then id, byte-wise; lower first (drawn first, below).
export function compareElements(a, b) {
  if (a.z !== b.z) return (a.z || "") < (b.z || "") ? -1 : 1;
  if (a.id !== b.id) return a.id < b.id ? -1 : 1;
  return 0;
}

export function liveSorted(elements) {
  return elements.filter((e) => !e.del).sort(compareElements);
}

function distanceToSegment(x, y, ax, ay, bx, by) {
  const dx = bx - ax, dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / len2));
  return Math.hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// Whether the point (board units) touches the element, `slop` units of tolerance for thin ones.
export function touches(el, x, y, slop) {
  if (el.kind === "line" || el.kind === "arrow") {
    const [ax, ay] = parsePair(prop(el, "p"));
    const [bx, by] = parsePair(prop(el, "p2"));
    return distanceToSegment(x, y, ax, ay, bx, by) <= slop;
  }
  if (el.kind === "pen") {
    const pts = pathPoints(prop(el, "d"));
    for (let i = 1; i < pts.length; i++) {
      if (distanceToSegment(x, y, ...pts[i - 1], ...pts[i]) <= slop) return true;
    }
    return pts.length === 1 && Math.hypot(x - pts[0][0], y - pts[0][1]) <= slop;
  }
  const b = shownBox(el);
  return Boolean(b) && x >= b.x0 - slop && x <= b.x1 + slop && y >= b.y0 - slop && y <= b.y1 + slop;
}

// The topmost live element under the point, or null; `sorted` is in canonical order.
export function elementAt(sorted, x, y, slop = 4) {
  for (let i = sorted.length - 1; i >= 0; i--) {
    if (touches(sorted[i], x, y, slop)) return sorted[i];
  }
  return null;
}

// The elements whose boxes lie wholly inside the rectangle.
export function elementsWithin(sorted, r) {
  return sorted.filter((el) => {
    const b = shownBox(el);
    return b && b.x0 >= r.x0 && b.y0 >= r.y0 && b.x1 <= r.x1 && b.y1 <= r.y1;
  });
}

// ---- The view: board point (x, y) shows at screen point ((x - view.x) * zoom, (y - view.y) * zoom)

export function toBoard(view, sx, sy) {
  return [view.x + sx / view.zoom, view.y + sy / view.zoom];
}

export function toScreen(view, x, y) {
  return [(x - view.x) * view.zoom, (y - view.y) * view.zoom];
}

export function clampZoom(z) {
  return Math.min(kMaxZoom, Math.max(kMinZoom, z));
}

// The view zoomed by `factor` about the screen point (sx, sy), which stays over the same place.
export function zoomAt(view, factor, sx, sy) {
  const zoom = clampZoom(view.zoom * factor);
  const [bx, by] = toBoard(view, sx, sy);
  return {x: bx - sx / zoom, y: by - sy / zoom, zoom};
}

// The view that shows every box whole in a screen of width by height, with a margin, at most at
// zoom 1; a board without boxes is shown around the origin.
export function fitView(boxes, width, height, margin = 24) {
  const all = boxes.filter(Boolean).reduce((acc, b) => union(acc, b), null);
  if (!all || width <= 0 || height <= 0) return {x: -width / 2, y: -height / 2, zoom: 1};
  const w = all.x1 - all.x0 + 2 * margin, h = all.y1 - all.y0 + 2 * margin;
  const zoom = clampZoom(Math.min(1, width / w, height / h));
  const cx = (all.x0 + all.x1) / 2, cy = (all.y0 + all.y1) / 2;
  return {x: cx - width / zoom / 2, y: cy - height / zoom / 2, zoom};
}

// Where a new element of `w` by `h` goes near (x, y): moved down past each box it would cover
// (with `gap` around them), at most `tries` times, so that it does not hide what is there.
export function freeSpot(boxes, x, y, w, h, gap = 16, tries = 40) {
  let top = y;
  for (let i = 0; i < tries; i++) {
    const hit = boxes.find((b) => b && x < b.x1 + gap && x + w > b.x0 - gap && top < b.y1 + gap && top + h > b.y0 - gap);
    if (!hit) break;
    top = hit.y1 + gap;
  }
  return [x, top];
}

// ---- Resizing

// The eight handles of a box, by name: n, s, e, w and the corners.
export const kHandles = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];

export function handlePoint(box, handle) {
  const x = handle.includes("w") ? box.x0 : handle.includes("e") ? box.x1 : (box.x0 + box.x1) / 2;
  const y = handle.includes("n") ? box.y0 : handle.includes("s") ? box.y1 : (box.y0 + box.y1) / 2;
  return [x, y];
}

// The box after its handle moved by (dx, dy); no side comes nearer the opposite one than
// kMinSide.
export function resized(box, handle, dx, dy) {
  const b = {...box};
  if (handle.includes("w")) b.x0 = Math.min(box.x0 + dx, box.x1 - kMinSide);
  if (handle.includes("e")) b.x1 = Math.max(box.x1 + dx, box.x0 + kMinSide);
  if (handle.includes("n")) b.y0 = Math.min(box.y0 + dy, box.y1 - kMinSide);
  if (handle.includes("s")) b.y1 = Math.max(box.y1 + dy, box.y0 + kMinSide);
  return b;
}

// ---- Arrows

export function center(box) {
  return [(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2];
}

// Where the ray from the box's centre towards (tx, ty) leaves the box.
export function borderPoint(box, tx, ty) {
  const [cx, cy] = center(box);
  const dx = tx - cx, dy = ty - cy;
  const hw = (box.x1 - box.x0) / 2, hh = (box.y1 - box.y0) / 2;
  if (dx === 0 && dy === 0) return [cx, cy];
  const s = Math.min(dx === 0 ? Infinity : hw / Math.abs(dx), dy === 0 ? Infinity : hh / Math.abs(dy));
  return [cx + dx * s, cy + dy * s];
}

// The two ends of an arrow from box a to box b, each on its box's border, facing the other.
export function arrowEnds(a, b) {
  const [ax, ay] = center(a), [bx, by] = center(b);
  return [borderPoint(a, bx, by), borderPoint(b, ax, ay)];
}
