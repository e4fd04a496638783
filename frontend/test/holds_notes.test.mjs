import assert from "node:assert/strict";
import {test} from "node:test";

import {holdsNotesText} from "../dist/js/vaults.js";

test("the first-open question says which notes get an id line, and how many", () => {
  const many = holdsNotesText("/home/a/Help", 2323);
  assert.match(many, /adds an "id:" line to the front matter of the 2,323 notes that have none/);
  assert.match(many, /a version-control checkout shows them as changed\. Nothing in the folder was changed\.$/);
  assert.match(holdsNotesText("/n", 1), /of the 1 note that has none.*shows it as changed/);
  assert.doesNotMatch(holdsNotesText("/n", 0), /id:/);
});
