// The views dialog: the vault's saved views, a view's text run as a list, table, board or
// calendar, sorting by a column's header, totals, computed columns added by their formula,
// cards dragged between a board's columns to set what groups them, and views saved and deleted.
import {call, on} from "../bridge.js";
import {ChoiceList} from "../choice_list.js";
import {confirmStep} from "../confirm.js";
import {el, fillList} from "../dom.js";
import {afterPaint, ms, report} from "../metrics.js";
import {
  boardColumns, calendarMonth, cellText, dropChange, firstMonth, nextSort, sortRows, tableColumns,
  totalsRow, withDirective,
} from "./view_layout.js";

const $ = (id) => document.getElementById(id);
const kWeekdays = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];

export class ViewsDialog {
  // hooks: error(e), done() when the dialog closed, open(path) for a row's note.
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("views");
    this.views = [];
    this.current = null;  // the saved view shown, or null for a new one
    this.result = null;
    this.rows = [];
    this.localSort = null;  // {col, reverse} for a computed column
    this.month = null;
    this.running = 0;
    this.list = new ChoiceList($("view-list"), ".saved-view", {choose: (i) => this.chosen(i), act: () => $("view-query").focus()});
    this.results = new ChoiceList($("view-result"), ".view-row, .view-card", {
      act: (i) => this.openRow(i),
      key: (e) => this.resultKey(e),
    });
    $("views-close").addEventListener("click", () => this.dialog.close());
    this.dialog.addEventListener("close", () => this.hooks.done());
    $("view-new").addEventListener("click", () => this.fresh());
    $("view-run").addEventListener("click", () => this.run());
    $("view-query").addEventListener("keydown", (e) => {
      if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        this.run();
      }
    });
    $("view-shape").addEventListener("change", () => this.reshape());
    $("view-date-prop").addEventListener("change", () => this.reshape());
    $("view-formula").addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        this.addColumn();
      }
    });
    $("view-save").addEventListener("click", () => this.save());
    $("view-delete").addEventListener("click", () => this.remove());
    $("view-more").addEventListener("click", () => this.more());
    on("vault:savedViews", () => this.dialog.open && this.loadList(this.current && this.current.id));
  }

  async open() {
    this.dialog.showModal();
    await this.loadList(this.current && this.current.id);
    // With nothing saved yet, the view's text is where to begin.
    if (this.views.length) $("view-list").focus();
    else this.fresh();
  }

  async loadList(keepId) {
    try {
      this.views = (await call("SavedViews")) || [];
    } catch (e) {
      this.hooks.error(e);
      this.views = [];
    }
    const rows = this.views.map((v, i) => {
      const li = el("li", "saved-view", v.name);
      li.dataset.index = String(i);
      li.setAttribute("role", "option");
      if (v.shared) li.append(el("span", "shared", "shared"));
      return li;
    });
    fillList($("view-list"), rows, "No saved views yet.");
    const at = this.views.findIndex((v) => v.id === keepId);
    if (this.views.length) this.list.choose(at >= 0 ? at : 0);
  }

  chosen(i) {
    const v = this.views[i];
    if (!v) return;
    this.current = v;
    $("view-query").value = v.query;
    $("view-name").value = v.name;
    $("view-shared").checked = Boolean(v.shared);
    this.run();
  }

  fresh() {
    this.current = null;
    this.list.choose(-1);
    $("view-query").value = "as:table";
    $("view-name").value = "";
    $("view-shared").checked = false;
    $("view-query").focus();
    this.run();
  }

  status(text, error = false) {
    $("view-status").textContent = text;
    $("view-status").classList.toggle("error", error);
  }

  // Runs the view's text and draws its first page; `since` is when it was asked for.
  async run(since = performance.now()) {
    const query = $("view-query").value;
    const ticket = ++this.running;
    let result;
    try {
      result = await call("RunView", query, 0);
    } catch (e) {
      if (ticket === this.running) this.status(String(e && e.message ? e.message : e), true);
      return;
    }
    if (ticket !== this.running) return;
    const answered = performance.now();
    this.result = result;
    this.rows = result.rows || [];
    this.localSort = null;
    this.month = null;
    $("view-shape").value = ["list", "table", "board", "calendar"].includes(result.shape) ? result.shape : "list";
    $("view-date-row").hidden = $("view-shape").value !== "calendar";
    this.draw();
    this.status(result.total ? `${result.total} ${result.taskRows ? "tasks" : "notes"}` : "");
    await afterPaint();
    report(`view ${ms(performance.now() - since)} ms, the call ${ms(answered - since)} ms, ${this.rows.length} rows of ${result.total}, ${result.shape}`);
  }

  async more() {
    const r = this.result;
    if (!r || !r.more) return;
    try {
      const next = await call("RunView", $("view-query").value, r.page + 1);
      this.result = {...next, rows: [...this.rows, ...(next.rows || [])]};
      this.rows = this.result.rows;
      this.draw();
    } catch (e) {
      this.hooks.error(e);
    }
  }

  // The shape, or the calendar's date property, chosen: the view's text says so, and runs again.
  reshape() {
    let text = withDirective($("view-query").value, "as", $("view-shape").value);
    const prop = $("view-date-prop").value.trim();
    if ($("view-shape").value === "calendar" && prop) text = withDirective(text, "group", `prop:${/\s/.test(prop) ? `"${prop}"` : prop}`);
    $("view-query").value = text;
    this.run();
  }

  // A computed column from "Name: formula": the formula is first read by the calculator, which
  // refuses one that cannot be read at all; the rest is for the vault to work out on each row.
  async addColumn() {
    const line = $("view-formula").value.trim();
    const colon = line.indexOf(":");
    if (colon <= 0 || !line.slice(colon + 1).trim()) {
      this.status("A column is its name, a colon and its formula", true);
      return;
    }
    try {
      const [checked] = (await call("Calc", line.slice(colon + 1).trim())) || [];
      if (checked && checked.error === "syntax") {
        this.status(`The formula does not read${checked.arg ? ` at “${checked.arg}”` : ""}`, true);
        return;
      }
    } catch (e) {
      this.hooks.error(e);
    }
    let text = $("view-query").value.replace(/\s+$/, "");
    if (!/(^|\s)as:table\b/i.test(text)) text = withDirective(text, "as", "table");
    $("view-query").value = `${text}\n=${line}`;
    $("view-formula").value = "";
    this.run();
  }

  async save() {
    const name = $("view-name").value.trim();
    if (!name) {
      this.status("A saved view needs a name", true);
      $("view-name").focus();
      return;
    }
    const view = {id: this.current ? this.current.id : "", name, query: $("view-query").value, shared: $("view-shared").checked};
    try {
      this.current = await call("SaveView", view);
      this.status("Saved");
      await this.loadList(this.current.id);
    } catch (e) {
      this.status(String(e && e.message ? e.message : e), true);
    }
  }

  async remove() {
    if (!this.current) return;
    if (!(await confirmStep(`Delete the view “${this.current.name}”?`, "Delete"))) return;
    try {
      await call("DeleteSavedView", this.current.id);
      this.current = null;
      await this.loadList("");
      if (!this.views.length) this.fresh();
    } catch (e) {
      this.hooks.error(e);
    }
  }

  openRow(i) {
    const row = this.shownRows[i];
    if (!row) return;
    this.dialog.close();
    this.hooks.open(row.relPath);
  }

  // ---- Drawing

  draw() {
    const r = this.result;
    const pane = $("view-result");
    this.shownRows = [];
    $("view-more").hidden = !r.more;
    if (!this.rows.length) {
      pane.replaceChildren(el("p", "view-empty", r.empty === "folder-empty" ? "No note lies in that folder." : "No note matches the view."));
      return;
    }
    const shape = $("view-shape").value;
    const body = shape === "table" ? this.table() : shape === "board" ? this.board() : shape === "calendar" ? this.calendar() : this.listRows();
    pane.replaceChildren(body);
    this.results.choose(Math.min(Math.max(this.results.chosen, 0), this.shownRows.length - 1));
  }

  rowItem(tag, className, row, label) {
    const item = el(tag, className);
    item.dataset.index = String(this.shownRows.length);
    item.title = row.relPath;
    this.shownRows.push(row);
    if (label !== undefined) item.textContent = label;
    item.addEventListener("dblclick", () => this.openRow(Number(item.dataset.index)));
    return item;
  }

  listRows() {
    const list = el("ul", "view-list-rows");
    for (const row of this.rows) {
      const item = this.rowItem("li", "view-row", row, row.task ? row.task.text : row.name);
      if (row.task) item.append(el("span", "view-folder", row.name));
      else if (row.folder) item.append(el("span", "view-folder", row.folder));
      list.append(item);
    }
    return list;
  }

  table() {
    const r = this.result;
    const cols = tableColumns(r);
    const table = el("table", "view-table");
    const head = el("tr");
    cols.forEach((c, i) => {
      const th = el("th");
      const sortable = c.sort || c.computed !== undefined;
      const sortedBy = c.computed !== undefined ? this.localSort && this.localSort.col === i
        : !this.localSort && r.sort === c.sort;
      if (sortedBy) th.setAttribute("aria-sort", (c.computed !== undefined ? this.localSort.reverse : r.reverse) ? "descending" : "ascending");
      if (!sortable) th.classList.add("unsorted");
      const button = el("button", "view-sort", c.label);
      button.type = "button";
      if (!sortable) button.disabled = true;
      button.addEventListener("click", () => this.sortBy(i));
      th.append(button);
      if (c.error) th.append(el("span", "col-error", c.error));
      head.append(th);
    });
    table.append(head);
    const rows = this.localSort ? sortRows(this.rows, cols[this.localSort.col], this.localSort.reverse) : this.rows;
    for (const row of rows) {
      const tr = this.rowItem("tr", "view-row", row);
      for (const c of cols) tr.append(el("td", "", cellText(row, c)));
      table.append(tr);
    }
    if ((r.totals || []).length) {
      const tr = el("tr", "view-totals");
      for (const cell of totalsRow(r, cols)) tr.append(el("td", "", cell));
      table.append(tr);
    }
    return table;
  }

  // A header clicked: the vault sorts by the column's key (the view's text says so), or the rows
  // shown are ordered by a computed column's cells.
  sortBy(i) {
    const col = tableColumns(this.result)[i];
    if (col.computed !== undefined) {
      const reverse = this.localSort && this.localSort.col === i ? !this.localSort.reverse : false;
      this.localSort = {col: i, reverse};
      this.draw();
      return;
    }
    if (!col.sort) return;
    $("view-query").value = withDirective($("view-query").value, "sort", nextSort(this.result, col.sort));
    this.run();
  }

  board() {
    const wrap = el("div", "view-board");
    for (const column of boardColumns(this.result)) {
      const group = el("section", "view-group");
      group.dataset.key = column.key;
      group.append(el("h3", "", column.key || (this.result.groupBy === "folder" ? "/" : "none")));
      for (const row of column.rows) {
        const card = this.rowItem("div", "view-card", row, row.task ? row.task.text : row.name);
        card.draggable = true;
        card.addEventListener("dragstart", (e) => {
          e.dataTransfer.setData("text/x-tavry-row", card.dataset.index);
          e.dataTransfer.effectAllowed = "move";
        });
        group.append(card);
      }
      group.addEventListener("dragover", (e) => {
        if (![...e.dataTransfer.types].includes("text/x-tavry-row")) return;
        e.preventDefault();
        group.classList.add("over");
      });
      group.addEventListener("dragleave", () => group.classList.remove("over"));
      group.addEventListener("drop", (e) => {
        group.classList.remove("over");
        const i = Number(e.dataTransfer.getData("text/x-tavry-row"));
        if (!Number.isInteger(i)) return;
        e.preventDefault();
        this.moveCard(this.shownRows[i], column.key);
      });
      wrap.append(group);
    }
    return wrap;
  }

  // A card moved to another column takes that column's value, and the view runs again.
  async moveCard(row, key) {
    if (!row) return;
    const change = dropChange(this.result, row, key);
    if (!change) {
      if ((row.group || "") !== key) this.status("Cards of this board cannot be moved: what groups them is not a value of the note", true);
      return;
    }
    try {
      await call(change.method, ...change.args);
    } catch (e) {
      this.status(String(e && e.message ? e.message : e), true);
      return;
    }
    await this.run();
  }

  calendar() {
    const r = this.result;
    if (!this.month) this.month = firstMonth(r);
    const [year, month] = this.month;
    const wrap = el("div");
    const head = el("div", "view-month");
    const back = el("button", "", "‹");
    const next = el("button", "", "›");
    back.type = next.type = "button";
    back.addEventListener("click", () => this.turnMonth(-1));
    next.addEventListener("click", () => this.turnMonth(1));
    head.append(back, el("span", "", new Date(year, month, 1).toLocaleDateString(undefined, {year: "numeric", month: "long"})), next);
    const table = el("table", "view-calendar");
    const names = el("tr");
    for (const d of kWeekdays) names.append(el("th", "", d));
    table.append(names);
    for (const week of calendarMonth(r, year, month)) {
      const tr = el("tr");
      for (const day of week) {
        const td = el("td", day.inMonth ? "" : "other");
        td.append(el("div", "day-number", String(Number(day.day.slice(8)))));
        for (const row of day.rows) td.append(this.rowItem("span", "view-row", row, row.task ? row.task.text : row.name));
        tr.append(td);
      }
      table.append(tr);
    }
    wrap.append(head, table);
    return wrap;
  }

  turnMonth(by) {
    const [y, m] = this.month;
    const d = new Date(y, m + by, 1);
    this.month = [d.getFullYear(), d.getMonth()];
    this.draw();
  }

  // Keys on the results: Alt+Left and Alt+Right move a board's card to the column beside it;
  // PageUp and PageDown turn a calendar's month.
  resultKey(e) {
    const shape = $("view-shape").value;
    if (shape === "calendar" && (e.key === "PageUp" || e.key === "PageDown")) {
      this.turnMonth(e.key === "PageUp" ? -1 : 1);
      return true;
    }
    if (shape !== "board" || !e.altKey || (e.key !== "ArrowLeft" && e.key !== "ArrowRight")) return false;
    const row = this.shownRows[this.results.chosen];
    const columns = boardColumns(this.result).map((c) => c.key);
    const at = columns.indexOf(row ? row.group || "" : "");
    const to = columns[at + (e.key === "ArrowLeft" ? -1 : 1)];
    if (row && to !== undefined) this.moveCard(row, to);
    return true;
  }
}
