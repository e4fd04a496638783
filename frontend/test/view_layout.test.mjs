import assert from "node:assert/strict";
import {test} from "node:test";

import {
  boardColumns, calendarMonth, cellText, dropChange, firstMonth, nextSort, sortRows, tableColumns,
  totalsRow, withDirective,
} from "../dist/js/views/view_layout.js";

test("directives are set, replaced and taken out without touching column lines", () => {
  const cases = [
    ["#work", "sort", "title", "#work sort:title"],
    ["#work sort:due- as:table", "sort", "title-", "#work sort:title- as:table"],
    ["SORT:Title as:board", "as", "table", "SORT:Title as:table"],
    ["a sort:prop:\"due date\" b", "sort", "", "a b"],
    ["", "as", "table", "as:table"],
    ["as:table\n=Price: prop(\"price\")\ntotal: sum(Price)", "sort", "updated", "as:table sort:updated\n=Price: prop(\"price\")\ntotal: sum(Price)"],
    ["=Only: 1", "as", "table", "as:table\n=Only: 1"],
    ["sort:title sort:due", "sort", "folder", "sort:folder"],
  ];
  for (const [text, key, value, want] of cases) assert.equal(withDirective(text, key, value), want, text);
});

test("a header click sorts by its key, a second one turns the order round", () => {
  assert.equal(nextSort({sort: ""}, "title"), "title");
  assert.equal(nextSort({sort: "title"}, "title"), "title-");
  assert.equal(nextSort({sort: "title", reverse: true}, "title"), "title");
  assert.equal(nextSort({sort: "due", reverse: true}, "title"), "title");
});

const notes = {
  taskRows: false, columns: [{name: "Price"}, {name: "Bad", error: "unknownName", arg: "x"}],
  rows: [
    {relPath: "a.md", name: "A", folder: "", updated: Date.UTC(2024, 2, 5, 12), openTasks: 2, values: ["10", ""]},
    {relPath: "w/b.md", name: "B", folder: "w", updated: 0, values: ["9.5", ""]},
    {relPath: "c.md", name: "C", folder: "", updated: 0, values: ["", ""]},
    {relPath: "d.md", name: "D", folder: "", updated: 0, values: ["n/a", ""]},
  ],
  totals: [{kind: "count", value: "4"}, {kind: "sum", column: "Price", value: "19.5"}, {kind: "", column: "Price", error: "syntax", arg: "median(Price)"}],
};

test("table columns, cells and totals", () => {
  const cols = tableColumns(notes);
  assert.deepEqual(cols.map((c) => c.label), ["Name", "Folder", "Updated", "Open tasks", "Price", "Bad"]);
  assert.equal(cols[5].error, "unknownName: x");
  assert.deepEqual(notes.rows.map((r) => cellText(r, cols[3])), ["2", "", "", ""]);
  assert.equal(cellText(notes.rows[1], cols[1]), "w");
  assert.deepEqual(totalsRow(notes, cols), ["count 4", "", "", "", "sum 19.5 · syntax: median(Price)", ""]);
  const tasks = tableColumns({taskRows: true});
  const row = {name: "N", task: {text: "Pay", due: "2024-01-31", priority: -1, status: "doing"}};
  assert.deepEqual(tasks.map((c) => cellText(row, c)), ["Pay", "N", "2024-01-31", "low", "doing"]);
});

test("computed columns sort among the rows shown: numbers, then texts, empty cells last", () => {
  const col = tableColumns(notes)[4];
  assert.deepEqual(sortRows(notes.rows, col, false).map((r) => r.name), ["B", "A", "D", "C"]);
  assert.deepEqual(sortRows(notes.rows, col, true).map((r) => r.name), ["A", "B", "D", "C"]);
});

test("a board's columns and what a card moved between them sets", () => {
  const result = {
    groupBy: "prop:stage", groups: [{key: "", count: 1}, {key: "draft", count: 1}],
    rows: [{relPath: "a.md", group: ""}, {relPath: "b.md", group: "draft"}],
  };
  assert.deepEqual(boardColumns(result).map((c) => [c.key, c.rows.length]), [["", 1], ["draft", 1]]);
  assert.deepEqual(dropChange(result, result.rows[0], "draft"), {method: "SetNoteProperty", args: ["a.md", "stage", {text: "draft"}]});
  assert.deepEqual(dropChange(result, result.rows[1], ""), {method: "RemoveNoteProperty", args: ["b.md", "stage"]});
  assert.equal(dropChange(result, result.rows[1], "draft"), null, "the same column changes nothing");
  const task = {relPath: "t.md", ordinal: 3, group: "none", task: {text: "Pay"}};
  const statuses = {groupBy: "status", groups: [{key: "none", count: 1}], statuses: ["next", "done"], rows: [task]};
  assert.deepEqual(boardColumns(statuses).map((c) => c.key), ["none", "next", "done"]);
  assert.deepEqual(dropChange(statuses, task, "done").args, ["t.md", 3, "Pay", "status", "done"]);
  assert.deepEqual(dropChange({groupBy: "priority"}, {...task, group: "high"}, "normal").args, ["t.md", 3, "Pay", "priority", ""]);
  assert.deepEqual(dropChange({groupBy: "folder"}, {relPath: "a.md", group: ""}, "Work"), {method: "Move", args: ["a.md", "Work"]});
  assert.equal(dropChange({groupBy: "due"}, {...task, group: "today"}, "later"), null);
});

test("a calendar month starts on a Monday and places each row on its day", () => {
  const result = {
    groupBy: "prop:when",
    rows: [{relPath: "a.md", group: "2024-03-05"}, {relPath: "b.md", group: "2024-03-05T10:00"}, {relPath: "c.md", group: "soon"}],
  };
  assert.deepEqual(firstMonth(result), [2024, 2]);
  const weeks = calendarMonth(result, 2024, 2);
  assert.equal(weeks.length, 6);
  assert.equal(weeks[0][0].day, "2024-02-26");
  assert.equal(weeks[0][0].inMonth, false);
  const fifth = weeks.flat().find((d) => d.day === "2024-03-05");
  assert.deepEqual(fifth.rows.map((r) => r.relPath), ["a.md", "b.md"]);
  assert.equal(weeks.flat().reduce((n, d) => n + d.rows.length, 0), 2, "a row without a day is left out");
  const tasks = {rows: [{relPath: "t.md", task: {due: "2024-07-01"}}]};
  assert.deepEqual(firstMonth(tasks), [2024, 6]);
  assert.deepEqual(firstMonth({rows: []}, new Date(2030, 0, 9)), [2030, 0]);
});
