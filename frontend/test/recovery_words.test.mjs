import assert from "node:assert/strict";
import {test} from "node:test";

import {checkPositions, coverageRow, localOnlyText, phraseProblem, phraseWords, recoveredText,
        statusText, wrongAnswers} from "../dist/js/recovery_words.js";

const kTwelve = "abandon ability able about above absent absorb abstract absurd abuse access accident";

test("a phrase's words come out the same however they were written down", () => {
  const want = kTwelve.split(" ");
  const cases = [
    kTwelve,
    `  ${kTwelve.toUpperCase()}\n`,
    kTwelve.replaceAll(" ", "\n\t "),
    kTwelve.split(" ").map((w, i) => `${i + 1}. ${w}`).join("\n"),
    kTwelve.split(" ").map((w, i) => `${i + 1}) ${w},`).join(" "),
    kTwelve.split(" ").map((w, i) => `${i + 1}.${w}`).join(" "),
  ];
  for (const text of cases) assert.deepEqual(phraseWords(text), want, JSON.stringify(text));
  assert.deepEqual(phraseWords(undefined), []);
  assert.deepEqual(phraseWords(" \n "), []);
});

test("words that cannot be a phrase are told before a node is asked", () => {
  const words = kTwelve.split(" ");
  const cases = [
    [[], /twelve words of your/],
    [["abandon"], /this has one\.$/],
    [words.slice(0, 11), /this has 11\.$/],
    [[...words, "zoo"], /this has 13\.$/],
    [[...words.slice(0, 11), "acc3ss"], /only plain letters/],
    [[...words.slice(0, 11), "ação"], /only plain letters/],
  ];
  for (const [w, want] of cases) assert.match(phraseProblem(w), want, w.join(" "));
  // Whether the words are list words with the right checksum is the service's to say.
  assert.equal(phraseProblem(words), "");
});

test("three different words are asked back, in order, whatever the random numbers", () => {
  const draws = [[0, 0, 0], [0.999999, 0.999999, 0.999999], [1, 1, 1], [0.5, 0.5, 0.5], [0.3, 0.9, 0.1]];
  for (const d of draws) {
    let i = 0;
    const p = checkPositions(() => d[i++]);
    assert.equal(p.length, 3, String(d));
    assert.equal(new Set(p).size, 3, String(d));
    assert.deepEqual(p, [...p].sort((a, b) => a - b), String(d));
    for (const x of p) assert.ok(Number.isInteger(x) && x >= 0 && x < 12, String(d));
  }
  assert.deepEqual(checkPositions(() => 0), [0, 1, 2]);
  assert.deepEqual(checkPositions(() => 0.999999), [9, 10, 11]);
});

test("an answer matches in any case and spacing; a wrong or missing one is named", () => {
  const words = kTwelve.split(" ");
  assert.deepEqual(wrongAnswers(words, [0, 5, 11], [" Abandon", "ABSENT ", "accident"]), []);
  assert.deepEqual(wrongAnswers(words, [0, 5, 11], ["abandon", "absorb", ""]), [5, 11]);
  assert.deepEqual(wrongAnswers(words, [0, 5, 11], ["abandon ability", "absent", undefined]), [0, 11]);
});

test("the status says plainly when a phrase is owed, and where a made one is kept", () => {
  const made = Date.UTC(2027, 0, 2, 12);
  const cases = [
    [{enabled: true, phrases: [{createdAt: made, createdOn: "desk", keptAt: ["relay.example:7000"]}]},
     /^Your recovery phrase was made .* on desk, kept at relay\.example:7000\.$/],
    [{enabled: true, phrases: [{createdAt: made, createdOn: "", keptAt: null, problem: "n1: refused"}]},
     /made .*, kept at no node: n1: refused\.$/],
    [{enabled: false, owed: true, phrases: [], nodes: ["n1"]}, /^You have no recovery phrase: if you lose this device/],
    [{enabled: false, legacy: true, phrases: [], nodes: ["n1"]}, /older kind/],
    [{enabled: false, phrases: [], nodes: null}, /needs a relay node/],
    [{enabled: false, phrases: [], nodes: ["n1"]}, /^You have no recovery phrase\.$/],
    [null, /could not be read/],
  ];
  for (const [s, want] of cases) assert.match(statusText(s), want, JSON.stringify(s));
  assert.equal(localOnlyText({localOnly: null}), "");
  assert.match(localOnlyText({localOnly: ["Work"]}), /cannot recover it: Work\.$/);
  assert.match(localOnlyText({localOnly: ["Work", "Home"]}), /cannot recover them: Work, Home\.$/);
});

test("each device's part is shown held or missing, and a recovery says what it brought", () => {
  assert.deepEqual(coverageRow({name: "desk", self: true, storedAt: 0}),
                   {name: "desk (this device)", held: false, text: "holds no part yet"});
  const held = coverageRow({name: " laptop ", self: false, storedAt: Date.UTC(2027, 0, 2)});
  assert.equal(held.name, "laptop");
  assert.ok(held.held);
  assert.match(held.text, /^holds a part, stored /);
  assert.equal(coverageRow(null).name, "a device");

  assert.equal(recoveredText({vaults: 0, lostDevices: []}), "You are recovered; the phrase kept no vault.");
  assert.equal(recoveredText({vaults: 1, lostDevices: []}), "You are recovered with one vault: choose one to open.");
  assert.match(recoveredText({vaults: 2, lostDevices: [{id: "a", name: "old"}]}),
               /with 2 vaults: .* One other device is still listed as yours under Devices\.$/);
  assert.match(recoveredText({vaults: "3", lostDevices: [{}, {}]}), /no vault\. 2 other devices are/);
});
