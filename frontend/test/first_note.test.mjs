import assert from "node:assert/strict";
import {test} from "node:test";

import {aboutTheFolder, firstNote} from "../dist/js/first_note.js";

const note = (relPath) => ({name: relPath, relPath, isDir: false});
const dir = (relPath, children) => ({name: relPath, relPath, isDir: true, children});

test("a vault without a note of its own to open opens at a note a person wrote", () => {
  const repo = [
    dir("docs", [note("docs/Setup.md"), note("docs/CONTRIBUTING.md")]),
    note("AGENTS.md"), note("CONTRIBUTING.md"), note("Ideas.md"), note("README.md"),
  ];
  const cases = [
    // tree, the note opened
    [repo, "Ideas.md"],
    // An index note at the top comes first.
    [[note("AGENTS.md"), note("Home.md"), note("b.md")], "Home.md"],
    [[note("index.md"), note("a.md")], "index.md"],
    // An index note deeper in is only a note.
    [[dir("x", [note("x/index.md")]), note("README.md")], "x/index.md"],
    // An ordinary vault opens at its first note, as it always did.
    [[note("Alpha.md"), note("Welcome.md")], "Alpha.md"],
    // Only files about the folder: the first of them.
    [[note("LICENSE.md"), note("README.md")], "LICENSE.md"],
    [[dir("empty", [])], ""],
  ];
  for (const [nodes, want] of cases) {
    assert.equal(firstNote(nodes), want, JSON.stringify(nodes));
  }
});

test("files about the folder are known by name, whatever their case or ending", () => {
  for (const p of ["README.md", "readme.markdown", "docs/Contributing.md", "CODE_OF_CONDUCT.md",
    "code-of-conduct.md", "Licence.txt", "CHANGELOG.md", "Agents.md"]) {
    assert.equal(aboutTheFolder(p), true, p);
  }
  for (const p of ["Read me later.md", "Security notes.md", "Agents of change.md", "Ideas.md"]) {
    assert.equal(aboutTheFolder(p), false, p);
  }
});
