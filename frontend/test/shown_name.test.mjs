import assert from "node:assert/strict";
import {test} from "node:test";

import {shownName} from "../dist/js/shown_name.js";

test("shownName writes out every direction control and leaves other text alone", () => {
  const cases = [
    ["Plan", "Plan"],
    ["Invoice\u202Efdp.exe", "Invoice[U+202E]fdp.exe"],
    ["\u202A\u202B\u202C\u202D\u202E", "[U+202A][U+202B][U+202C][U+202D][U+202E]"],
    ["a\u2066b\u2067c\u2068d\u2069e", "a[U+2066]b[U+2067]c[U+2068]d[U+2069]e"],
    ["\u200Eleft\u200Fright\u061C", "[U+200E]left[U+200F]right[U+061C]"],
    // Text in a right-to-left script, joiners and emoji are names as they are.
    ["שלום עולם", "שלום עולם"],
    ["نوٹس\u200C", "نوٹس\u200C"],
    ["👩\u200D💻 work", "👩\u200D💻 work"],
    ["Projects/\u202Egpj.exe", "Projects/[U+202E]gpj.exe"],
    ["", ""],
  ];
  for (const [name, want] of cases) assert.equal(shownName(name), want, JSON.stringify(name));
  assert.equal(shownName(shownName("x\u202Ey")), "x[U+202E]y", "drawing twice changes nothing more");
});
