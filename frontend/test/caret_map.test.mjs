import assert from "node:assert/strict";
import {test} from "node:test";

import {codePointOffset, diffRegion, mapSelection, rebase, stringOffset, utf8Offset} from "../dist/js/caret_map.js";

test("diffRegion finds the one changed stretch", () => {
  const cases = [
    ["abc", "abc", {from: 3, toBefore: 3, toAfter: 3}],
    ["abc", "abXc", {from: 2, toBefore: 2, toAfter: 3}],
    ["abc", "ac", {from: 1, toBefore: 2, toAfter: 1}],
    ["", "new", {from: 0, toBefore: 0, toAfter: 3}],
    ["aaa", "aaaa", {from: 3, toBefore: 3, toAfter: 4}],
    // Two emoji sharing their high surrogate: the region must take the pair whole.
    ["x\u{1F600}y", "x\u{1F601}y", {from: 1, toBefore: 3, toAfter: 3}],
  ];
  for (const [before, after, want] of cases) {
    const got = diffRegion(before, after);
    assert.deepEqual({from: got.from, toBefore: got.toBefore, toAfter: got.toAfter}, want, `${before} -> ${after}`);
    assert.equal(before.slice(0, got.from) + got.insert + before.slice(got.toBefore), after);
  }
});

test("the caret keeps its place when text arrives before, after or around it", () => {
  const before = "one two three";
  const caret = {anchor: 5, head: 7};  // "tw" selected
  assert.deepEqual(mapSelection(caret, before, "zero one two three"), {anchor: 10, head: 12});
  assert.deepEqual(mapSelection(caret, before, "one two three four"), caret);
  // The selected word itself was replaced by a shorter one: both ends stay within it.
  assert.deepEqual(mapSelection(caret, before, "one 2 three"), {anchor: 5, head: 5});
});

test("rebase keeps keystrokes typed while a push was away", () => {
  const sent = "hello world";
  const cases = [
    // [merged by the service, what the editor shows now, what it should show]
    ["hello world", "hello world!", "hello world!"],
    ["HEY hello world", "hello world", "HEY hello world"],
    ["HEY hello world", "hello world!", "HEY hello world!"],
    ["hello world, peer", "hi hello world", "hi hello world, peer"],
    ["hello earth", "hello worlds", "hello earths"],
    // Both changed "world": the user's text wins over that stretch.
    ["hello earth", "hello wXrld", "hello wXrld"],
  ];
  for (const [merged, current, want] of cases) {
    assert.equal(rebase(sent, merged, current), want, `${merged} / ${current}`);
  }
});

test("code-point offsets count astral characters once", () => {
  const text = "a\u{1F600}b";
  assert.equal(codePointOffset(text, 3), 2);
  assert.equal(codePointOffset(text, 4), 3);
  assert.equal(stringOffset(text, 2), 3);
  assert.equal(stringOffset(text, 99), text.length);
});

test("utf8Offset reads a byte offset of the service's text", () => {
  const text = "aé€😀b";  // 1, 2, 3 and 4 bytes, then 1
  const cases = [[0, 0], [1, 1], [3, 2], [6, 3], [10, 5], [11, 6], [99, 6], [2, 1], [8, 3]];
  for (const [bytes, want] of cases) assert.equal(utf8Offset(text, bytes), want, `${bytes} bytes`);
});
