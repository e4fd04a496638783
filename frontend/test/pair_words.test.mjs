import assert from "node:assert/strict";
import {test} from "node:test";

import {expiryText, newDevices, pairCodeOf} from "../dist/js/pair_words.js";

test("the code shown is the link's, in capitals; anything else shows none", () => {
  const cases = [
    ["tavry://pair/AB2C-XY9Z?node=relay.tavry.app", "AB2C-XY9Z"],
    ["TAVRY://PAIR/ab2c-xy9z/?node=127.0.0.1&tcp=7000&name=Ana%27s", "AB2C-XY9Z"],
    ["  k3p0-7qa1  ", "K3P0-7QA1"],
    ["tavry://pair/AB2C-XY9Z", "AB2C-XY9Z"],
    ["tavry://pair/AB2C", ""],
    ["tavry://pair/AB2C--XY9Z", ""],
    ["tavry://note/AB2C-XY9Z", ""],
    ["https://example.org/pair/AB2C-XY9Z", ""],
    ["", ""],
    [undefined, ""],
  ];
  for (const [text, want] of cases) assert.equal(pairCodeOf(text), want, String(text));
});

test("the expiry names its end and the tries that end it sooner", () => {
  const at = new Date(2027, 0, 2, 16, 35).getTime();
  const until = expiryText(at, {ms: 600000, tries: 3});
  assert.match(until, /^Good until .*45.* \(10 minutes\), for one device; 3 wrong tries end it\.$/);
  assert.match(expiryText(at, {ms: 60000, tries: 1}), /\(1 minute\), for one device; one wrong try ends it\.$/);
  assert.equal(expiryText(at, {}), "Good for a while, for one device.");
  assert.equal(expiryText(at, null), "Good for a while, for one device.");
});

test("a paired device is the one the list did not hold before", () => {
  const before = [{id: "aa", name: "Desk", isSelf: true}];
  const after = [...before, {id: "bb", name: "Laptop"}, {name: "no id"}, null];
  assert.deepEqual(newDevices(before, after), [{id: "bb", name: "Laptop"}]);
  assert.deepEqual(newDevices(null, [{id: "aa"}]), [{id: "aa"}]);
  assert.deepEqual(newDevices(before, before), []);
  assert.deepEqual(newDevices(before, null), []);
});
