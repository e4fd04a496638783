// How a view's result is laid out: the table's columns and cells, sorting by a column (in the
// view's text for the keys the vault sorts by, among the rows shown for computed columns), the
// board's columns and what dragging a card between them changes, and the calendar's month. Pure
// functions over the service's ViewResult.

const kDay = /^(\d{4})-(\d{2})-(\d{2})/;

// The columns of a table: the row's own fields, then the computed ones.
export function tableColumns(result) {
  const own = result.taskRows
    ? [{key: "text", label: "Task"}, {key: "note", label: "Note", sort: "title"}, {key: "due", label: "Due", sort: "due"},
       {key: "priority", label: "Priority", sort: "priority"}, {key: "status", label: "Status"}]
    : [{key: "title", label: "Name", sort: "title"}, {key: "folder", label: "Folder", sort: "folder"},
       {key: "updated", label: "Updated", sort: "updated"}, {key: "tasks", label: "Open tasks", sort: "tasks"}];
  const computed = (result.columns || []).map((c, i) => ({
    key: `=${i}`, label: c.name, computed: i, error: c.error ? `${c.error}${c.arg ? `: ${c.arg}` : ""}` : "",
  }));
  return [...own, ...computed];
}

export function dayOf(ms) {
  const d = new Date(ms);
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const kPriority = {1: "high", 0: "", [-1]: "low"};

export function cellText(row, col) {
  if (col.computed !== undefined) return (row.values || [])[col.computed] || "";
  const t = row.task || {};
  switch (col.key) {
    case "title": case "note": return row.name || row.relPath;
    case "folder": return row.folder || "";
    case "updated": return row.updated ? dayOf(row.updated) : "";
    case "tasks": return row.openTasks ? String(row.openTasks) : "";
    case "text": return t.text || "";
    case "due": return t.due || "";
    case "priority": return kPriority[t.priority] || "";
    case "status": return t.status || "";
    default: return "";
  }
}

// The view's text with one directive (`key`: "sort", "as", "group") set to `value`, or taken out
// when `value` is empty; other lines, column lines and totals stay as written.
export function withDirective(text, key, value) {
  const lines = String(text).split("\n");
  const token = new RegExp(`(^|[ \\t])${key}:(?:"[^"]*"|[^ \\t"]+(?:"[^"]*")?)+`, "gi");
  let placed = false;
  const out = lines.map((line) => {
    if (/^\s*(=|total:)/i.test(line)) return line;
    return line.replace(token, (all, lead) => {
      if (placed || !value) return lead;
      placed = true;
      return `${lead}${key}:${value}`;
    }).replace(/[ \t]{2,}/g, " ").trimEnd();
  });
  if (!placed && value) {
    const first = out.findIndex((l) => !/^\s*(=|total:)/i.test(l));
    if (first < 0) out.unshift(`${key}:${value}`);
    else out[first] = out[first] ? `${out[first]} ${key}:${value}` : `${key}:${value}`;
  }
  return out.join("\n");
}

// The sort a click on a column's header asks for, given the view's present one: the same key
// turns round, another starts in its own direction.
export function nextSort(result, sort) {
  const same = (result.sort || "") === sort;
  return same && !result.reverse ? `${sort}-` : sort;
}

// Rows ordered by a computed column's cells: numbers by value and before texts, empty cells
// last either way; rows with equal cells keep their order.
export function sortRows(rows, col, reverse) {
  const keyed = rows.map((row, i) => ({row, i, text: cellText(row, col)}));
  const rank = (t) => (t === "" ? 2 : Number.isFinite(Number(t.replace(/[^\d.eE+-]/g, ""))) && /\d/.test(t) ? 0 : 1);
  keyed.sort((a, b) => {
    const ra = rank(a.text), rb = rank(b.text);
    if (ra !== rb) return ra - rb;
    if (ra === 2) return a.i - b.i;
    let c = ra === 0 ? Number(a.text.replace(/[^\d.eE+-]/g, "")) - Number(b.text.replace(/[^\d.eE+-]/g, ""))
      : a.text.localeCompare(b.text);
    if (reverse) c = -c;
    return c || a.i - b.i;
  });
  return keyed.map((k) => k.row);
}

// The columns of a board view, in the result's order: every group with its rows, and for a
// board by status the named columns that hold no rows yet.
export function boardColumns(result) {
  const rows = result.rows || [];
  const groups = (result.groups || []).map((g) => ({key: g.key, rows: rows.filter((r) => (r.group || "") === g.key)}));
  for (const s of result.statuses || []) {
    if (!groups.some((g) => g.key === s)) groups.push({key: s, rows: []});
  }
  if (!groups.length && rows.length) groups.push({key: "", rows});
  return groups;
}

// What moving a card to the column `to` changes, as a method call {method, args}, or null when
// the board's grouping is not a value a card can be given (a date bucket, a note).
export function dropChange(result, row, to) {
  const by = result.groupBy || "";
  if ((row.group || "") === to) return null;
  if (by.startsWith("prop:")) {
    const key = by.slice(5);
    return to === "" ? {method: "RemoveNoteProperty", args: [row.relPath, key]}
      : {method: "SetNoteProperty", args: [row.relPath, key, {text: to}]};
  }
  if (row.task && (by === "status" || by === "priority")) {
    const value = by === "status" ? (to === "none" ? "" : to) : to === "normal" ? "" : to;
    return {method: "SetTaskAttr", args: [row.relPath, row.ordinal, row.task.text, by, value]};
  }
  if (by === "folder" && !row.task) return {method: "Move", args: [row.relPath, to]};
  return null;
}

// The day a row stands on in a calendar: its group when grouped by a date property, else its
// task's due or do day, else the day it changed.
export function rowDay(result, row) {
  if ((result.groupBy || "").startsWith("prop:")) {
    const m = kDay.exec(row.group || "");
    return m ? m[0] : "";
  }
  const t = row.task;
  if (t && (t.due || t.do)) return (t.due || t.do).slice(0, 10);
  return row.updated ? dayOf(row.updated) : "";
}

// The month's six weeks from Monday: each day {day: "YYYY-MM-DD", inMonth, rows}.
export function calendarMonth(result, year, month) {
  const byDay = new Map();
  for (const row of result.rows || []) {
    const d = rowDay(result, row);
    if (!d) continue;
    if (!byDay.has(d)) byDay.set(d, []);
    byDay.get(d).push(row);
  }
  const first = new Date(year, month, 1);
  const start = new Date(year, month, 1 - ((first.getDay() + 6) % 7));
  const weeks = [];
  for (let w = 0; w < 6; w++) {
    const week = [];
    for (let i = 0; i < 7; i++) {
      const date = new Date(start.getFullYear(), start.getMonth(), start.getDate() + w * 7 + i);
      const day = dayOf(date.getTime());
      week.push({day, inMonth: date.getMonth() === month, rows: byDay.get(day) || []});
    }
    weeks.push(week);
  }
  return weeks;
}

// The month a calendar opens at: that of its earliest dated row, else this month.
export function firstMonth(result, now = new Date()) {
  const days = (result.rows || []).map((r) => rowDay(result, r)).filter(Boolean).sort();
  const m = days.length ? kDay.exec(days[0]) : null;
  return m ? [Number(m[1]), Number(m[2]) - 1] : [now.getFullYear(), now.getMonth()];
}

// Totals under the columns they add up; a count stands under the first column.
export function totalsRow(result, columns) {
  const cells = columns.map(() => "");
  for (const t of result.totals || []) {
    const text = t.error ? `${t.error}${t.arg ? `: ${t.arg}` : ""}` : `${t.kind} ${t.value}`;
    const at = t.column ? columns.findIndex((c) => c.computed !== undefined && c.label.toLowerCase() === t.column.toLowerCase()) : 0;
    const i = at < 0 ? 0 : at;
    cells[i] = cells[i] ? `${cells[i]} · ${text}` : text;
  }
  return cells;
}
