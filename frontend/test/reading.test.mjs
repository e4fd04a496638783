import assert from "node:assert/strict";
import {test} from "node:test";

import {readingText} from "../dist/js/reading.js";

test("the first settle's walk is told in numbers until it is done", () => {
  assert.equal(readingText({read: 3082, total: 10324}), "Reading 3,082 of 10,324 notes…");
  assert.equal(readingText({read: 0, total: 5}), "Reading 0 of 5 notes…");
  for (const done of [{read: 5, total: 5}, {read: 0, total: 0}, null, "x", {read: "a", total: 3}]) {
    assert.equal(readingText(done), "", JSON.stringify(done));
  }
});
