// The right pane: the notes that link to the open note, each with the lines that do; for a tag's
// page, the notes that carry the tag.
import {call} from "./bridge.js";
import {ChoiceList} from "./choice_list.js";
import {shownName} from "./shown_name.js";

export class BacklinksPane {
  // tagFor(path) answers the tag whose page the path is, or "".
  constructor(list, {open, error, tagFor}) {
    this.list = list;
    this.open = open;
    this.error = error;
    this.tagFor = tagFor;
    this.asked = 0;
    this.choices = new ChoiceList(list, ".backlink", {
      act: (i) => this.open(list.querySelectorAll(".backlink")[i].dataset.path),
    });
    list.addEventListener("click", (e) => {
      const item = e.target.closest(".backlink");
      if (item) this.open(item.dataset.path);
    });
  }

  async show(path) {
    const ticket = ++this.asked;
    if (!path) {
      this.list.replaceChildren();
      return;
    }
    let sources;
    try {
      const tag = this.tagFor?.(path) || "";
      sources = await (tag ? call("TagSources", tag) : call("Backlinks", path));
    } catch (e) {
      if (ticket === this.asked) this.error(e);
      return;
    }
    if (ticket !== this.asked) return;
    const fragment = document.createDocumentFragment();
    for (const s of Array.isArray(sources) ? sources : []) {
      const item = document.createElement("li");
      item.className = "backlink";
      item.dataset.index = String(fragment.childNodes.length);
      item.dataset.path = s.relPath;
      const name = document.createElement("div");
      name.className = "backlink-name";
      name.textContent = shownName(s.name || s.relPath);
      item.append(name);
      for (const text of (s.snippets || []).slice(0, 3)) {
        const snippet = document.createElement("div");
        snippet.className = "backlink-snippet";
        snippet.textContent = text;
        item.append(snippet);
      }
      fragment.append(item);
    }
    if (!fragment.childNodes.length) {
      const none = document.createElement("li");
      none.className = "backlinks-empty";
      none.textContent = "No notes link here.";
      fragment.append(none);
    }
    this.list.replaceChildren(fragment);
    this.choices.redrawn();
  }
}
