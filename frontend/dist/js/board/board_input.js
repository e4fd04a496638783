// What the pointer and the keys do on the board view: a click selects (Shift adds), a drag moves
// the selection, a handle resizes, a drag on the paper pans (Shift draws a selection frame), the
// wheel pans and Ctrl+wheel zooms; the keys of the README's keyboard paths do the same without a
// pointer. The tool buttons over the board start the same actions.
import {afterPaint, ms, report} from "../metrics.js";
import {
  boxOf, elementAt, elementsWithin, freeSpot, num, prop, resized, shownBox, toBoard, toScreen, zoomAt,
} from "./geometry.js";
import {svgNode} from "./draw.js";
import {
  addAction, arrowAction, deleteAction, isMovable, isResizable, moveAction, resizeAction,
  textAction,
} from "./ops.js";

const $ = (id) => document.getElementById(id);
const kStep = 10;
const kPanStep = 40;
const kZoomStep = 1.25;
// A pointer that moved less than this many pixels clicked rather than dragged.
const kDragPx = 3;

function newId() {
  const alphabet = "abcdefghijklmnopqrstuvwxyz234567";
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return [...bytes].map((b) => alphabet[b & 31]).join("");
}

function p95(list) {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return [at(0.95), at(0.5)];
}

export class BoardInput {
  constructor(board) {
    this.b = board;
    this.drag = null;
    this.frame = 0;
    this.arrowFrom = "";
    this.editing = null;
    const svg = board.svg;
    svg.addEventListener("pointerdown", (e) => this.down(e));
    svg.addEventListener("pointermove", (e) => this.move(e));
    svg.addEventListener("pointerup", (e) => this.up(e));
    svg.addEventListener("pointercancel", () => this.cancel());
    svg.addEventListener("dblclick", (e) => this.doubleClick(e));
    svg.addEventListener("wheel", (e) => this.wheel(e), {passive: false});
    svg.addEventListener("keydown", (e) => this.key(e));
    const tools = {
      "board-text": () => this.addText(), "board-card": () => this.addCard(),
      "board-arrow": () => this.startArrow(), "board-delete": () => this.deleteSelected(),
      "board-undo": () => board.undo(), "board-redo": () => board.redo(), "board-fit": () => board.fit(),
    };
    for (const [id, fn] of Object.entries(tools)) {
      $(id).addEventListener("click", () => {
        fn();
        if (!this.editing) board.focus();
      });
    }
    const editor = $("board-text-edit");
    editor.addEventListener("keydown", (e) => {
      if (e.key === "Escape" || (e.key === "Enter" && (e.ctrlKey || e.metaKey))) {
        e.preventDefault();
        e.stopPropagation();
        this.finishText();
      }
    });
    editor.addEventListener("blur", () => this.finishText());
  }

  resizable(el) {
    return isResizable(el);
  }

  point(e) {
    const r = this.b.svg.getBoundingClientRect();
    return {sx: e.clientX - r.left, sy: e.clientY - r.top};
  }

  // ---- The pointer

  down(e) {
    if (e.button !== 0 && e.button !== 1) return;
    this.b.svg.focus();
    const {sx, sy} = this.point(e);
    const [x, y] = toBoard(this.b.view, sx, sy);
    const common = {sx, sy, x, y, moved: false, frames: [], waits: [], drawn: [], latest: e};
    this.b.svg.setPointerCapture(e.pointerId);
    const handle = e.target.closest?.(".board-handle");
    if (handle && e.button === 0) {
      const id = [...this.b.selection][0];
      this.drag = {...common, kind: "resize", id, handle: handle.dataset.handle, box: boxOf(this.b.board.get(id))};
      return;
    }
    const el = e.button === 0 ? elementAt(this.b.live(), x, y, 4 / this.b.view.zoom) : null;
    if (this.arrowFrom) {
      if (el) this.finishArrow(el.id);
      return;
    }
    if (!el) {
      if (!e.shiftKey) this.b.select([]);
      this.drag = {...common, kind: e.shiftKey ? "frame" : "pan", view: this.b.view};
      return;
    }
    if (e.shiftKey) {
      const next = new Set(this.b.selection);
      if (next.has(el.id)) next.delete(el.id);
      else next.add(el.id);
      this.b.select(next);
    } else if (!this.b.selection.has(el.id)) {
      this.b.select([el.id]);
    }
    const ids = [...this.b.selection].filter((id) => isMovable(this.b.board.get(id)));
    this.drag = {...common, kind: "move", ids};
  }

  move(e) {
    const d = this.drag;
    if (!d) return;
    d.latest = e;
    if (!this.frame) this.frame = requestAnimationFrame(() => this.step());
  }

