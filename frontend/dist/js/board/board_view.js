// The board view: a whiteboard open in the middle pane, drawn from its elements, with pan and
// zoom, selection, moving and resizing, text boxes, note cards, arrows, deletion and undo. Every
// edit is applied to the page's copy at once and goes out as operations (BoardSync); the pointer
// and the keys reach it through BoardInput.
import {call} from "../bridge.js";
import {afterPaint, ms, report} from "../metrics.js";
import {BoardInput} from "./board_input.js";
import {BoardSync} from "./board_sync.js";
import {drawElement, svgNode} from "./draw.js";
import {fitView, handlePoint, kHandles, num, pair, shownBox, toBoard} from "./geometry.js";
import {addAction, applyOps, sortedLive} from "./ops.js";
import {pictureSource, vaultFileUrl} from "./sources.js";

const $ = (id) => document.getElementById(id);
const kViewSaveMs = 800;
// The longest side a dropped picture is placed at.
const kPlacedSide = 480;

export class BoardView {
  // hooks: error(e), state(text), follow(from, target) for a note card's link, answered(ms) for
  // each push, assets (an AssetCache), ask(label) -> Promise of a text or null.
  constructor(hooks) {
    this.hooks = hooks;
    this.pane = $("board");
    this.svg = $("board-canvas");
    this.world = svgNode("g", {class: "board-world"});
    this.overlay = svgNode("g", {class: "board-overlay"});
    this.svg.append(this.world, this.overlay);
    // What a drag carries, drawn apart from the board so that moving it repaints nothing else.
    this.lifted = svgNode("svg", {class: "board-lifted"});
    this.liftedWorld = svgNode("g");
    this.lifted.append(this.liftedWorld);
    this.lifted.hidden = true;
    this.pane.append(this.lifted);
    this.liftedIds = new Map();
    this.path = "";
    this.title = "";
    this.board = new Map();
    this.nodes = new Map();
    this.sorted = null;
    this.selection = new Set();
    this.view = {x: 0, y: 0, zoom: 1};
    this.undoStack = [];
    this.redoStack = [];
    this.sync = null;
    this.opening = 0;
    this.viewTimer = null;
    this.input = new BoardInput(this);
  }

  get shown() {
    return !this.pane.hidden;
  }

  // Opens the whiteboard at `path` (the board open before is let go first); `since` is when it
  // was asked for. Answers false when a later open overtook this one.
  async open(path, since = performance.now()) {
    const ticket = ++this.opening;
    await this.close();
    const asked = performance.now();
    const [doc, saved] = await Promise.all([
      call("OpenCanvas", path),
      call("LoadCanvasView", path).catch(() => null),
    ]);
    const answered = performance.now();
    if (ticket !== this.opening) {
      if (doc.handle) call("CloseDoc", doc.handle).catch(() => {});
      return false;
    }
    this.path = path;
    this.title = doc.title || "";
    this.board = new Map((doc.elements || []).map((e) => [e.id, e]));
    this.undoStack = [];
    this.redoStack = [];
    this.selection.clear();
    this.sync = new BoardSync(doc, this.io());
    this.pane.hidden = false;
    this.drawAll();
    if (saved && saved.zoom > 0) this.setView({x: saved.x, y: saved.y, zoom: saved.zoom}, false);
    else this.fit(false);
    this.svg.focus();
    await afterPaint();
    const n = this.live().length;
    report(`board ${ms(performance.now() - since)} ms, the call ${ms(answered - asked)} ms, ${n} elements, ${path}`);
    return true;
  }

  io() {
    return {
      push: (handle, version, ops) => call("PushCanvasOps", handle, version, ops, this.path),
      read: (handle) => call("ReadCanvas", handle),
      save: () => call("SaveCanvas", this.path, this.live(), this.title),
      replaced: (board, title) => {
        this.board = board;
        if (typeof title === "string") this.title = title;
        for (const id of this.selection) if (!board.get(id) || board.get(id).del) this.selection.delete(id);
        this.drawAll();
      },
      answered: (t) => this.hooks.answered?.(t),
      failed: (e) => this.hooks.error(e),
    };
  }

