// The list of notes shown under the caret while a link is typed after "[[" or "@". Up and Down
// choose, Enter or Tab puts the chosen note's link in place of what was typed, Escape closes the
// list until another link is begun. Names reach the page with textContent only.
import {EditorSelection} from "../vendor/codemirror.js";
import {linkQueryAt, linkTextFor, rankNotes} from "./link_query.js";
import {shownName} from "./shown_name.js";

// More than a link query and the character before it (link_query.js) can reach.
const kLookBehind = 64;

export class LinkPicker {
  // `notes` answers the vault's notes as {name, path}.
  constructor(notes) {
    this.notes = notes;
    this.el = null;
    this.items = [];
    this.all = [];
    this.chosen = 0;
    this.at = null;  // {from, to} of the typed trigger and query in the document
    this.dismissed = -1;  // where the trigger Escape closed the list for begins
  }

  // Follows the caret: opens, narrows or closes the list.
  update(view) {
    const sel = view.state.selection.main;
    if (!sel.empty || !view.hasFocus || view.state.readOnly) return this.close();
    // Only the end of the line before the caret can hold a link being typed: a line of megabytes
    // is never copied out on a key.
    const start = Math.max(view.state.doc.lineAt(sel.head).from, sel.head - kLookBehind);
    const q = linkQueryAt(view.state.doc.sliceString(start, sel.head), sel.head - start);
    if (!q || start + q.from === this.dismissed) return this.close();
    this.all = this.notes();
    const items = rankNotes(this.all, q.query);
    if (!items.length) return this.close();
    const from = start + q.from;
    // A narrower or another list starts from its best match again.
    if (!this.at || this.at.from !== from || this.at.to !== sel.head) this.chosen = 0;
    this.items = items;
    this.at = {from, to: sel.head};
    this.draw(view);
  }

  // A key while the list is open; whether it was the list's.
  key(view, key) {
    if (!this.at) return false;
    if (key === "Escape") {
      this.dismissed = this.at.from;
      this.close();
    } else if (key === "ArrowDown" || key === "ArrowUp") {
      const n = this.items.length;
      this.chosen = (this.chosen + (key === "ArrowDown" ? 1 : n - 1)) % n;
      this.draw(view);
    } else {
      this.pick(view, this.chosen);
    }
    return true;
  }

  pick(view, i) {
    const {from, to} = this.at;
    const text = linkTextFor(this.items[i], this.all);
    this.close();
    view.dispatch({changes: {from, to, insert: text}, selection: EditorSelection.cursor(from + text.length)});
    view.focus();
  }

  close() {
    this.at = null;
    if (this.el) this.el.hidden = true;
  }

  draw(view) {
    if (!this.el) {
      this.el = document.createElement("ul");
      this.el.className = "link-picker";
      this.el.setAttribute("role", "listbox");
      document.body.append(this.el);
    }
    const where = view.coordsAtPos(this.at.from);
    if (!where) return this.close();
    this.el.replaceChildren(...this.items.map((n, i) => this.item(view, n, i)));
    this.el.style.left = `${Math.round(where.left)}px`;
    this.el.style.top = `${Math.round(where.bottom + 4)}px`;
    this.el.hidden = false;
  }

  item(view, note, i) {
    const li = document.createElement("li");
    li.className = i === this.chosen ? "link-choice chosen" : "link-choice";
    li.setAttribute("role", "option");
    const name = document.createElement("span");
    name.textContent = shownName(note.name);
    const path = document.createElement("span");
    path.className = "link-choice-path";
    path.textContent = shownName(note.path);
    li.append(name, path);
    // mousedown, not click: the editor must not lose the caret first.
    li.addEventListener("mousedown", (e) => {
      e.preventDefault();
      this.pick(view, i);
    });
    return li;
  }
}
