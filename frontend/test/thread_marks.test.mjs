import assert from "node:assert/strict";
import {test} from "node:test";

import {chosenHunks, commentParts, insertMention, mentionAt, mentionChoices, personName} from "../dist/js/thread_marks.js";

test("a mention is what follows an @ that starts a word, up to the caret", () => {
  const cases = [
    ["@an", 3, {from: 0, query: "an"}],
    ["hi @", 4, {from: 3, query: ""}],
    ["mail a@b", 8, null],
    ["@ana said", 9, null],
    ["no mention", 10, null],
  ];
  for (const [text, caret, want] of cases) assert.deepEqual(mentionAt(text, caret), want, text);
});

test("choosing a person writes a person link and puts the caret after it", () => {
  const ana = "ab12cd34ef0123456789abcdef012345";
  const people = [{id: ana, name: "Ana"}, {id: "ffee", name: "Bo"}];
  assert.deepEqual(mentionChoices(people, "an").map((p) => p.name), ["Ana"]);
  assert.deepEqual(mentionChoices(people, "ff").map((p) => p.name), ["Bo"]);
  const m = mentionAt("see @An now", 7);
  const out = insertMention("see @An now", m, 7, people[0]);
  assert.equal(out.text, `see [Ana](tavry-person:${ana})  now`);
  assert.equal(out.text.slice(0, out.caret), `see [Ana](tavry-person:${ana}) `);
  const odd = insertMention("@", mentionAt("@", 1), 1, {id: ana, name: "A](x) [b"});
  assert.equal(odd.text, `[A(x) b](tavry-person:${ana}) `);
});

test("a comment's person links are cut out of its text, anything else is left as text", () => {
  const ana = "ab12cd34ef0123456789abcdef012345";
  assert.deepEqual(commentParts(`ask [Ana](tavry-person:${ana}) now`),
    [{text: "ask "}, {person: ana, caption: "Ana"}, {text: " now"}]);
  assert.deepEqual(commentParts(`[Ana](tavry-person:${ana})[Bo](tavry-person:${ana})`),
    [{person: ana, caption: "Ana"}, {person: ana, caption: "Bo"}]);
  for (const plain of ["", "no links", "[Ana](tavry-person:AB12)", "[Ana](https://x)", `[A](tavry-person:${ana}0`]) {
    assert.deepEqual(commentParts(plain), plain ? [{text: plain}] : [], plain);
  }
});

test("an id shows as its person's name, any of their ids", () => {
  const people = [{id: "p1", ids: ["aaaa1111bbbb", "cccc"], name: "Ana"}];
  assert.equal(personName(people, "cccc"), "Ana");
  assert.equal(personName(people, "0123456789abcdef"), "01234567");
  assert.equal(personName(people, ""), "somebody");
});

test("an acceptance takes the ticked open hunks, or all when every one is ticked and open", () => {
  assert.equal(chosenHunks([{}, {}], new Set([0, 1])), null);
  const hunks = [{}, {conflict: true}, {}, {applied: true}];
  assert.deepEqual(chosenHunks(hunks, new Set([0, 1, 2, 3])), [0, 2]);
  assert.deepEqual(chosenHunks(hunks, new Set([2])), [2]);
  assert.deepEqual(chosenHunks(hunks, new Set([1])), [], "a conflicting hunk is never taken");
});
