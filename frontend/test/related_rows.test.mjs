import assert from "node:assert/strict";
import {test} from "node:test";

import {relatedRows} from "../dist/js/related.js";

test("related notes are named by their title, else by their path without .md", () => {
  const answer = [
    {relPath: "Ideas/Garden.md", title: "Garden plans", snippet: "tomatoes by the fence", runeStart: 4, runeEnd: 9},
    {relPath: "Ideas/Soil.md", title: "  ", snippet: ""},
    {relPath: "Board.svg"},
  ];
  assert.deepEqual(relatedRows(answer), [
    {relPath: "Ideas/Garden.md", title: "Garden plans", snippet: "tomatoes by the fence"},
    {relPath: "Ideas/Soil.md", title: "Ideas/Soil", snippet: ""},
    {relPath: "Board.svg", title: "Board.svg", snippet: ""},
  ]);
});

test("an answer that is not a list, and entries without a path, draw nothing", () => {
  for (const answer of [null, undefined, {}, "Garden.md", 3]) assert.deepEqual(relatedRows(answer), []);
  const rows = relatedRows([null, 4, {title: "no path"}, {relPath: ""}, {relPath: 9}, {relPath: "A.md", title: 5, snippet: {}}]);
  assert.deepEqual(rows, [{relPath: "A.md", title: "A", snippet: ""}]);
});
