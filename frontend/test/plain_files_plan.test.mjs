import assert from "node:assert/strict";
import {test} from "node:test";

import {removalLine, turningOffLines, turningOnLines} from "../dist/js/plain_files_plan.js";

test("turning off names how many notes lose their file, and what is kept", () => {
  const plan = {inStep: 10, missing: 3, mergeable: 1, conflicted: 1, orphaned: 1, unknown: 0, paths: ["a.md"]};
  assert.deepEqual(turningOffLines(plan, "/n"), [
    "Turning plaintext files off removes the Markdown files of 12 notes from /n.",
    "Your notes stay in the vault, sealed, with their whole history.",
    "2 of these files differ from their notes; what they hold is kept, sealed, in the vault's hidden folder before they go.",
    "1 other Markdown file in the folder belongs to no note; files Tavry never wrote stay where they are.",
  ]);
  assert.deepEqual(turningOffLines({inStep: 1, conflicted: 1}, "/n").slice(0, 3), [
    "Turning plaintext files off removes the Markdown files of 2 notes from /n.",
    "Your notes stay in the vault, sealed, with their whole history.",
    "One of these files differs from its note; what it holds is kept, sealed, in the vault's hidden folder before it goes.",
  ]);
});

test("turning off a folder without note files, or with a plan the service could not give", () => {
  for (const plan of [{}, null, {inStep: -4, missing: 2, paths: null}]) {
    assert.deepEqual(turningOffLines(plan, "/n"), [
      "Turning plaintext files off stops writing notes into /n; no note has a file there now.",
      "Your notes stay in the vault, sealed, with their whole history.",
    ]);
  }
});

test("turning on warns first, then says what happens to each kind of file", () => {
  const paths = ["a.md", "b.md", "c.md", "d.md", "e.md", "f.md", "g.md"];
  const lines = turningOnLines({inStep: 1, missing: 2, mergeable: 1, conflicted: 7, orphaned: 0, unknown: 2, paths}, "/n");
  assert.deepEqual(lines, [
    "Turning plaintext files on writes every note into /n as a Markdown file: an unencrypted copy that anything able to read your home folder can read.",
    "2 notes get their file written.",
    "1 file is already in step with its note.",
    "1 file changed since Tavry wrote it; the changes are taken into its note.",
    "7 files differ from their notes and are left as they are for now: a.md, b.md, c.md, d.md, e.md and 2 more.",
    "2 other Markdown files stay where they are.",
  ]);
  assert.equal(turningOnLines({}, "/n").length, 1);
});

test("removalLine reports every count that is not zero", () => {
  const cases = [
    [{removed: 12, setAside: 0, kept: 0, untouched: 0}, "Removed 12 files."],
    [{removed: 1, setAside: 2, kept: 1, untouched: 3},
     "Removed 1 file; 2 kept, sealed, in .tavry/salvage; 1 attachment the vault does not hold whole stays in place; 3 files Tavry never wrote stay in place."],
    [null, "Removed 0 files."],
  ];
  for (const [result, want] of cases) assert.equal(removalLine(result), want);
});
