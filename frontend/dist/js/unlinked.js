// The open note's unlinked mentions, under its backlinks: the places where other notes name it
// by its title without linking to it, each with the line that does. Enter (or a double click) on
// one turns that mention into a link. Shown only while the settings list them.
import {call} from "./bridge.js";
import {ChoiceList} from "./choice_list.js";
import {el, fillList} from "./dom.js";
import {report} from "./metrics.js";
import {NoteListPane} from "./note_list_pane.js";
import {shownName} from "./shown_name.js";

// The mentions of an `UnlinkedReferences` answer that can be linked, one row per mention in the
// answer's order: each source note's path and name, the mention's snippet, ordinal and line, and
// on the source's last row how many more mentions it holds than are listed. Anything else in the
// answer is left out.
export function unlinkedRows(answer) {
  if (!Array.isArray(answer)) return [];
  const rows = [];
  for (const s of answer) {
    if (!s || typeof s.relPath !== "string" || !s.relPath || !Array.isArray(s.mentions)) continue;
    const name = typeof s.name === "string" && s.name.trim() ? s.name : s.relPath.replace(/\.md$/i, "");
    const mentions = s.mentions.filter((m) => m && Number.isSafeInteger(m.ordinal) && m.ordinal >= 0);
    mentions.forEach((m, i) => rows.push({
      source: s.relPath,
      name,
      snippet: typeof m.snippet === "string" ? m.snippet : "",
      ordinal: m.ordinal,
      line: typeof m.line === "string" ? m.line : "",
      more: i === mentions.length - 1 && Number.isSafeInteger(s.more) && s.more > 0 ? s.more : 0,
    }));
  }
  return rows;
}

export class UnlinkedMentions extends NoteListPane {
  // hooks: error(e), linked(source) after a mention was turned into a link.
  constructor(section, list, {error, linked}) {
    super("unlinked", "mentions", error);
    this.section = section;
    this.list = list;
    this.linked = linked;
    this.rows = [];
    this.choices = new ChoiceList(list, ".unlinked-mention", {act: (i) => this.link(i)});
  }

  async read(path) {
    const listed = await call("UnlinkedMentions");
    this.section.classList.toggle("off", listed === false);
    return listed === false ? [] : unlinkedRows(await call("UnlinkedReferences", path));
  }

  // The row's mention becomes a link to the open note; the list is read again.
  async link(i) {
    const row = this.rows[i];
    if (!row) return;
    const target = this.path;
    let changed;
    try {
      changed = await call("LinkUnlinkedReference", row.source, target, row.ordinal, row.line);
    } catch (e) {
      this.error(e);
      return;
    }
    report(`unlinked linked ${changed ? "a mention" : "nothing"} in ${row.source}, ${target}`);
    if (changed) this.linked(row.source);
    if (this.path === target) await this.show(target);
  }

  draw(rows) {
    this.rows = rows;
    const items = [];
    rows.forEach((r, i) => {
      const item = el("li", "unlinked-mention");
      item.dataset.index = String(i);
      item.dataset.path = r.source;
      item.setAttribute("role", "option");
      item.title = "Enter links this mention";
      item.append(el("div", "unlinked-name", shownName(r.name)));
      if (r.snippet) item.append(el("div", "unlinked-snippet", r.snippet));
      items.push(item);
      if (r.more) items.push(el("li", "unlinked-more", `and ${r.more} more in this note`));
    });
    fillList(this.list, items, "No other note names this one without linking it.");
    this.choices.redrawn(Math.min(Math.max(this.choices.chosen, 0), Math.max(rows.length - 1, 0)));
  }
}
