// What changed since the person last looked: a banner above the editor when the opened note has
// changes (a row per change, its lines unfolded on click), and the folder's catch-up in the right
// pane when a folder row is selected. "Mark seen" marks either; a seen mark taken over from the
// person's other devices reads the catch-up again. Every text is set as text.
import {call} from "./bridge.js";
import {changeLine, folderAuthor, folderNoteLine} from "./catchup_words.js";
import {report} from "./metrics.js";

const $ = (id) => document.getElementById(id);

function item(className, text) {
  const li = document.createElement("li");
  li.className = className;
  li.textContent = text;
  return li;
}

export class CatchupBanner {
  // hooks: error(e).
  constructor(hooks) {
    this.hooks = hooks;
    this.path = "";
    this.asked = 0;
    $("catchup-seen").addEventListener("click", () => this.markSeen());
    $("catchup-changes").addEventListener("click", (e) => {
      const row = e.target.closest(".catchup-change");
      if (!row) return;
      const lines = row.querySelector(".catchup-lines");
      lines.hidden = !lines.hidden;
      row.setAttribute("aria-expanded", String(!lines.hidden));
    });
  }

  // Shows the note's changes since it was last seen; hides without any.
  async show(path) {
    this.path = path;
    const asked = ++this.asked;
    if (!path) return this.hide();
    let record;
    try {
      record = await call("Catchup", path, 0);
    } catch (e) {
      if (asked === this.asked) this.hide();
      return this.hooks.error(e);
    }
    if (asked !== this.asked) return;
    const changes = record && !record.unseen && Array.isArray(record.changes) ? record.changes : [];
    report(`panel catchup ${changes.length} changes${record && record.unseen ? ", unseen" : ""}`);
    if (!changes.length) return this.hide();
    const list = $("catchup-changes");
    list.replaceChildren(...changes.map((c) => this.row(c)));
    $("catchup-text").textContent = "Changed since you last looked";
    $("catchup").hidden = false;
  }

  row(change) {
    const li = item("catchup-change", "");
    li.setAttribute("aria-expanded", "false");
    const head = document.createElement("span");
    head.className = "catchup-head";
    head.textContent = changeLine(change);
    const lines = document.createElement("ul");
    lines.className = "catchup-lines";
    lines.hidden = true;
    for (const line of change.added || []) lines.append(item("catchup-added", `+ ${line}`));
    for (const line of change.removed || []) lines.append(item("catchup-removed", `− ${line}`));
    li.append(head, lines);
    return li;
  }

  hide() {
    $("catchup").hidden = true;
    $("catchup-changes").replaceChildren();
  }

  // Marks the note seen; nothing while the banner is hidden.
  async markSeen() {
    if ($("catchup").hidden) return;
    const path = this.path;
    this.hide();
    try {
      await call("MarkSeen", path);
      report("panel catchup seen");
    } catch (e) {
      this.hooks.error(e);
    }
  }
}

export class FolderCatchupPane {
  // hooks: error(e), open(path).
  constructor(hooks) {
    this.hooks = hooks;
    this.path = "";
    this.asked = 0;
    $("folder-catchup-seen").addEventListener("click", () => this.markSeen());
    $("folder-catchup-authors").addEventListener("click", (e) => {
      const note = e.target.closest(".folder-catchup-note");
      if (note) this.hooks.open(note.dataset.path);
    });
  }

  // Shows who changed what in the folder since it was last looked at; hides for "" or nothing.
  async show(path) {
    this.path = path;
    const asked = ++this.asked;
    if (!path) return this.hide();
    let record;
    try {
      record = await call("FolderCatchup", path);
    } catch (e) {
      if (asked === this.asked) this.hide();
      return this.hooks.error(e);
    }
    if (asked !== this.asked) return;
    const authors = record && !record.unseen && Array.isArray(record.authors) ? record.authors : [];
    report(`panel folder catchup ${authors.length} authors`);
    if (!authors.length) return this.hide();
    const rows = [];
    for (const author of authors) {
      const li = item("folder-catchup-author", "");
      const name = document.createElement("span");
      name.className = "folder-catchup-name";
      name.textContent = folderAuthor(author);
      const notes = document.createElement("ul");
      for (const note of author.notes || []) {
        const row = item(`folder-catchup-note${note.created ? " created" : ""}`, folderNoteLine(note));
        row.dataset.path = note.rel;
        notes.append(row);
      }
      li.append(name, notes);
      rows.push(li);
    }
    $("folder-catchup-authors").replaceChildren(...rows);
    $("folder-catchup-title").textContent = `Changed in ${path} since you last looked`;
    const more = $("folder-catchup-more");
    more.hidden = !record.more;
    more.textContent = record.more ? `and ${record.more} more ${record.more === 1 ? "note" : "notes"}` : "";
    $("folder-catchup").hidden = false;
  }

  hide() {
    $("folder-catchup").hidden = true;
    $("folder-catchup-authors").replaceChildren();
  }

  async markSeen() {
    const path = this.path;
    this.hide();
    try {
      await call("MarkFolderSeen", path);
    } catch (e) {
      this.hooks.error(e);
    }
  }
}
