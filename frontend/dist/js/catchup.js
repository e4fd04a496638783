// What changed since the person last looked: a banner above the editor when the opened note has
// changes (a row per change, its lines unfolded on click), and the folder's catch-up in the right
// pane when a folder row is selected. "Mark seen" marks either; a seen mark taken over from the
// person's other devices reads the catch-up again. Every text is set as text.
import {call} from "./bridge.js";
import {changeLine, folderAuthor, folderNoteLine, who} from "./catchup_words.js";
import {report} from "./metrics.js";
import {shownName} from "./shown_name.js";

const $ = (id) => document.getElementById(id);

function item(className, text) {
  const li = document.createElement("li");
  li.className = className;
  li.textContent = text;
  return li;
}

// One catch-up view: the element `id` with its list `listId` and its "Mark seen" button, asked
// with `method` and marked with `seenMethod`.
class CatchupView {
  constructor(hooks, {id, listId, method, seenMethod}) {
    Object.assign(this, {hooks, id, listId, method, seenMethod, path: "", asked: 0});
    $(`${id}-seen`).addEventListener("click", () => this.markSeen());
  }

  // The record for `path`; null when it failed (said through the hooks) or a later ask overtook it.
  async ask(path) {
    this.path = path;
    const asked = ++this.asked;
    if (!path) {
      this.hide();
      return null;
    }
    try {
      const record = await call(this.method, path, ...(this.method === "Catchup" ? [0] : []));
      return asked === this.asked ? record || {} : null;
    } catch (e) {
      if (asked === this.asked) this.hide();
      this.hooks.error(e);
      return null;
    }
  }

  hide() {
    $(this.id).hidden = true;
    $(this.listId).replaceChildren();
  }

  // Marks the shown path seen; nothing while the view is hidden.
  async markSeen() {
    if ($(this.id).hidden) return;
    const path = this.path;
    this.hide();
    try {
      await call(this.seenMethod, path);
      report(`panel ${this.id} seen`);
    } catch (e) {
      this.hooks.error(e);
    }
  }
}

export class CatchupBanner extends CatchupView {
  // hooks: error(e).
  constructor(hooks) {
    super(hooks, {id: "catchup", listId: "catchup-changes", method: "Catchup", seenMethod: "MarkSeen"});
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
    const record = await this.ask(path);
    if (!record) return;
    const changes = !record.unseen && Array.isArray(record.changes) ? record.changes : [];
    const by = [...new Set(changes.map(who))].join(", ");
    report(`panel catchup ${changes.length} changes${record.unseen ? ", unseen" : ""}${by ? ` by ${by}` : ""}`);
    if (!changes.length) return this.hide();
    $("catchup-changes").replaceChildren(...changes.map((c) => this.row(c)));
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
}

export class FolderCatchupPane extends CatchupView {
  // hooks: error(e), open(path).
  constructor(hooks) {
    super(hooks, {id: "folder-catchup", listId: "folder-catchup-authors", method: "FolderCatchup",
      seenMethod: "MarkFolderSeen"});
    $("folder-catchup-authors").addEventListener("click", (e) => {
      const note = e.target.closest(".folder-catchup-note");
      if (note) this.hooks.open(note.dataset.path);
    });
  }

  // Shows who changed what in the folder since it was last looked at; hides for "" or nothing.
  async show(path) {
    const record = await this.ask(path);
    if (!record) return;
    const authors = !record.unseen && Array.isArray(record.authors) ? record.authors : [];
    report(`panel folder catchup ${authors.length} authors`);
    if (!authors.length) return this.hide();
    $("folder-catchup-authors").replaceChildren(...authors.map((a) => this.author(a)));
    $("folder-catchup-title").textContent = `Changed in ${shownName(path)} since you last looked`;
    const more = $("folder-catchup-more");
    more.hidden = !record.more;
    more.textContent = record.more ? `and ${record.more} more ${record.more === 1 ? "note" : "notes"}` : "";
    $("folder-catchup").hidden = false;
  }

  author(author) {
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
    return li;
  }
}
