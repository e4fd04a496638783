import assert from "node:assert/strict";
import {test} from "node:test";

import {diffRows, editScript, wordMarks} from "../dist/js/diff_marks.js";

// Applies an edit script to `a` with `b`'s inserted items.
function apply(a, b, script) {
  const out = [];
  let i = 0;
  let j = 0;
  for (const [op, n] of script) {
    if (op === "=") {
      for (let c = 0; c < n; c++, i++, j++) {
        assert.equal(a[i], b[j], "an equal run pairs equal items");
        out.push(a[i]);
      }
    } else if (op === "-") {
      i += n;
    } else {
      for (let c = 0; c < n; c++) out.push(b[j++]);
    }
  }
  assert.equal(i, a.length);
  assert.equal(j, b.length);
  return out;
}

const edits = (script) => script.filter(([op]) => op !== "=").reduce((s, [, n]) => s + n, 0);

test("editScript turns one list into the other with the fewest edits", () => {
  const cases = [
    // a, b, fewest edits
    ["", "", 0],
    ["abc", "abc", 0],
    ["", "abc", 3],
    ["abc", "", 3],
    ["abcabba", "cbabac", 5],
    ["kitten", "sitting", 5],
    ["aaaa", "aaaaa", 1],
  ];
  for (const [a, b, fewest] of cases) {
    const script = editScript([...a], [...b]);
    assert.deepEqual(apply([...a], [...b], script).join(""), b, `${a} -> ${b}`);
    assert.equal(edits(script), fewest, `${a} -> ${b}`);
  }
});

test("editScript holds to random lists and gives up past its limit", () => {
  let seed = 7;
  const rnd = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
  for (let round = 0; round < 200; round++) {
    const a = Array.from({length: rnd(30)}, () => "xyz"[rnd(3)]);
    const b = Array.from({length: rnd(30)}, () => "xyz"[rnd(3)]);
    assert.deepEqual(apply(a, b, editScript(a, b)), b);
  }
  assert.equal(editScript([..."aaaa"], [..."bbbb"], 7), null);
  assert.notEqual(editScript([..."aaaa"], [..."bbbb"], 8), null);
});

test("diffRows lines up the two texts and marks the words that changed", () => {
  const older = "# Plan\n\nShip on Monday.\nKeep this.\nDrop this.\n";
  const newer = "# Plan\n\nShip on Friday.\nKeep this.\nNew line.\nAnd another.\n";
  const rows = diffRows(older, newer);
  const shown = rows.map((r) => [r.old && r.old.text, r.new && r.new.text]);
  assert.deepEqual(shown, [
    ["# Plan", "# Plan"],
    ["", ""],
    ["Ship on Monday.", "Ship on Friday."],
    ["Keep this.", "Keep this."],
    ["Drop this.", "New line."],
    [null, "And another."],
  ]);
  assert.deepEqual(rows[2].old.marks, [[8, 14]]);
  assert.deepEqual(rows[2].new.marks, [[8, 14]]);
  assert.deepEqual(rows[0].old.marks, []);
  assert.deepEqual(rows[5].new.marks, [[0, 12]]);
});

test("diffRows of equal, emptied and filled texts", () => {
  assert.ok(diffRows("a\nb\n", "a\nb\n").every((r) => r.old.text === r.new.text && !r.old.marks.length));
  assert.deepEqual(diffRows("a\nb", "").map((r) => [r.old.text, r.new]), [["a", null], ["b", null]]);
  assert.deepEqual(diffRows("", "a").map((r) => [r.old, r.new.text]), [[null, "a"]]);
  assert.deepEqual(diffRows("", ""), []);
});

test("diffRows of texts too different to compare shows the middle replaced as a block", () => {
  const older = ["same", ...Array.from({length: 50}, (_, i) => `old ${i}`), "end"].join("\n");
  const newer = ["same", ...Array.from({length: 50}, (_, i) => `new ${i}`), "end"].join("\n");
  const rows = diffRows(older, newer, 10);
  assert.equal(rows.length, 52);
  assert.equal(rows[0].old.text, "same");
  assert.equal(rows[51].new.text, "end");
  assert.ok(rows.slice(1, 51).every((r) => r.old && r.new && r.old.marks.length && r.new.marks.length));
});

test("wordMarks marks only what differs, in UTF-16 units", () => {
  assert.deepEqual(wordMarks("due 2024-03-05", "due 2024-03-06"), [[[12, 14]], [[12, 14]]]);
  assert.deepEqual(wordMarks("a 😀 b", "a 😀 c"), [[[5, 6]], [[5, 6]]]);
  assert.deepEqual(wordMarks("same", "same"), [[], []]);
});
