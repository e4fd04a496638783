import assert from "node:assert/strict";
import {test} from "node:test";

import {unlinkedRows} from "../dist/js/unlinked.js";

test("each listed mention is a row of its source note; the last says how many more there are", () => {
  const answer = [
    {relPath: "Fruit.md", name: "Fruit", more: 2, mentions: [
      {snippet: "the Quince Orchard in May", ordinal: 0, line: "the Quince Orchard in May", runeStart: 4, runeEnd: 18},
      {snippet: "back to the Quince Orchard", ordinal: 3, line: "back to the Quince Orchard"},
    ]},
    {relPath: "Log/Walks.md", name: " ", mentions: [{snippet: "past the quince orchard", ordinal: 1, line: "x"}]},
  ];
  assert.deepEqual(unlinkedRows(answer), [
    {source: "Fruit.md", name: "Fruit", snippet: "the Quince Orchard in May", ordinal: 0, line: "the Quince Orchard in May", more: 0},
    {source: "Fruit.md", name: "Fruit", snippet: "back to the Quince Orchard", ordinal: 3, line: "back to the Quince Orchard", more: 2},
    {source: "Log/Walks.md", name: "Log/Walks", snippet: "past the quince orchard", ordinal: 1, line: "x", more: 0},
  ]);
});

test("answers and mentions that cannot be linked draw nothing", () => {
  for (const answer of [null, undefined, {}, "Fruit.md", 3]) assert.deepEqual(unlinkedRows(answer), []);
  const rows = unlinkedRows([
    null, {relPath: ""}, {relPath: "A.md"}, {relPath: "B.md", mentions: "no"},
    {relPath: "C.md", more: -1, mentions: [null, {ordinal: -1}, {ordinal: 1.5}, {ordinal: "2"}, {ordinal: 2, snippet: 4, line: {}}]},
  ]);
  assert.deepEqual(rows, [{source: "C.md", name: "C", snippet: "", ordinal: 2, line: "", more: 0}]);
});
