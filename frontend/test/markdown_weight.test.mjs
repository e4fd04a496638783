import assert from "node:assert/strict";
import {test} from "node:test";

import {EditorState} from "../dist/vendor/codemirror.js";
import {heavyChange, heavyMarkdown, kMaxDepth, kMaxParagraphMarks} from "../dist/js/markdown_weight.js";

// Generated knots: each froze the editor's parser for seconds at a few hundred kilobytes.
const knots = {
  "a paragraph of nested quote, link and emphasis marks": ">[*".repeat(kMaxParagraphMarks),
  "the same marks over many lines of one paragraph": (">[*".repeat(100) + "\n").repeat(kMaxParagraphMarks / 200),
  "a quote nested past the bound": ">".repeat(kMaxDepth + 1) + " deep",
  "quotes and list items nested on one line": "> - ".repeat(kMaxDepth) + "x",
  "a paragraph of unfinished links": "[a](".repeat(kMaxParagraphMarks),
  "wiki links run together in one paragraph": "[[a]] ".repeat(kMaxParagraphMarks / 3),
};

// Written notes, however long, keep their Markdown.
const notes = {
  "sections of ordinary Markdown": ("# Head\n\nSome *text*, a [[link]], **bold** and `code` (here).\n" +
    "- [ ] task [[x]]\n> a quote\n\n").repeat(3000),
  "a list of thousands of wiki links": "- [[note]] and [[other]]\n".repeat(5000),
  "nesting at the bound": "> - ".repeat(kMaxDepth / 2) + "x\n",
  "a long paragraph of prose": "words that go on and on without a mark ".repeat(20000),
  "headings between marked lines": ("# [[a]] *b*\n" + "[*".repeat(1000) + "\n").repeat(50),
};

test("knotted Markdown is found past its bounds and written notes are not", () => {
  for (const [name, text] of Object.entries(knots)) assert.equal(heavyMarkdown(text), true, name);
  for (const [name, text] of Object.entries(notes)) assert.equal(heavyMarkdown(text), false, name);
});

test("a change is weighed by the paragraphs it touches", () => {
  const start = EditorState.create({doc: "# Note\n\n" + "[*".repeat(kMaxParagraphMarks / 2 - 10) + "\n\nafter\n"});
  const weigh = (changes) => {
    const tr = start.update({changes});
    return heavyChange(tr.newDoc, tr.changes);
  };
  const end = start.doc.line(3).to;
  assert.equal(weigh({from: end, insert: "x"}), false, "a key");
  assert.equal(weigh({from: end, insert: "[*".repeat(20)}), true, "marks typed past the bound");
  assert.equal(weigh({from: start.doc.length, insert: "[*".repeat(20)}), false, "marks in another paragraph");
  assert.equal(weigh({from: 0, insert: ">".repeat(kMaxDepth + 1)}), true, "a line nested past the bound");
  assert.equal(weigh({from: 0, insert: knots["a paragraph of unfinished links"]}), true, "a knot pasted");
  // Taking the blank line away joins two paragraphs into one past the bound.
  const half = "[*".repeat(kMaxParagraphMarks / 3);
  const joined = EditorState.create({doc: `${half}\n\n${half}`});
  const tr = joined.update({changes: {from: half.length, to: half.length + 1}});
  assert.equal(heavyChange(tr.newDoc, tr.changes), true, "paragraphs joined");
});