  // One frame of a drag: the latest pointer position drawn; how long the frame took from the
  // pointer's event is kept for the drag's timing.
  step() {
    this.frame = 0;
    const d = this.drag;
    if (!d) return;
    const e = d.latest;
    const begun = performance.now();
    const {sx, sy} = this.point(e);
    if (!d.moved && Math.hypot(sx - d.sx, sy - d.sy) < kDragPx) return;
    d.moved = true;
    const z = this.b.view.zoom;
    const dx = (sx - d.sx) / z, dy = (sy - d.sy) / z;
    if (d.kind === "pan") {
      this.b.setView({x: d.view.x - dx, y: d.view.y - dy, zoom: z});
    } else if (d.kind === "move") {
      if (!d.lifted) {
        this.b.lift(d.ids);
        d.lifted = true;
        d.joined = moveAction(this.b.board, d.ids, 1, 1).ops.some((op) => !d.ids.includes(op.id));
      }
      this.b.carry(dx, dy);
      if (d.joined) this.followArrows(d, dx, dy);
    } else if (d.kind === "resize") {
      const box = resized(d.box, d.handle, dx, dy);
      const el = this.b.board.get(d.id);
      const action = resizeAction(this.b.board, d.id, box);
      for (const op of action.ops) {
        const target = op.id === d.id ? el : this.b.board.get(op.id);
        this.b.preview({...target, props: {...target.props, ...op.props}});
      }
      this.b.drawSelection();
    } else if (d.kind === "frame") {
      const [x, y] = toBoard(this.b.view, sx, sy);
      d.to = [x, y];
      this.b.drawSelection(svgNode("rect", {
        class: "board-frame", x: Math.min(d.x, x), y: Math.min(d.y, y), width: Math.abs(x - d.x),
        height: Math.abs(y - d.y), "stroke-width": 1 / z,
      }));
    }
    d.frames.push(performance.now() - e.timeStamp);
    d.waits.push(begun - e.timeStamp);
    // A task queued from the frame runs once the browser has laid out and painted it.
    setTimeout(() => d.drawn.push(performance.now() - begun), 0);
  }

  // The arrows joined to the elements a drag carries, shown as they would be after it.
  followArrows(d, dx, dy) {
    for (const arrow of moveAction(this.b.board, d.ids, dx, dy).ops) {
      if (d.ids.includes(arrow.id)) continue;
      const el = this.b.board.get(arrow.id);
      this.b.preview({...el, props: {...el.props, ...arrow.props}});
    }
  }

  up(e) {
    const d = this.drag;
    if (!d) return;
    if (this.frame) {
      cancelAnimationFrame(this.frame);
      this.frame = 0;
      d.latest = e;
      this.step();
    }
    this.drag = null;
    this.b.drop();
    const z = this.b.view.zoom;
    const {sx, sy} = this.point(e);
    const dx = (sx - d.sx) / z, dy = (sy - d.sy) / z;
    if (d.kind === "move" && d.moved) {
      if (!this.b.act(moveAction(this.b.board, d.ids, dx, dy))) this.b.redraw(new Set(d.ids));
      this.reportDrag(d);
    } else if (d.kind === "resize" && d.moved) {
      this.b.act(resizeAction(this.b.board, d.id, resized(d.box, d.handle, dx, dy)));
      this.reportDrag(d);
    } else if (d.kind === "frame" && d.to) {
      const r = {x0: Math.min(d.x, d.to[0]), y0: Math.min(d.y, d.to[1]), x1: Math.max(d.x, d.to[0]), y1: Math.max(d.y, d.to[1])};
      this.b.select(elementsWithin(this.b.live(), r).map((el) => el.id));
    } else {
      this.b.drawSelection();
    }
  }

  reportDrag(d) {
    if (!d.frames.length) return;
    afterPaint().then(() => {
      const [high, mid] = p95(d.frames);
      const [wait, waitMid] = p95(d.waits);
      const [drawn, drawnMid] = p95(d.drawn);
      report(`board drag p95 ${ms(high)} ms, p50 ${ms(mid)} ms, over ${d.frames.length} frames; ` +
        `the wait for the frame p95 ${ms(wait)} ms, p50 ${ms(waitMid)} ms; ` +
        `the frame drawn p95 ${ms(drawn)} ms, p50 ${ms(drawnMid)} ms`);
    });
  }

  // A drag or an arrow on its way is dropped; the board shows what it holds.
  cancel() {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    const d = this.drag;
    this.drag = null;
    this.arrowFrom = "";
    this.b.drop();
    if (d && (d.kind === "move" || d.kind === "resize")) this.b.redraw(new Set(d.ids || [d.id]));
  }