  // Sends what waits and lets the board go; the pane is hidden.
  async close() {
    const sync = this.sync;
    const path = this.path;
    this.sync = null;
    this.input.cancel();
    if (sync) {
      await sync.close();
      if (sync.handle) call("CloseDoc", sync.handle).catch(() => {});
    }
    if (path && this.viewTimer) this.saveView(path);
    this.path = "";
    this.pane.hidden = true;
    this.world.replaceChildren();
    this.overlay.replaceChildren();
    this.nodes.clear();
    this.board = new Map();
    this.sorted = null;
  }

  // Resolves once the edits made so far have been answered.
  settle() {
    return this.sync ? this.sync.idle() : Promise.resolve();
  }

  // The note at `rel` changed elsewhere (another window, another device, a program).
  noteChanged(rel) {
    if (rel === this.path && this.sync) this.sync.refresh();
  }

  moved(from, to) {
    if (this.path === from) this.path = to;
    else if (this.path.startsWith(from + "/")) this.path = to + this.path.slice(from.length);
    else return false;
    return true;
  }

  focus() {
    this.svg.focus();
  }

  live() {
    if (!this.sorted) this.sorted = sortedLive(this.board);
    return this.sorted;
  }

  // ---- Edits

  // Applies an action ({ops, undo}) to the board, sends it and keeps it for undo.
  act(action) {
    if (!action.ops.length || !this.sync) return false;
    this.applyAndSend(action.ops);
    this.undoStack.push(action);
    this.redoStack = [];
    return true;
  }

  applyAndSend(ops) {
    const changed = applyOps(this.board, ops);
    this.sorted = null;
    this.redraw(changed);
    this.sync.send(ops);
  }

  undo() {
    const a = this.undoStack.pop();
    if (!a) return;
    this.applyAndSend(a.undo);
    this.redoStack.push(a);
  }

  redo() {
    const a = this.redoStack.pop();
    if (!a) return;
    this.applyAndSend(a.ops);
    this.undoStack.push(a);
  }

  // A picture stored at `target` (a vault path or an attachment reference) placed with its top
  // left corner at the window point (cx, cy), at its own size up to kPlacedSide.
  async placePicture(target, cx, cy) {
    const src = target.startsWith("tavry-asset:") ? target : relativeFrom(this.path, target);
    const size = await pictureSize(this.hooks.assets, this.path, src);
    const r = this.svg.getBoundingClientRect();
    const inside = cx >= r.left && cx <= r.right && cy >= r.top && cy <= r.bottom;
    const [x, y] = inside ? toBoard(this.view, cx - r.left, cy - r.top) : toBoard(this.view, r.width / 3, r.height / 3);
    const scale = Math.min(1, kPlacedSide / Math.max(size[0], size[1]));
    const id = crypto.randomUUID().replace(/-/g, "").slice(0, 8);
    if (this.act(addAction(this.board, id, "image", {p: pair(x, y), s: pair(size[0] * scale, size[1] * scale), src}))) {
      this.select([id]);
    }
  }

  // ---- Drawing

  source() {
    return (src, set) => this.hooks.assets.show(this.path, src, set, this.view.zoom < 0.5 ? 1 : 0);
  }

  drawAll() {
    this.sorted = null;
    const source = this.source();
    const fragment = document.createDocumentFragment();
    this.nodes.clear();
    for (const el of this.live()) {
      const n = drawElement(el, source);
      n.dataset.z = el.z || "";
      this.nodes.set(el.id, n);
      fragment.append(n);
    }
    this.world.replaceChildren(fragment);
    this.drawSelection();
  }

  // Draws the changed elements again, in their places in the board's order.
  redraw(ids) {
    const source = this.source();
    let reorder = false;
    for (const id of ids) {
      const el = this.board.get(id);
      const old = this.nodes.get(id);
      if (!el || el.del) {
        old?.remove();
        this.nodes.delete(id);
        this.selection.delete(id);
        continue;
      }
      const n = drawElement(el, source);
      if (old && old.dataset.z === (el.z || "")) {
        old.replaceWith(n);
      } else {
        old?.remove();
        this.world.append(n);
        reorder = true;
      }
      n.dataset.z = el.z || "";
      this.nodes.set(id, n);
    }
    if (reorder) {
      for (const el of this.live()) {
        const n = this.nodes.get(el.id);
        if (n) this.world.append(n);
      }
    }
    this.drawSelection();
  }

  // Shows an element as it would be, without changing the board (a drag or resize on its way).
  preview(el) {
    const old = this.nodes.get(el.id);
    if (!old) return;
    const n = drawElement(el, this.source());
    n.dataset.z = old.dataset.z;
    old.replaceWith(n);
    this.nodes.set(el.id, n);
  }

