// The history dialog: a note's versions grouped into editing sessions, newest first, each with who
// made it and when; the chosen version beside today's text with the differences marked, and its
// properties beside today's. "Restore" brings the version back as a new edit: its body through the
// editor, so Ctrl+Z takes it back, and its properties through the service, taken back with it.
// For a folder the dialog lists the folder's events instead.
//
// Keys: Up and Down choose a version, Left and Right fold and unfold a session, Tab reaches
// "Restore", Escape closes.
import {call} from "./bridge.js";
import {diffRows} from "./diff_marks.js";
import {fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {fieldText} from "./property_value.js";
import {shownName} from "./shown_name.js";
import {timeText, whenText} from "./when.js";

const $ = (id) => document.getElementById(id);
// More sessions than the list shows at once, the newest unfolded: those drawn before the dialog is
// first painted.
const kFirstSessions = 40;

export class HistoryDialog {
  // hooks: editor (the NoteEditor), error(e), restored(path) after a restore, propertiesBack(path)
  // once an undo or redo of a restore set the note's properties again, done() once closed.
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("history");
    this.list = $("history-list");
    this.path = "";
    this.sessions = [];
    this.chosen = null;   // the chosen version's record
    this.asked = 0;
    this.undo = null;     // the last restore, for Ctrl+Z and Ctrl+Shift+Z in the editor
    this.list.addEventListener("keydown", (e) => this.key(e));
    this.list.addEventListener("click", (e) => this.clicked(e));
    $("history-restore").addEventListener("click", () => this.restore());
    $("history-close").addEventListener("click", () => this.dialog.close());
    this.dialog.addEventListener("close", () => hooks.done());
  }

  // Opens the history of a note, or with `folder` of a folder. `since` is when it was asked for.
  async open(path, folder, since = performance.now()) {
    const ticket = ++this.asked;
    this.path = path;
    this.folder = folder;
    this.chosen = null;
    // Asked first: the service answers while the dialog is laid out.
    const asked = performance.now();
    const asking = call(folder ? "FolderHistory" : "NoteHistory", path);
    $("history-title").textContent = `History of ${path ? shownName(path) : "the vault"}`;
    $("history-view").hidden = folder;
    this.list.replaceChildren();
    if (!this.dialog.open) this.dialog.showModal();
    this.list.focus();
    let answer;
    try {
      answer = await asking;
    } catch (e) {
      if (ticket === this.asked) this.hooks.error(e);
      return;
    }
    if (ticket !== this.asked) return;
    const answered = performance.now();
    const items = Array.isArray(answer) ? answer : [];
    let count;
    if (folder) {
      this.drawEvents(items);
      count = `${items.length} events`;
    } else {
      this.sessions = items;
      this.drawSessions(0, kFirstSessions);
      const versions = items.reduce((n, s) => n + (s.versions || []).length, 0);
      count = `${versions} versions in ${items.length} sessions`;
    }
    await afterPaint();
    report(`panel history ${ms(performance.now() - since)} ms, the call ${ms(answered - asked)} ms, ` +
           `${count}, ${path}`);
    // The sessions below the first screen follow once it is painted.
    if (!folder && ticket === this.asked) this.drawSessions(kFirstSessions);
    // The newest version is shown once the list is on the screen.
    const first = ticket === this.asked && this.list.querySelector(".version");
    if (first) this.choose(first);
  }

  // Draws the sessions from `from` to before `to`, after those drawn already.
  drawSessions(from = 0, to = this.sessions.length) {
    const rows = [];
    this.sessions.slice(from, to).forEach((s, k) => {
      const i = from + k;
      const session = document.createElement("li");
      session.className = "session";
      session.dataset.index = String(i);
      session.setAttribute("aria-expanded", String(i === 0));
      const head = document.createElement("div");
      head.className = "session-head";
      const n = (s.versions || []).length;
      head.textContent = joined(spanOf(s.from, s.to), whoOf(s), `${n} ${n === 1 ? "version" : "versions"}`);
      session.append(head);
      if (i === 0) session.append(this.versionList(s));
      rows.push(session);
    });
    if (from === 0) fillList(this.list, rows, "This note has no history on this device yet.");
    else this.list.append(...rows);
  }

  versionList(session) {
    const list = document.createElement("ul");
    list.className = "versions";
    for (const v of session.versions || []) {
      const item = document.createElement("li");
      item.className = "version";
      item.dataset.hash = v.hash;
      item.setAttribute("role", "option");
      item.version = v;
      const what = v.props ? "properties" : `version ${v.version}`;
      item.textContent = joined(what, timeText(v.time), whoOf(v));
      list.append(item);
    }
    return list;
  }

  drawEvents(events) {
    const rows = events.map((e) => {
      const item = document.createElement("li");
      item.className = "folder-event";
      const from = e.from ? ` (from ${shownName(e.from)})` : "";
      item.textContent = `${whenText(e.time)} · ${e.kind} · ${shownName(e.path)}${from}`;
      return item;
    });
    fillList(this.list, rows, "Nothing has happened in this folder yet.");
  }

  toggleSession(session, open) {
    const expanded = session.getAttribute("aria-expanded") === "true";
    if (open === expanded) return;
    session.setAttribute("aria-expanded", String(open));
    if (open) session.append(this.versionList(this.sessions[Number(session.dataset.index)]));
    else session.querySelector(".versions")?.remove();
  }

  key(e) {
    if (this.folder) return;
    const shown = [...this.list.querySelectorAll(".version, .session-head")];
    const at = this.list.querySelector(".version.chosen") || shown[0];
    if (!at) return;
    const session = at.closest(".session");
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const rows = shown.filter((r) => r.classList.contains("version"));
      const i = rows.indexOf(at) + (e.key === "ArrowDown" ? 1 : -1);
      if (i >= 0 && i < rows.length) this.choose(rows[i]);
      else if (e.key === "ArrowDown") this.openNext(session);
    } else if (e.key === "ArrowRight") {
      e.preventDefault();
      this.toggleSession(session, true);
    } else if (e.key === "ArrowLeft") {
      e.preventDefault();
      this.toggleSession(session, false);
      const head = session.querySelector(".session-head");
      if (head) head.scrollIntoView({block: "nearest"});
    }
  }

  // Past the last shown version, the next session unfolds and its newest version is chosen.
  openNext(session) {
    const next = session && session.nextElementSibling;
    if (!next || !next.classList.contains("session")) return;
    this.toggleSession(next, true);
    const first = next.querySelector(".version");
    if (first) this.choose(first);
  }

  clicked(e) {
    const version = e.target.closest(".version");
    if (version) {
      this.choose(version);
      return;
    }
    const head = e.target.closest(".session-head");
    if (head) {
      const session = head.closest(".session");
      this.toggleSession(session, session.getAttribute("aria-expanded") !== "true");
    }
  }

  // Shows the version beside today's text.
  async choose(item) {
    for (const c of this.list.querySelectorAll(".version.chosen")) c.classList.remove("chosen");
    item.classList.add("chosen");
    item.scrollIntoView({block: "nearest"});
    const v = item.version;
    this.chosen = v;
    const ticket = ++this.asked;
    const asked = performance.now();
    $("history-restore").disabled = true;
    const newest = this.sessions[0] ? this.sessions[0].hash : "";
    let body;
    let props;
    try {
      [body, props] = await Promise.all([
        call("NoteVersionBody", this.path, v.hash),
        call("NoteVersionProperties", this.path, v.hash, newest),
      ]);
    } catch (e) {
      if (ticket === this.asked) this.hooks.error(e);
      return;
    }
    if (ticket !== this.asked) return;
    this.body = typeof body === "string" ? body : "";
    drawColumns(diffRows(this.body, this.hooks.editor.text()));
    drawProps(props || {});
    $("history-version-label").textContent = `Version ${v.version}, ${whenText(v.time)}`;
    $("history-restore").disabled = v.hash === newest && this.body === this.hooks.editor.text();
    await afterPaint();
    report(`panel version ${ms(performance.now() - asked)} ms, version ${v.version} of ${this.path}`);
  }

  // The chosen version comes back as a new edit; undoable in the editor.
  async restore() {
    const v = this.chosen;
    const editor = this.hooks.editor;
    if (!v || editor.path !== this.path) return;
    const newest = this.sessions[0] ? this.sessions[0].hash : "";
    let propsChanged;
    try {
      propsChanged = await call("RestoreNoteVersionProperties", this.path, v.hash);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    const before = editor.text();
    editor.replaceAll(this.body);
    this.undo = {path: this.path, before, after: editor.text(), props: propsChanged ? {back: newest, again: v.hash} : null};
    this.dialog.close();
    await editor.settle();
    this.hooks.restored(this.path, `Version ${v.version} is back (Ctrl+Z takes it back)`);
  }

  // Called for every change of the editor: an undo or redo of the restore takes the properties
  // with it.
  editorUpdated(u) {
    const undo = this.undo;
    if (!undo || !u.docChanged || this.hooks.editor.path !== undo.path) return;
    const back = u.transactions.some((t) => t.isUserEvent("undo"));
    const again = u.transactions.some((t) => t.isUserEvent("redo"));
    if (!back && !again) return;
    const now = u.state.doc.toString();
    const was = u.startState.doc.toString();
    let version = "";
    if (back && now === undo.before && was === undo.after) version = undo.props && undo.props.back;
    else if (again && now === undo.after && was === undo.before) version = undo.props && undo.props.again;
    else return;
    if (!version) return;
    call("RestoreNoteVersionProperties", undo.path, version)
        .then(() => this.hooks.propertiesBack(undo.path), (e) => this.hooks.error(e));
  }
}

