// The right pane's lists behind its tabs: the open note's backlinks, its comment threads, the
// vault's tags with how many notes carry each, and the vault's open tasks; the question to the
// assistant; and, for a vault of a plan this person manages, the plan's groups and people. Alt+1,
// Alt+5, Alt+2, Alt+3, Alt+6 and Alt+7 show one and put the focus in it; a list that is not shown
// is read again only when it is shown.
import {call} from "./bridge.js";
import {ChoiceList} from "./choice_list.js";
import {CommentsPane} from "./comments.js";
import {fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {GraphPane} from "./graph/graph_pane.js";
import {OrganisationPane} from "./organisation.js";
import {shownName} from "./shown_name.js";

const $ = (id) => document.getElementById(id);
const kPanes = ["backlinks", "comments", "tags", "tasks", "graph", "ask", "organisation"];
// The element each tab shows, where it is not the list of the tab's name.
const kPaneElement = {comments: "comments-section", ask: "ask-section", organisation: "organisation-section"};
// The most task rows drawn at once; the pane says how many more there are.
const kMaxTaskRows = 500;

export class SidePanes {
  // hooks: error(e), openTag(tag), open(path), toggled() after a task was ticked or unticked,
  // linked(path) after a suggested connection was written into a note, asking() when the ask tab
  // is shown with the focus, openVault(id, name) for an organisation's invitation into a vault
  // this device has; `editor` the NoteEditor.
  constructor(hooks, editor) {
    this.hooks = hooks;
    this.organisation = new OrganisationPane({
      error: hooks.error,
      openVault: hooks.openVault,
      shown: (claimed) => this.claimed(claimed),
    });
    this.comments = new CommentsPane($("comments"), editor, {error: hooks.error});
    this.shown = "backlinks";
    this.stale = new Set(["tags", "tasks"]);
    this.graph = new GraphPane({error: hooks.error, open: hooks.open, linked: (rel) => hooks.toggled(rel)});
    for (const name of kPanes) {
      $(`tab-${name}`).addEventListener("click", () => this.show(name, false));
    }
    this.tags = [];
    this.tagList = new ChoiceList($("tags"), ".tag-row", {act: (i) => this.hooks.openTag(this.tags[i].tag)});
    this.tasks = [];
    this.taskList = new ChoiceList($("tasks"), ".task-row", {
      act: (i) => this.hooks.open(this.tasks[i].rel),
      key: (e) => e.key === " " && (this.toggle(this.taskList.chosen), true),
    });
    $("tasks").addEventListener("change", (e) => {
      const row = e.target.closest(".task-row");
      if (row) this.toggle(Number(row.dataset.index));
    });
    $("tasks").addEventListener("click", (e) => {
      const note = e.target.closest(".task-note");
      if (note) this.hooks.open(note.dataset.path);
    });
  }

  // Shows one list; with `focus`, the focus goes into it.
  async show(name, focus = true) {
    // The organisation tab opens only over a vault of a plan this person manages.
    if (name === "organisation" && !(await this.organisation.refresh(false))) return;
    this.shown = name;
    for (const n of kPanes) {
      $(`tab-${n}`).setAttribute("aria-selected", String(n === name));
      $(kPaneElement[n] || n).hidden = n !== name;
    }
    // The unlinked mentions and the notes close in meaning stand under the backlinks, in their tab.
    $("related-section").hidden = name !== "backlinks";
    $("unlinked-section").hidden = name !== "backlinks";
    if (name === "graph") {
      if (focus) $("graph-view").focus();
      if (!this.graph.graph) await this.graph.load();
      return;
    }
    if (name === "ask") {
      if (focus) this.hooks.asking();
      return;
    }
    if (name === "organisation") {
      if (!(await this.organisation.refresh())) return;
      if (focus) $("organisation-section").querySelector("button:not([disabled]), select")?.focus();
      return;
    }
    if (name === "comments") {
      if (focus) $("comment-add").focus();
      await this.comments.refresh();
      return;
    }
    if (focus) $(name).focus();
    if (this.stale.has(name)) await this.load(name);
  }

  // The note the panes are about opened.
  noteShown(path) {
    this.graph.noteShown(path, this.shown === "graph");
    if (this.shown === "comments") this.comments.refresh();
  }

  // The organisation tab is offered only while the vault is one of a plan this person manages.
  claimed(claimed) {
    $("tab-organisation").hidden = !claimed;
    if (!claimed && this.shown === "organisation") this.show("backlinks", false);
  }

  // The vault's members or the person's plans may have changed: whether the organisation tab
  // shows is asked again, and a shown tab is drawn again.
  plansChanged() {
    this.organisation.refresh(this.shown === "organisation");
  }

  // The open note's text or threads changed.
  noteChanged() {
    if (this.shown === "comments") this.comments.refresh();
  }

  // A new thread on the editor's selection (on the whole note without one), in the comments tab.
  async addComment() {
    await this.show("comments", false);
    this.comments.startThread();
  }

  // The vault changed: a shown list is read again, the others when next shown.
  changed() {
    this.stale.add("tags").add("tasks");
    if (this.shown === "graph") this.graph.load();
    else if (this.shown !== "backlinks") this.load(this.shown);
    else this.graph.graph = null;
  }

  async load(name) {
    this.stale.delete(name);
    const since = performance.now();
    let answer;
    try {
      answer = await call(name === "tags" ? "TagCounts" : "Tasks");
    } catch (e) {
      this.stale.add(name);
      this.hooks.error(e);
      return;
    }
    const answered = performance.now();
    const count = name === "tags" ? this.drawTags(answer || []) : this.drawTasks(answer || []);
    await afterPaint();
    report(`panel ${name} ${ms(performance.now() - since)} ms, the call ${ms(answered - since)} ms, ${count} ${name}`);
  }

  drawTags(tags) {
    this.tags = tags;
    const rows = tags.map((t, i) => {
      const row = document.createElement("li");
      row.className = "tag-row";
      row.dataset.index = String(i);
      const name = document.createElement("span");
      name.className = "tag-name";
      name.textContent = shownName(t.tag);
      const count = document.createElement("span");
      count.className = "tag-count";
      count.textContent = String(t.count);
      row.append(name, count);
      return row;
    });
    fillList($("tags"), rows, "No note carries a tag yet.");
    this.tagList.choose(Math.max(this.tagList.chosen, 0));
    return tags.length;
  }

  drawTasks(groups) {
    this.tasks = [];
    const rows = [];
    let open = 0;
    for (const g of groups) {
      const list = (g.tasks || []).map((t, ordinal) => ({...t, ordinal, rel: g.relPath})).filter((t) => !t.checked);
      if (!list.length) continue;
      open += list.length;
      if (this.tasks.length >= kMaxTaskRows) continue;
      const note = document.createElement("li");
      note.className = "task-note";
      note.dataset.path = g.relPath;
      note.textContent = g.done ? `${shownName(g.name)} · ${g.done} done` : shownName(g.name);
      rows.push(note);
      for (const t of list.slice(0, kMaxTaskRows - this.tasks.length)) {
        const row = document.createElement("li");
        row.className = "task-row";
        row.dataset.index = String(this.tasks.length);
        const box = document.createElement("input");
        box.type = "checkbox";
        box.tabIndex = -1;
        box.setAttribute("aria-label", t.text);
        const text = document.createElement("span");
        text.textContent = t.text;
        row.append(box, text);
        rows.push(row);
        this.tasks.push(t);
      }
    }
    if (open > this.tasks.length) {
      const more = document.createElement("li");
      more.className = "tasks-more";
      more.textContent = `and ${open - this.tasks.length} more`;
      rows.push(more);
    }
    fillList($("tasks"), rows, "No open tasks.");
    this.taskList.choose(Math.min(Math.max(this.taskList.chosen, 0), this.tasks.length - 1));
    return open;
  }

  // Ticks the task; the list is read again once the service has it.
  async toggle(i) {
    const t = this.tasks[i];
    if (!t) return;
    try {
      await call("SetTaskChecked", t.rel, t.ordinal, t.text, !t.checked);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    this.hooks.toggled(t.rel);
    await this.load("tasks");
  }
}
