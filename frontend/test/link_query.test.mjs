import assert from "node:assert/strict";
import {test} from "node:test";

import {linkQueryAt, linkTextFor, rankNotes} from "../dist/js/link_query.js";

test("linkQueryAt finds the link being typed before the caret", () => {
  const cases = [
    ["see [[Pro", 9, {from: 4, query: "Pro"}],
    ["see [[", 6, {from: 4, query: ""}],
    ["[[Two words", 11, {from: 0, query: "Two words"}],
    ["@ann", 4, {from: 0, query: "ann"}],
    ["ask @Project Al", 15, {from: 4, query: "Project Al"}],
    ["(@x", 3, {from: 1, query: "x"}],
    // Closed links, addresses, doubled blanks and a caret before the trigger list nothing.
    ["see [[Done]] now", 16, null],
    ["see [[Done]]", 12, null],
    ["mail ann@example.org", 20, null],
    ["@two  blanks", 12, null],
    ["@ leading", 9, null],
    ["plain text", 10, null],
    ["see [[Pro", 3, null],
  ];
  for (const [line, col, want] of cases) assert.deepEqual(linkQueryAt(line, col), want, `${line} @${col}`);
});

test("rankNotes puts names that begin with the query first, then shorter names", () => {
  const notes = ["Project Alpha", "Alpha", "Old project", "Projects", "Beta"].map((name) => ({name, path: `${name}.md`}));
  assert.deepEqual(rankNotes(notes, "proj").map((n) => n.name), ["Projects", "Project Alpha", "Old project"]);
  assert.deepEqual(rankNotes(notes, "ALPHA").map((n) => n.name), ["Alpha", "Project Alpha"]);
  assert.equal(rankNotes(notes, "").length, 5);
  assert.deepEqual(rankNotes(notes, "zzz"), []);
  const many = Array.from({length: 20}, (_, i) => ({name: `n${i}`, path: `n${i}.md`}));
  assert.equal(rankNotes(many, "n").length, 8);
});

test("linkTextFor uses the path only when another note has the same name", () => {
  const notes = [{name: "Plan", path: "Work/Plan.md"}, {name: "plan", path: "Home/plan.md"}, {name: "Solo", path: "A/Solo.md"}];
  assert.equal(linkTextFor(notes[2], notes), "[[Solo]]");
  assert.equal(linkTextFor(notes[0], notes), "[[Work/Plan]]");
});
