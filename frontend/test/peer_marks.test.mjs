import assert from "node:assert/strict";
import {test} from "node:test";

import {marksFor, personHue, personLabel} from "../dist/js/peer_marks.js";

test("a person's colour is theirs on every device, and differs between people", () => {
  assert.equal(personHue("a1"), personHue("a1"));
  assert.notEqual(personHue("a1"), personHue("b2"));
  assert.ok(personHue("ff".repeat(16)) >= 0 && personHue("ff".repeat(16)) < 360);
});

test("a self-given name is shown as theirs, and direction controls as codes", () => {
  assert.equal(personLabel({name: "Ann"}), "Ann");
  assert.equal(personLabel({name: "Ann", claimed: true}), "“Ann” (their own name)");
  assert.equal(personLabel({name: "x\u202Ey"}), "x[U+202E]y");
});

test("carets, selections and pointers land on the code points they name", () => {
  const text = "a\u{1F600}bc\nline two";
  const peers = [
    {user: "u1", device: "d1", name: "Ann", anchor: 1, head: 3},  // the emoji and "b" chosen
    {user: "u2", device: "d2", name: "Bo", anchor: -1, head: 99},  // past the end: the end
    {user: "u3", device: "d3", name: "Cy", anchor: -1, head: -1},  // no caret here
  ];
  const pointers = [
    {device: "d3", x: 2, y: 0},
    {device: "stranger", x: 1, y: 0},  // not on the note by presence: not drawn
    {device: "d1", x: Infinity, y: 0},
  ];
  const marks = marksFor(text, peers, pointers);
  assert.deepEqual(marks.map((m) => [m.kind, m.device, m.from, m.to, m.head]), [
    ["caret", "d1", 1, 4, 4],
    ["caret", "d2", text.length, text.length, text.length],
    ["pointer", "d3", undefined, undefined, 3],
  ]);
  assert.equal(marks[0].hue, personHue("u1"));
  assert.equal(marks[0].label, "Ann");
});