// Who made a version or a session, as far as the vault knows: a name, "you", an agent; "" when
// it knows no more than an id.
function whoOf(v) {
  const name = v.authorName ? shownName(v.authorName) : v.isSelf ? "you" : "";
  if (!v.via) return name;
  const via = shownName(v.via);
  return name ? `${name} via ${via}` : `via ${via}`;
}

// The parts of a line that are known, joined by " · ".
function joined(...parts) {
  return parts.filter(Boolean).join(" · ");
}

function spanOf(from, to) {
  const a = whenText(from);
  const b = whenText(to);
  return a === b ? a : `${a} – ${b}`;
}

// The rows of `diffRows` as two columns of lines, the older text in `oldBox`, the newer in
// `newBox`.
export function drawColumns(rows, oldBox = $("history-old"), newBox = $("history-now")) {
  const old = document.createDocumentFragment();
  const now = document.createDocumentFragment();
  for (const row of rows) {
    old.append(lineOf(row.old, row.new ? "" : "gap", "del"));
    now.append(lineOf(row.new, row.old ? "" : "gap", "add"));
  }
  oldBox.replaceChildren(old);
  newBox.replaceChildren(now);
}

// One line of a column; `gap` for the side that lacks it, `marked` the class of marked stretches.
function lineOf(side, gap, marked) {
  const line = document.createElement("div");
  line.className = "diff-line";
  if (!side) {
    line.classList.add("diff-gap");
    return line;
  }
  if (side.marks.length) line.classList.add(`diff-${marked}-line`);
  let at = 0;
  for (const [from, to] of side.marks) {
    if (from > at) line.append(side.text.slice(at, from));
    const span = document.createElement("span");
    span.className = `diff-${marked}`;
    span.textContent = side.text.slice(from, to);
    line.append(span);
    at = to;
  }
  if (at < side.text.length) line.append(side.text.slice(at));
  if (!side.text) line.append("\u200b");
  return line;
}

