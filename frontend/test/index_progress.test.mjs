import assert from "node:assert/strict";
import {test} from "node:test";

import {progressText} from "../dist/js/index_progress.js";

test("the line counts the notes indexed while a build runs, and is gone once it is done", () => {
  const cases = [
    [{indexed: 12, total: 40, done: false}, "Indexing notes by meaning: 12 of 40"],
    [{indexed: 0, total: 1, done: false}, "Indexing notes by meaning: 0 of 1"],
    [{indexed: 40, total: 40, done: true}, ""],
    [{indexed: 3, total: 40, done: true}, ""],
  ];
  for (const [payload, text] of cases) assert.equal(progressText(payload), text, JSON.stringify(payload));
});

test("a payload that is no progress shows nothing rather than a wrong count", () => {
  // A pass over a vault whose notes are not listed yet reports 0 of 0, not done.
  for (const payload of [{indexed: 0, total: 0, done: false}, {indexed: 2, total: -1}, {total: "many"},
                         {total: 1.5}, {total: 1e300}, null, undefined, 7, "done", []]) {
    assert.equal(progressText(payload), "", JSON.stringify(payload));
  }
  // Counts out of range are held to the total, so the line never reads "50 of 40" or "-3 of 40".
  assert.equal(progressText({indexed: 50, total: 40}), "Indexing notes by meaning: 40 of 40");
  assert.equal(progressText({indexed: -3, total: 40}), "Indexing notes by meaning: 0 of 40");
  assert.equal(progressText({indexed: "x", total: 40}), "Indexing notes by meaning: 0 of 40");
});
