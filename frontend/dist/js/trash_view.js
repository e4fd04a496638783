// The trash: deleted notes and files together, newest first, a note's text shown when chosen;
// restore, delete for good, and empty the trash, each destructive step asking once. Nothing is
// destroyed without that answer, and a failed call leaves the list as it was.
//
// Keys: Up and Down choose, Enter restores, Delete deletes for good, Escape closes.
import {call} from "./bridge.js";
import {ChoiceList} from "./choice_list.js";
import {confirmStep} from "./confirm.js";
import {fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {shownName} from "./shown_name.js";
import {megabytes, whenText} from "./when.js";

const $ = (id) => document.getElementById(id);

export class TrashView {
  // hooks: error(e), restored(path, text) after a restore, changed() after anything was destroyed,
  // done() once closed.
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("trash-view");
    this.list = $("trash-list");
    this.entries = [];
    this.asked = 0;
    this.frees = null;   // {bytes, sure} once known
    this.choices = new ChoiceList(this.list, ".trash-item", {
      choose: (i) => this.show(i),
      act: () => this.restore(),
      key: (e) => e.key === "Delete" && (this.purge(), true),
    });
    $("trash-restore").addEventListener("click", () => this.restore());
    $("trash-purge").addEventListener("click", () => this.purge());
    $("trash-empty").addEventListener("click", () => this.empty());
    $("trash-close").addEventListener("click", () => this.dialog.close());
    this.dialog.addEventListener("close", () => hooks.done());
  }

  async open(since = performance.now()) {
    if (!this.dialog.open) this.dialog.showModal();
    this.list.focus();
    const asked = performance.now();
    if (!(await this.load())) return;
    const answered = performance.now();
    await afterPaint();
    report(`panel trash ${ms(performance.now() - since)} ms, the call ${ms(answered - asked)} ms, ` +
           `${this.entries.length} items`);
  }

  // Reads the trash again and what emptying it would free; false when the list could not be read.
  async load() {
    const ticket = ++this.asked;
    let entries;
    try {
      entries = await call("Trash");
    } catch (e) {
      if (ticket === this.asked) this.hooks.error(e);
      return false;
    }
    if (ticket !== this.asked) return false;
    this.entries = Array.isArray(entries) ? entries : [];
    this.draw();
    this.choices.choose(Math.max(this.choices.chosen, 0));
    this.measure();
    return true;
  }

  // What emptying frees: the files in the trash and the attachments only trashed notes hold. The
  // second waits for the vault to settle, so the button is named once both are known; its perf
  // line follows the trash's own.
  async measure() {
    const button = $("trash-empty");
    button.textContent = "Empty trash";
    button.disabled = this.entries.length === 0;
    this.frees = null;
    const ticket = this.asked;
    const asked = performance.now();
    let reclaim;
    try {
      reclaim = await call("TrashReclaimable");
    } catch (e) {
      return;
    }
    if (ticket !== this.asked || !reclaim) return;
    const files = this.entries.reduce((n, e) => n + (e.kind === "file" && e.size > 0 ? e.size : 0), 0);
    this.frees = {bytes: files + (reclaim.bytes > 0 ? reclaim.bytes : 0), sure: reclaim.sure !== false};
    if (this.frees.bytes > 0) button.textContent = `Empty trash — frees ${freesText(this.frees)}`;
    const answered = performance.now();
    await afterPaint();
    report(`panel reclaim ${ms(performance.now() - asked)} ms, the call ${ms(answered - asked)} ms, ` +
           `${reclaim.attachments} attachments, ${button.textContent}`);
  }

  draw() {
    const rows = this.entries.map((entry, i) => {
      const item = document.createElement("li");
      item.className = `trash-item ${entry.kind === "note" ? "trashed-note" : "trashed-file"}`;
      item.dataset.index = String(i);
      item.setAttribute("role", "option");
      const name = document.createElement("div");
      name.className = "trash-name";
      name.textContent = shownName(entry.name || entry.rel);
      const where = document.createElement("div");
      where.className = "trash-where";
      where.textContent = `${shownName(entry.rel)} · deleted ${whenText(entry.deleted)}`;
      item.append(name, where);
      return item;
    });
    fillList(this.list, rows, "The trash is empty.");
    $("trash-restore").disabled = $("trash-purge").disabled = this.entries.length === 0;
  }

  // Shows the chosen item: a note's text, a file's size.
  async show(i) {
    const entry = this.entries[i];
    const text = $("trash-preview-text");
    $("trash-preview-title").textContent = entry ? shownName(entry.name || entry.rel) : "";
    text.textContent = "";
    if (!entry) return;
    if (entry.kind !== "note") {
      text.textContent = `A file of ${megabytes(entry.size)}, from ${entry.rel}.`;
      return;
    }
    try {
      const shown = await call("TrashedNoteBody", entry.id);
      if (this.entries[this.choices.chosen] === entry) text.textContent = shown && shown.found ? shown.body : "";
    } catch (e) {
      this.hooks.error(e);
    }
  }

  async restore() {
    const entry = this.entries[this.choices.chosen];
    if (!entry) return;
    try {
      const path = entry.kind === "note" ? await call("RestoreNote", entry.id) : await call("RestoreFile", entry.rel);
      this.hooks.restored(path, `Restored ${path}`);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    await this.load();
  }

  async purge() {
    const entry = this.entries[this.choices.chosen];
    if (!entry) return;
    let text = `Delete “${entry.name || entry.rel}” for good? This cannot be undone.`;
    try {
      if (entry.kind === "note") {
        const reach = await call("PurgeReachFor", entry.id);
        const refusing = (reach && reach.refusing) || [];
        if (reach && !reach.everywhere && refusing.length) {
          text += ` It stays in ${refusing.length} shared ${refusing.length === 1 ? "folder" : "folders"} where you may not delete it.`;
        }
      }
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    await this.destroy(text, "Delete for good",
                       () => (entry.kind === "note" ? call("PurgeNote", entry.id) : call("PurgeFile", entry.rel)));
  }

  async empty() {
    const n = this.entries.length;
    if (!n) return;
    const frees = this.frees && this.frees.bytes > 0 ? ` This frees ${freesText(this.frees)}.` : "";
    const text = `Empty the trash? ${n === 1 ? "Its one item is" : `All ${n} items are`} deleted for good.${frees}`;
    await this.destroy(text, "Empty trash", () => call("EmptyTrash"));
  }

  // Asks once; only a yes runs the step. The list is read again after it.
  async destroy(question, yes, step) {
    const sure = await confirmStep(question, yes);
    this.list.focus();
    if (!sure) return;
    try {
      await step();
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    this.hooks.changed();
    await this.load();
  }
}

function freesText(frees) {
  return `${frees.sure ? "" : "up to "}${megabytes(frees.bytes)}`;
}
