import assert from "node:assert/strict";
import {test} from "node:test";

import {readError} from "../dist/js/bridge.js";

test("readError shows a coded error's message and keeps its code; other errors read as they are", () => {
  const cases = [
    // what the call failed with, code, message shown
    [new Error("[vault.holds-notes] this folder already holds notes"), "vault.holds-notes",
     "this folder already holds notes"],
    [new Error("[document.no-pages]"), "document.no-pages", "document.no-pages"],
    [new Error("[recovery.node-outdated] first line\nsecond line"), "recovery.node-outdated",
     "first line\nsecond line"],
    [new Error("invalid note id"), "", "invalid note id"],
    // A code further in is part of the text: only the front of it is read.
    [new Error("opening: [vault.holds-notes] held"), "", "opening: [vault.holds-notes] held"],
    [new Error("[Vault.Holds] capitals are no code"), "", "[Vault.Holds] capitals are no code"],
    [new Error("[nodot] no area"), "", "[nodot] no area"],
    ["a bare text", "", "a bare text"],
    [undefined, "", "undefined"],
  ];
  for (const [error, code, message] of cases) {
    assert.deepEqual(readError(error), {code, message}, String(error && error.message));
  }
});
