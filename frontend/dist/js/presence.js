// Other people on the open note: their carets and selections drawn in the editor in each person's
// colour with their name, and their pointers where they point; and this page's own caret, pointer
// and attention told to the program, which tells the others.
import {Decoration, EditorView, StateEffect, StateField, WidgetType} from "../vendor/codemirror.js";
import {call, on} from "./bridge.js";
import {codePointOffset} from "./caret_map.js";
import {marksFor} from "./peer_marks.js";

// The pointer is told at most this often.
const kPointerMs = 50;

class Flag extends WidgetType {
  constructor(mark) {
    super();
    this.mark = mark;
  }
  eq(other) {
    return other.mark.kind === this.mark.kind && other.mark.hue === this.mark.hue && other.mark.label === this.mark.label;
  }
  toDOM() {
    const el = document.createElement("span");
    el.className = this.mark.kind === "caret" ? "peer-caret" : "peer-pointer";
    el.style.setProperty("--peer", `hsl(${this.mark.hue} 75% 45%)`);
    el.dataset.device = this.mark.device;
    el.title = this.mark.label;
    if (this.mark.kind === "caret") {
      const name = document.createElement("span");
      name.className = "peer-name";
      name.textContent = this.mark.label;
      el.append(name);
    }
    return el;
  }
  ignoreEvent() { return true; }
}

const setMarks = StateEffect.define();

function decorations(marks) {
  const ranges = [];
  for (const m of marks) {
    if (m.kind === "caret" && m.to > m.from) {
      ranges.push(Decoration.mark({class: "peer-selection", attributes: {style: `background: hsl(${m.hue} 75% 55% / 0.25)`}})
        .range(m.from, m.to));
    }
    ranges.push(Decoration.widget({widget: new Flag(m), side: 1}).range(m.head));
  }
  return Decoration.set(ranges, true);
}

// The peers' marks of the editor's note; they move with the text as it is edited here.
export const peerMarks = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    marks = marks.map(tr.changes);
    for (const e of tr.effects) if (e.is(setMarks)) marks = decorations(e.value);
    return marks;
  },
  provide: (f) => EditorView.decorations.from(f),
});

export class LivePresence {
  // `editor` is the NoteEditor; hooks: error(e).
  constructor(editor, hooks) {
    this.editor = editor;
    this.hooks = hooks;
    this.show = true;
    this.peers = [];
    this.pointers = [];
    this.path = "";
    this.asking = 0;
    this.pointerAt = 0;
    this.pointerTimer = 0;
    this.pointerNext = null;
    this.announced = "";
    const content = editor.view.contentDOM;
    content.addEventListener("pointermove", (e) => this.pointed(e));
    content.addEventListener("pointerleave", () => this.left());
    on("presence:changed", () => this.refresh());
    on("presence:cursors", (list) => {
      this.pointers = Array.isArray(list) ? list : [];
      this.draw();
    });
    document.addEventListener("visibilitychange", () => {
      call("SetSyncActive", document.visibilityState !== "hidden").catch(() => {});
    });
    call("PresenceSettings").then((s) => { this.show = !s || s.show !== false; }, () => {});
  }

  // The "show others' cursors" setting; the marks go at once when it is turned off.
  setShown(show) {
    this.show = show;
    this.draw();
    if (show) this.refresh();
  }

  // The editor shows `path` now (empty: no note); leaving a note is told at once.
  shown(path) {
    if (this.path && this.path !== path) call("LeavePresence").catch(() => {});
    this.path = path;
    this.peers = [];
    this.pointers = [];
    this.announced = "";
    if (!path) return;
    this.report(this.editor.view.state);
    this.refresh();
  }

  // After every change of the editor's state: a moved caret is told.
  updated(u) {
    if (this.path && (u.selectionSet || u.docChanged)) this.report(u.state);
  }

  report(state) {
    const text = state.doc.toString();
    const {anchor, head} = state.selection.main;
    const version = this.editor.queue ? this.editor.queue.version : "";
    call("ReportPresence", this.editor.path, codePointOffset(text, anchor), codePointOffset(text, head), version || "")
      .catch(() => {});
  }

  pointed(e) {
    if (!this.path) return;
    const view = this.editor.view;
    const pos = view.posAtCoords({x: e.clientX, y: e.clientY});
    if (pos === null) return;
    this.pointerNext = codePointOffset(view.state.doc.toString(), pos);
    const wait = this.pointerAt + kPointerMs - performance.now();
    if (wait > 0) {
      if (!this.pointerTimer) this.pointerTimer = setTimeout(() => this.sendPointer(), wait);
      return;
    }
    this.sendPointer();
  }

  sendPointer() {
    clearTimeout(this.pointerTimer);
    this.pointerTimer = 0;
    if (this.pointerNext === null || !this.path) return;
    this.pointerAt = performance.now();
    // A text note's pointer is the code point under it; the line does not matter.
    call("ReportCursor", this.editor.path, this.pointerNext, 0, []).catch(() => {});
    this.pointerNext = null;
  }

  left() {
    clearTimeout(this.pointerTimer);
    this.pointerTimer = 0;
    this.pointerNext = null;
    if (this.path) call("ClearCursor").catch(() => {});
  }

  async refresh() {
    if (!this.path || !this.show) return;
    const ticket = ++this.asking;
    const path = this.path;
    let peers;
    try {
      peers = await call("NotePresence", this.editor.path);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    if (ticket !== this.asking || path !== this.path) return;
    this.peers = Array.isArray(peers) ? peers : [];
    this.draw();
  }

  draw() {
    const view = this.editor.view;
    const marks = this.show && this.path ? marksFor(view.state.doc.toString(), this.peers, this.pointers) : [];
    view.dispatch({effects: setMarks.of(marks)});
    // The log names devices and lines, never the names others chose; pointers move too often.
    const said = marks.filter((m) => m.kind === "caret")
      .map((m) => `${m.device} on line ${view.state.doc.lineAt(m.head).number} in hue ${m.hue}`).join(", ");
    if (said === this.announced) return;
    this.announced = said;
    call("Debug", `presence ${this.path}: ${said || "nobody"}`).catch(() => {});
  }
}