// The version's properties; those that differ from today's show today's words too.
function drawProps(answer) {
  const changes = new Map((answer.changes || []).map((c) => [c.key, c]));
  const rows = (answer.props || []).map((p) => {
    const c = changes.get(p.key);
    changes.delete(p.key);
    return propLine(p.key, c ? c.to : null, c ? c.from : null, p);
  });
  // Properties the note has today that the version did not.
  for (const c of changes.values()) if (!c.to) rows.push(propLine(c.key, "", c.from, null));
  const box = $("history-props");
  box.hidden = rows.length === 0;
  box.replaceChildren(...rows);
}

function propLine(key, then, today, prop) {
  const line = document.createElement("div");
  line.className = "prop-change";
  const name = document.createElement("span");
  name.className = "prop-change-key";
  name.textContent = `${key}: `;
  const value = document.createElement("span");
  value.textContent = then === null ? wordsOf(prop) : then || "(not in this version)";
  line.append(name, value);
  if (today !== null) {
    line.classList.add("changed");
    const was = document.createElement("span");
    was.className = "prop-change-today";
    was.textContent = today ? ` (today: ${today})` : " (not there today)";
    line.append(was);
  }
  return line;
}

function wordsOf(prop) {
  if (!prop) return "";
  return prop.opaque ? (prop.raw || "").replace(/^[^:]*:\s*/, "") : fieldText(prop.value);
}
