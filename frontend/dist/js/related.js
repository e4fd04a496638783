// The notes close in meaning to the open note, under its backlinks: each with the passage that
// matched. They come from the vault's index by meaning, so they are read again when a note
// opens and when an indexing pass finished, not on every edit.
import {call} from "./bridge.js";
import {ChoiceList} from "./choice_list.js";
import {el, fillList} from "./dom.js";
import {NoteListPane} from "./note_list_pane.js";
import {shownName} from "./shown_name.js";

// The notes of a `RelatedNotes` answer that can be drawn: each with a path, named by its title
// or else its path without ".md". Anything else in the answer is left out.
export function relatedRows(answer) {
  if (!Array.isArray(answer)) return [];
  return answer.filter((n) => n && typeof n.relPath === "string" && n.relPath).map((n) => ({
    relPath: n.relPath,
    title: typeof n.title === "string" && n.title.trim() ? n.title : n.relPath.replace(/\.md$/i, ""),
    snippet: typeof n.snippet === "string" ? n.snippet : "",
  }));
}

export class RelatedNotes extends NoteListPane {
  // hooks: open(path), error(e).
  constructor(list, {open, error}) {
    super("related", "notes", error);
    this.list = list;
    this.notes = [];
    this.choices = new ChoiceList(list, ".related-note", {act: (i) => open(this.notes[i].relPath)});
    list.addEventListener("click", (e) => {
      const item = e.target.closest(".related-note");
      if (item) open(this.notes[Number(item.dataset.index)].relPath);
    });
  }

  async read(path) {
    return relatedRows(await call("RelatedNotes", path));
  }

  // The index changed: the open note's list is read again.
  refresh() {
    if (this.path) this.show(this.path);
  }

  draw(notes) {
    this.notes = notes;
    const rows = notes.map((n, i) => {
      const item = el("li", "related-note");
      item.dataset.index = String(i);
      item.dataset.path = n.relPath;
      item.setAttribute("role", "option");
      item.append(el("div", "related-name", shownName(n.title)));
      if (n.snippet) item.append(el("div", "related-snippet", n.snippet));
      return item;
    });
    fillList(this.list, rows, "No notes close in meaning yet.");
    this.choices.redrawn(this.choices.chosen);
  }
}
