// Draws a whiteboard's elements as SVG nodes of the page, one node per element kept by id, so an
// edit redraws only what it changed. Pictures are asked for through `source(src, set)`, which
// calls `set(url)` once the picture is at hand. What another program's SVG kept as it was is
// drawn from its own XML, without scripts, event handlers or outside addresses.
import {fontSize, lineHeight, num, parsePair, prop, quads, readNumber} from "./geometry.js";

const kSvgNs = "http://www.w3.org/2000/svg";

function node(tag, attrs = {}) {
  const n = document.createElementNS(kSvgNs, tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v !== "" && v !== undefined && v !== null) n.setAttribute(k, String(v));
  }
  return n;
}

// An attribute another program wrote, kept as "x:name", is drawn unless it could run or fetch
// something.
function safeAttr(name, value) {
  const n = name.toLowerCase();
  if (n.startsWith("on") || n === "href" || n.endsWith(":href") || n === "src") return false;
  return !/url\s*\(\s*['"]?\s*(?!#)/i.test(value) && !/javascript:/i.test(value);
}

function keptAttrs(el, n) {
  for (const [k, v] of Object.entries(el.props || {})) {
    if (!k.startsWith("x:")) continue;
    const name = k.slice(2);
    if (!/^[A-Za-z_][\w.:-]*$/.test(name) || !safeAttr(name, v)) continue;
    try {
      n.setAttribute(name, v);
    } catch {
      // A name the page cannot hold as an attribute is left out.
    }
  }
}

function paint(el, n, fallbackFill) {
  const fill = prop(el, "fill") || fallbackFill;
  if (fill) n.setAttribute("fill", fill);
  const stroke = prop(el, "stroke");
  if (stroke) {
    n.setAttribute("stroke", stroke);
    if (readNumber(prop(el, "sw"))) n.setAttribute("stroke-width", prop(el, "sw"));
    n.setAttribute("stroke-linecap", el.kind === "arrow" ? "butt" : "round");
    n.setAttribute("stroke-linejoin", "round");
  }
  if (prop(el, "o")) n.setAttribute("opacity", prop(el, "o"));
  if (prop(el, "blend")) n.style.mixBlendMode = prop(el, "blend");
}

// The transform the board's writer gives the element: rotation, flip and stretch about its box.
export function transformOf(el) {
  const [px, py] = parsePair(prop(el, "p"));
  const [w, h] = parsePair(prop(el, "s"));
  const cx = px + w / 2, cy = py + h / 2;
  const parts = [];
  const rot = readNumber(prop(el, "rot"));
  if (rot) parts.push(`rotate(${num(rot)} ${num(cx)} ${num(cy)})`);
  if (prop(el, "fl")) {
    const [a, b] = parsePair(prop(el, "fl"));
    const fx = a === -1 ? -1 : 1, fy = b === -1 ? -1 : 1;
    if (fx !== 1 || fy !== 1) parts.push(`translate(${num(cx)} ${num(cy)}) scale(${fx} ${fy}) translate(${num(-cx)} ${num(-cy)})`);
  }
  if (prop(el, "st")) {
    let [sx, sy] = parsePair(prop(el, "st"));
    sx = sx || 1;
    sy = sy || 1;
    if (sx !== 1 || sy !== 1) parts.push(`translate(${num(px)} ${num(py)}) scale(${num(sx)} ${num(sy)}) translate(${num(-px)} ${num(-py)})`);
  }
  return parts.join(" ");
}

function textLines(el) {
  return (prop(el, "wrap") || prop(el, "tx")).split("\n");
}

function lines(parent, list, x, y, lh) {
  list.forEach((line, i) => {
    const t = node("tspan", {x: num(x), y: num(y + i * lh)});
    t.textContent = line;
    parent.append(t);
  });
}

function shapeNode(el) {
  const [px, py] = parsePair(prop(el, "p"));
  const [w, h] = parsePair(prop(el, "s"));
  if (el.kind === "ellipse") {
    return node("ellipse", {cx: num(px + w / 2), cy: num(py + h / 2), rx: num(Math.abs(w / 2)), ry: num(Math.abs(h / 2))});
  }
  const r = readNumber(prop(el, "r"));
  return node("rect", {x: num(Math.min(px, px + w)), y: num(Math.min(py, py + h)), width: num(Math.abs(w)), height: num(Math.abs(h)), rx: r ? num(r) : ""});
}

function boxed(el) {
  const g = node("g");
  const shape = shapeNode(el);
  keptAttrs(el, shape);
  paint(el, shape, "none");
  g.append(shape);
  if (prop(el, "tx") || prop(el, "wrap")) {
    const [px, py] = parsePair(prop(el, "p"));
    const [w, h] = parsePair(prop(el, "s"));
    const f = fontSize(el), lh = lineHeight(f);
    const list = textLines(el);
    const cx = px + w / 2;
    const base = py + 6 + (h - 12) / 2 - (list.length * lh) / 2 + 0.75 * lh;
    const t = node("text", {"font-size": num(f), fill: prop(el, "tf") || "#000000", "text-anchor": "middle"});
    lines(t, list, cx, base, lh);
    g.append(t);
  }
  if (prop(el, "link")) g.classList.add("board-linked");
  return g;
}

function textNode(el) {
  const [px, py] = parsePair(prop(el, "p"));
  const [, h] = parsePair(prop(el, "s"));
  const f = fontSize(el), lh = lineHeight(f);
  let list = textLines(el);
  if (h > 0) list = list.slice(0, Math.max(1, Math.floor(h / lh)));
  const t = node("text", {"font-size": num(f)});
  keptAttrs(el, t);
  paint(el, t, "#000000");
  lines(t, list, px, py, lh);
  return t;
}

// A line, and for an arrow its head drawn as a small triangle at the far end.
function lineNode(el) {
  const [ax, ay] = parsePair(prop(el, "p"));
  const [bx, by] = parsePair(prop(el, "p2"));
  const g = node("g");
  const line = node("line", {x1: num(ax), y1: num(ay), x2: num(bx), y2: num(by)});
  keptAttrs(el, line);
  paint(el, line, "");
  if (!prop(el, "stroke") && !prop(el, "x:stroke") && !prop(el, "x:style")) line.setAttribute("stroke", "#555555");
  g.append(line);
  const len = Math.hypot(bx - ax, by - ay);
  if (el.kind === "arrow" && len > 0) {
    const sw = readNumber(prop(el, "sw")) || 1.5;
    const ux = (bx - ax) / len, uy = (by - ay) / len, s = 4 * sw + 4;
    const pts = [[bx, by], [bx - s * ux + (s / 2) * uy, by - s * uy - (s / 2) * ux],
      [bx - s * ux - (s / 2) * uy, by - s * uy + (s / 2) * ux]];
    g.append(node("path", {d: `M${pts.map((p) => p.map(num).join(",")).join("L")}z`, fill: prop(el, "stroke") || "#555555"}));
  }
  return g;
}

function penNode(el) {
  const n = node("path", {d: prop(el, "d")});
  keptAttrs(el, n);
  paint(el, n, "none");
  if (!prop(el, "stroke") && !n.getAttribute("stroke") && !n.getAttribute("style")) n.setAttribute("stroke", "#333333");
  return n;
}

function imageNode(el, source) {
  const [px, py] = parsePair(prop(el, "p"));
  const [w, h] = parsePair(prop(el, "s"));
  const img = node("image", {x: num(px), y: num(py), width: num(Math.abs(w)), height: num(Math.abs(h)), preserveAspectRatio: "none"});
  keptAttrs(el, img);
  source(prop(el, "src"), (url) => img.setAttribute("href", url));
  return img;
}

// A page of an imported document: its picture as a column of tiles ("src@height src@height").
function pageNode(el, source) {
  const [px, py] = parsePair(prop(el, "p"));
  const [w] = parsePair(prop(el, "s"));
  const g = node("g");
  g.append(node("rect", {x: num(px), y: num(py), width: num(Math.abs(w)), height: num(Math.abs(parsePair(prop(el, "s"))[1])), fill: "#ffffff", stroke: "#d0d0d0"}));
  let y = py;
  for (const tile of prop(el, "tiles").split(/\s+/).filter(Boolean)) {
    const at = tile.lastIndexOf("@");
    const src = at < 0 ? tile : tile.slice(0, at);
    const h = at < 0 ? 0 : readNumber(tile.slice(at + 1));
    const img = node("image", {x: num(px), y: num(y), width: num(Math.abs(w)), height: num(h), preserveAspectRatio: "none"});
    source(src, (url) => img.setAttribute("href", url));
    g.append(img);
    y += h;
  }
  return g;
}

function highlightNode(el) {
  const g = node("g", {fill: prop(el, "fill") || "#ffd54a", opacity: prop(el, "o") || "0.4"});
  const mk = prop(el, "mk");
  for (const [x, y, w, h] of quads(prop(el, "q"))) {
    if (mk === "st") g.append(node("rect", {x: num(x), y: num(y + h / 2 - 1), width: num(w), height: "2"}));
    else if (mk === "ul") g.append(node("rect", {x: num(x), y: num(y + h - 2), width: num(w), height: "2"}));
    else g.append(node("rect", {x: num(x), y: num(y), width: num(w), height: num(h)}));
  }
  return g;
}

function proseNode(el) {
  const [px, py] = parsePair(prop(el, "p"));
  const [w, h] = parsePair(prop(el, "s"));
  const g = node("g");
  g.append(node("rect", {x: num(px), y: num(py), width: num(w), height: num(h), fill: prop(el, "fill") || "#fffbe6", stroke: "#e0d8a8"}));
  const f = fontSize(el), lh = lineHeight(f);
  const t = node("text", {"font-size": num(f), fill: "#000000"});
  lines(t, textLines(el).slice(0, Math.max(1, Math.floor((h - 8) / lh))), px + 8, py + 4 + f, lh);
  g.append(t);
  return g;
}

const kDroppedTags = new Set(["script", "style", "foreignObject", "iframe", "object", "embed", "use", "animate", "set", "animateTransform", "animateMotion"]);

// Another program's element, parsed as SVG and stripped of what could run, reach outside or dress
// anything but itself.
export function sanitizedRaw(xml) {
  const doc = new DOMParser().parseFromString(`<svg xmlns="${kSvgNs}" xmlns:xlink="http://www.w3.org/1999/xlink">${xml}</svg>`, "image/svg+xml");
  if (doc.getElementsByTagName("parsererror").length) return null;
  const root = doc.documentElement;
  // Only SVG's own drawing elements stay: a style sheet would restyle the whole window, and an
  // element of another namespace (XHTML's style, link or iframe) is not drawing at all.
  for (const n of [...root.querySelectorAll("*")]) {
    if (n.namespaceURI !== kSvgNs || kDroppedTags.has(n.localName)) n.remove();
  }
  for (const n of root.querySelectorAll("*")) {
    for (const a of [...n.attributes]) {
      const keep = safeAttr(a.name, a.value) ||
        ((a.name === "href" || a.name === "xlink:href") && /^(#|data:image\/(png|jpeg|gif|webp);)/i.test(a.value));
      if (!keep) n.removeAttributeNS(a.namespaceURI, a.localName);
    }
  }
  const g = node("g");
  for (const child of [...root.childNodes]) g.append(document.importNode(child, true));
  return g;
}

// The node that draws one live element; `source(src, set)` resolves pictures.
export function drawElement(el, source) {
  let n;
  switch (el.kind) {
    case "rect":
    case "ellipse":
      n = boxed(el);
      break;
    case "text":
      n = textNode(el);
      break;
    case "line":
    case "arrow":
      n = lineNode(el);
      break;
    case "pen":
      n = penNode(el);
      break;
    case "image":
      n = imageNode(el, source);
      break;
    case "page":
      n = pageNode(el, source);
      break;
    case "highlight":
      n = highlightNode(el);
      break;
    case "prose":
      n = proseNode(el);
      break;
    case "raw":
      n = sanitizedRaw(prop(el, "raw")) || node("g");
      break;
    default:
      n = boxed(el);
  }
  const t = transformOf(el);
  if (t && el.kind !== "raw") n.setAttribute("transform", t);
  n.dataset.id = el.id;
  n.classList.add("board-el");
  return n;
}

export {node as svgNode};
