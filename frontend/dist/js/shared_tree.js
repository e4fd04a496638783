// The tree's "Shared with me" section: the folders and notes other people share with this person,
// each with this person's role there, the notes under their folder. A click selects a row and
// opens a note; the toolbar's rename, move and trash act on a selected note of this section
// through the shared methods. Titles, folder names and roles come from other people and are drawn
// as text.
import {call} from "./bridge.js";
import {el} from "./dom.js";
import {report} from "./metrics.js";
import {outsideText} from "./organisation_words.js";
import {roleWord} from "./share_words.js";

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);

function label(className, name, role) {
  const row = el("div", `shared-row ${className}`);
  row.append(el("span", "shared-name", name), el("span", "shared-role", roleWord(role)));
  return row;
}

export class SharedSection {
  // hooks: open(note) opens a shared note ({id, title, scope}), selected(note or null), error(e).
  constructor(hooks) {
    this.hooks = hooks;
    this.picked = null;
    this.folders = [];
  }

  async load() {
    let folders = [];
    let notes = [];
    try {
      [folders, notes] = await Promise.all([call("SharedFolders"), call("SharedWithMe")]);
    } catch (e) {
      this.hooks.error(e);
    }
    this.draw(list(folders), list(notes));
  }

  draw(folders, notes) {
    this.folders = folders;
    const items = new Map();
    const top = [];
    for (const f of folders) {
      const item = el("li", "shared-folder");
      item.dataset.id = String(f.id);
      item.dataset.scope = String(f.scope);
      item.append(label("", outsideText(f.name) || "A folder without a name", f.role), el("ul", "shared-children"));
      items.set(`${f.scope}/${f.id}`, item);
    }
    for (const f of folders) {
      const parent = f.parent && items.get(`${f.scope}/${f.parent}`);
      (parent ? parent.querySelector(".shared-children") : null)?.append(items.get(`${f.scope}/${f.id}`));
      if (!parent) top.push(items.get(`${f.scope}/${f.id}`));
    }
    for (const n of notes) {
      const item = el("li", "shared-note");
      item.dataset.id = String(n.id);
      item.dataset.scope = String(n.scope);
      const note = {id: String(n.id), scope: String(n.scope), title: outsideText(n.title) || "Untitled"};
      item.append(label("", note.title, n.role));
      item.addEventListener("click", (e) => {
        e.stopPropagation();
        this.pick(item, note);
        this.hooks.open(note);
      });
      const folder = n.folder && items.get(`${n.scope}/${n.folder}`);
      if (folder) folder.querySelector(".shared-children").append(item);
      else top.push(item);
    }
    $("shared").replaceChildren(...top);
    $("shared-section").hidden = top.length === 0;
    report(`shared ${folders.length} folders, ${notes.length} notes`);
    if (this.picked && !notes.some((n) => String(n.id) === this.picked.id)) this.pick(null, null);
  }

  pick(item, note) {
    for (const row of $("shared").querySelectorAll(".selected")) row.classList.remove("selected");
    item?.classList.add("selected");
    this.picked = note;
    this.hooks.selected(note);
  }

  // The tree's own selection was taken: this section's ends.
  unpick() {
    if (this.picked) this.pick(null, null);
  }

  // The folders a picked note can move to, as the move question offers them: [label, id].
  moveTargets() {
    const scope = this.picked ? this.picked.scope : "";
    return this.folders.filter((f) => String(f.scope) === scope)
      .map((f) => [outsideText(f.name) || "A folder without a name", String(f.id)]);
  }
}