  wheel(e) {
    e.preventDefault();
    const {sx, sy} = this.point(e);
    if (e.ctrlKey || e.metaKey) {
      this.b.setView(zoomAt(this.b.view, Math.exp(-e.deltaY / 300), sx, sy));
    } else {
      const z = this.b.view.zoom;
      this.b.setView({x: this.b.view.x + e.deltaX / z, y: this.b.view.y + e.deltaY / z, zoom: z});
    }
  }

  doubleClick(e) {
    const {sx, sy} = this.point(e);
    const [x, y] = toBoard(this.b.view, sx, sy);
    const el = elementAt(this.b.live(), x, y, 4 / this.b.view.zoom);
    if (!el) return;
    if (prop(el, "link") && (e.ctrlKey || e.metaKey || el.kind !== "text")) this.follow(el);
    else this.editText(el);
  }

  follow(el) {
    const link = prop(el, "link");
    if (link) this.b.hooks.follow(this.b.path, link);
  }

  // ---- The keys

  key(e) {
    if (e.target !== this.b.svg) return;
    const mod = e.ctrlKey || e.metaKey;
    const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const run = this.keyAction(e, mod, k);
    if (!run) return;
    e.preventDefault();
    e.stopPropagation();
    run();
  }

  keyAction(e, mod, k) {
    const one = () => (this.b.selection.size === 1 ? this.b.board.get([...this.b.selection][0]) : null);
    if (mod && !e.altKey) {
      if (k === "z") return e.shiftKey ? () => this.b.redo() : () => this.b.undo();
      if (k === "y") return () => this.b.redo();
      if (k === "a") return () => this.b.select(this.b.live().map((el) => el.id));
      if (k === "Enter") return () => one() && this.follow(one());
      return null;
    }
    if (k.startsWith("Arrow")) return () => this.arrowKey(e, k);
    if (this.arrowFrom && (k === "Tab" || k === "Enter")) {
      return k === "Tab" ? () => this.cycle(e.shiftKey ? -1 : 1, true) : () => this.finishArrow(this.arrowTarget);
    }
    const plain = {
      Escape: () => this.escape(), Delete: () => this.deleteSelected(), Backspace: () => this.deleteSelected(),
      Tab: () => this.cycle(e.shiftKey ? -1 : 1), Enter: () => one() && this.editText(one()),
      t: () => this.addText(), n: () => this.addCard(), a: () => this.startArrow(),
      "+": () => this.zoomBy(kZoomStep), "=": () => this.zoomBy(kZoomStep),
      "-": () => this.zoomBy(1 / kZoomStep), 0: () => this.b.fit(),
    };
    if (e.altKey || (e.shiftKey && k !== "Tab" && k !== "+")) return null;
    return plain[k] || null;
  }

  arrowKey(e, k) {
    const dx = k === "ArrowLeft" ? -1 : k === "ArrowRight" ? 1 : 0;
    const dy = k === "ArrowUp" ? -1 : k === "ArrowDown" ? 1 : 0;
    const step = e.shiftKey ? 1 : kStep;
    const ids = [...this.b.selection];
    if (!ids.length) {
      const z = this.b.view.zoom;
      this.b.setView({x: this.b.view.x + (dx * kPanStep) / z, y: this.b.view.y + (dy * kPanStep) / z, zoom: z});
    } else if (e.altKey && ids.length === 1) {
      const box = boxOf(this.b.board.get(ids[0]));
      if (box) this.b.act(resizeAction(this.b.board, ids[0], resized(box, "se", dx * step, dy * step)));
    } else {
      this.b.act(moveAction(this.b.board, ids, dx * step, dy * step));
    }
  }

  zoomBy(factor) {
    const [w, h] = this.b.size();
    this.b.setView(zoomAt(this.b.view, factor, w / 2, h / 2));
  }

  escape() {
    if (this.arrowFrom) {
      this.arrowFrom = "";
      this.b.hooks.state("");
      this.b.drawSelection();
    } else {
      this.b.select([]);
    }
  }

  // Chooses the next (or previous) element in the board's order; while an arrow is being drawn,
  // the element it would go to.
  cycle(dir, target = false) {
    const live = this.b.live().filter((el) => el.kind !== "raw");
    if (!live.length) return;
    const current = target ? this.arrowTarget : [...this.b.selection].pop();
    const at = live.findIndex((el) => el.id === current);
    const next = live[(at + dir + live.length) % live.length];
    if (!target) {
      this.b.select([next.id]);
      this.keepInView(next);
      return;
    }
    this.arrowTarget = next.id;
    const b = shownBox(next);
    this.b.drawSelection(svgNode("rect", {
      class: "board-target", x: b.x0 - 4, y: b.y0 - 4, width: b.x1 - b.x0 + 8, height: b.y1 - b.y0 + 8,
    }));
  }

