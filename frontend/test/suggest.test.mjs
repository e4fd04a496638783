import assert from "node:assert/strict";
import {test} from "node:test";

import {matching} from "../dist/js/suggest.js";

test("matching offers what begins with the typed text first, then what holds it", () => {
  const texts = ["Status", "due", "status-note", "Priority", "ustensil"];
  assert.deepEqual(matching(texts, "st"), ["Status", "status-note", "ustensil"]);
  assert.deepEqual(matching(texts, "STATUS"), ["status-note"], "the field's own text is not offered");
  assert.deepEqual(matching(texts, ""), texts);
  assert.deepEqual(matching(texts, "", 2), ["Status", "due"]);
  assert.deepEqual(matching(texts, "zz"), []);
});
