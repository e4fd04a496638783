import assert from "node:assert/strict";
import {test} from "node:test";

import {linkAt} from "../dist/js/wikilink.js";

test("linkAt finds the link under an offset", () => {
  const line = "See [[Beta]] and ![[Daily/2026-12-19#Tasks|today]] or [[ x ]].";
  const cases = [
    [0, ""],
    [4, "Beta"],              // on the first bracket
    [8, "Beta"],
    [12, "Beta"],             // just after the closing brackets
    [13, ""],
    [17, "Daily/2026-12-19#Tasks"],  // the embed's "!"
    [30, "Daily/2026-12-19#Tasks"],  // inside the label part
    [57, "x"],
  ];
  for (const [offset, want] of cases) assert.equal(linkAt(line, offset), want, `offset ${offset}`);
  assert.equal(linkAt("[[unclosed", 3), "");
  assert.equal(linkAt("[[a]][[b]]", 6), "b");
  assert.equal(linkAt("| [[Note#Heading\\|Shown]] |", 5), "Note#Heading");
});