  // Takes the elements' nodes and the selection's frame off the board for a drag on its way;
  // `carry` then moves them all by one transform, and `drop` puts them back in their places.
  lift(ids) {
    const r = this.svg.getBoundingClientRect(), pane = this.pane.getBoundingClientRect();
    Object.assign(this.lifted.style, {
      left: `${r.left - pane.left}px`, top: `${r.top - pane.top}px`, width: `${r.width}px`, height: `${r.height}px`,
      transform: "",
    });
    this.liftedWorld.setAttribute("transform", this.world.getAttribute("transform") || "");
    for (const id of ids) {
      const n = this.nodes.get(id);
      if (!n || this.liftedIds.has(id)) continue;
      const place = document.createComment("");
      n.replaceWith(place);
      this.liftedIds.set(id, place);
      this.liftedWorld.append(n);
    }
    this.lifted.append(this.overlay);
    this.lifted.hidden = false;
  }

  carry(dx, dy) {
    const z = this.view.zoom;
    this.lifted.style.transform = `translate(${num(dx * z)}px, ${num(dy * z)}px)`;
  }

  drop() {
    if (this.lifted.hidden) return;
    for (const [id, place] of this.liftedIds) {
      const n = this.nodes.get(id);
      if (n) place.replaceWith(n);
      else place.remove();
    }
    this.liftedIds.clear();
    this.liftedWorld.replaceChildren();
    this.svg.append(this.overlay);
    this.lifted.hidden = true;
  }

  drawSelection(extra = null) {
    const parts = [];
    const k = 1 / this.view.zoom;
    for (const id of this.selection) {
      const el = this.board.get(id);
      const b = el && shownBox(el);
      if (!b) continue;
      parts.push(svgNode("rect", {
        class: "board-chosen", x: b.x0 - 3 * k, y: b.y0 - 3 * k, width: b.x1 - b.x0 + 6 * k,
        height: b.y1 - b.y0 + 6 * k, "stroke-width": 1.5 * k,
      }));
      if (this.selection.size === 1 && this.input.resizable(el)) {
        for (const h of kHandles) {
          const [x, y] = handlePoint(b, h);
          parts.push(svgNode("rect", {
            class: "board-handle", "data-handle": h, x: x - 4 * k, y: y - 4 * k, width: 8 * k,
            height: 8 * k, "stroke-width": k,
          }));
        }
      }
    }
    if (extra) parts.push(extra);
    this.overlay.replaceChildren(...parts);
  }

  select(ids) {
    this.selection = new Set(ids);
    this.drawSelection();
  }

  // ---- The view

  setView(view, save = true) {
    this.view = view;
    const t = `scale(${view.zoom}) translate(${-view.x} ${-view.y})`;
    this.world.setAttribute("transform", t);
    this.overlay.setAttribute("transform", t);
    $("board-zoom").textContent = `${Math.round(view.zoom * 100)} %`;
    this.drawSelection();
    if (save) {
      clearTimeout(this.viewTimer);
      const path = this.path;
      this.viewTimer = setTimeout(() => this.saveView(path), kViewSaveMs);
    }
  }

  saveView(path) {
    clearTimeout(this.viewTimer);
    this.viewTimer = null;
    const {x, y, zoom} = this.view;
    call("SaveCanvasView", path, x, y, zoom).catch(() => {});
  }

  size() {
    const r = this.svg.getBoundingClientRect();
    return [r.width, r.height];
  }

  fit(save = true) {
    const [w, h] = this.size();
    this.setView(fitView(this.live().map(shownBox), w, h), save);
  }
}

// The path of a vault file as seen from the board's folder.
function relativeFrom(board, path) {
  return "../".repeat(board.split("/").length - 1) + path;
}

// A picture's natural size; 320 by 240 when it cannot be read.
async function pictureSize(assets, from, src) {
  const source = pictureSource(from, src);
  let url = "";
  if (source && source.find) {
    const path = await assets.find(from, source.find);
    url = path ? vaultFileUrl(path) : "";
  } else if (source) {
    url = source.url || (await assets.url(source.ref));
  }
  if (!url) return [320, 240];
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve([img.naturalWidth || 320, img.naturalHeight || 240]);
    img.onerror = () => resolve([320, 240]);
    img.src = url;
  });
}