  // Pans just enough to show the element.
  keepInView(el) {
    const b = shownBox(el);
    if (!b) return;
    const [w, h] = this.b.size();
    const [x0, y0] = toScreen(this.b.view, b.x0, b.y0);
    const [x1, y1] = toScreen(this.b.view, b.x1, b.y1);
    const z = this.b.view.zoom;
    let {x, y} = this.b.view;
    if (x0 < 0) x += x0 / z - 20 / z;
    else if (x1 > w) x += (x1 - w) / z + 20 / z;
    if (y0 < 0) y += y0 / z - 20 / z;
    else if (y1 > h) y += (y1 - h) / z + 20 / z;
    if (x !== this.b.view.x || y !== this.b.view.y) this.b.setView({x, y, zoom: z});
  }

  // ---- Tools

  deleteSelected() {
    this.b.act(deleteAction(this.b.board, [...this.b.selection]));
  }

  // A point in the middle of the view, moved on a little for each new element so that two made
  // one after the other do not hide each other.
  // Where a new element of `w` by `h` goes: the middle of the view, below what is there.
  middle(w, h) {
    const [sw, sh] = this.b.size();
    const [x, y] = toBoard(this.b.view, sw / 2, sh / 2);
    const [fx, fy] = freeSpot(this.b.live().map(shownBox), x - w / 2, y - h / 2, w, h);
    return [num(fx), num(fy)];
  }

  addText() {
    const [x, y] = this.middle(160, 24);
    const id = newId();
    if (this.b.act(addAction(this.b.board, id, "text", {p: `${x},${y}`, tx: "", fs: "18", fill: "#1d1f24"}))) {
      this.b.select([id]);
      this.editText(this.b.board.get(id), true);
    }
  }

  async addCard() {
    const name = await this.b.hooks.ask("The note the card shows");
    this.b.focus();
    if (!name || !name.trim()) return;
    const [x, y] = this.middle(200, 72);
    const id = newId();
    const card = {p: `${x},${y}`, s: "200,72", r: "8", fill: "#eef3fb", stroke: "#8aa4cf", sw: "1.5", tx: name.trim(), link: name.trim(), fs: "15"};
    if (this.b.act(addAction(this.b.board, id, "rect", card))) this.b.select([id]);
  }

  startArrow() {
    if (this.b.selection.size !== 1) {
      this.b.hooks.state("Choose the element the arrow starts from first");
      return;
    }
    this.arrowFrom = [...this.b.selection][0];
    this.arrowTarget = "";
    this.b.hooks.state("Click the element the arrow goes to, or Tab to it and press Enter; Escape cancels");
  }

  finishArrow(to) {
    const from = this.arrowFrom;
    this.arrowFrom = "";
    this.b.hooks.state("");
    if (!to || to === from) {
      this.b.drawSelection();
      return;
    }
    const id = newId();
    if (this.b.act(arrowAction(this.b.board, id, from, to))) this.b.select([id]);
  }

  // A text field over the element's text; Escape, Ctrl+Enter or leaving it stores what it holds.
  editText(el, fresh = false) {
    if (!["text", "rect", "ellipse", "prose"].includes(el.kind) || prop(el, "lock") === "1") return;
    const field = $("board-text-edit");
    const b = shownBox(el) || {x0: 0, y0: 0, x1: 200, y1: 40};
    const [x0, y0] = toScreen(this.b.view, b.x0, b.y0);
    const [x1, y1] = toScreen(this.b.view, b.x1, b.y1);
    Object.assign(field.style, {
      left: `${x0 + this.b.svg.offsetLeft}px`, top: `${y0 + this.b.svg.offsetTop}px`, width: `${Math.max(160, x1 - x0)}px`, height: `${Math.max(48, y1 - y0)}px`,
    });
    field.value = prop(el, "tx");
    field.hidden = false;
    this.editing = {id: el.id, fresh};
    field.focus();
    field.select();
  }

  finishText() {
    const editing = this.editing;
    if (!editing) return;
    this.editing = null;
    const field = $("board-text-edit");
    field.hidden = true;
    const text = field.value;
    const el = this.b.board.get(editing.id);
    if (el && !el.del) {
      if (editing.fresh && !text.trim()) {
        // An empty new text box is no element: the one action that made it is taken back.
        this.b.undo();
        this.b.redoStack.pop();
      } else {
        this.b.act(textAction(this.b.board, editing.id, text));
      }
    }
    this.b.focus();
  }
}
