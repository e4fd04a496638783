import assert from "node:assert/strict";
import {test} from "node:test";

import {checkSummary, groupFindings, kindName, repairableCount, repairFailures, repairSummary} from "../dist/js/check_words.js";

const chunks = {kind: "unreadable-chunks", path: "a.md", note: "aa", detail: "a pack record fails its checksum", repairable: true};
const file = {kind: "missing-file", path: "b.md", note: "bb", detail: "the file is missing", repairable: false};
const chunks2 = {kind: "unreadable-chunks", path: "c.md", note: "cc", detail: "a chunk is gone", repairable: true};

test("findings are grouped by kind in plain words, each group where its kind was first found", () => {
  const groups = groupFindings([chunks, file, chunks2]);
  assert.deepEqual(groups.map((g) => g.name), [kindName("unreadable-chunks"), kindName("missing-file")]);
  assert.deepEqual(groups[0].findings.map((f) => f.detail), [chunks.detail, chunks2.detail]);
  assert.notEqual(kindName("unreadable-chunks"), "unreadable-chunks");
  // Kinds the page does not know, and names that are no kinds of its own, share one group.
  assert.deepEqual(groupFindings([{kind: "new-kind", detail: "x"}, {kind: "constructor", detail: "y"}])
      .map((g) => [g.name, g.findings.length]), [["Other findings", 2]]);
  // What is no finding is left out rather than drawn as an empty row.
  assert.deepEqual(groupFindings([null, 7, "x"]), []);
  assert.deepEqual(groupFindings({findings: []}), []);
});

test("the check's line says why it did not run, that nothing was found, or what can be repaired", () => {
  const cases = [
    [{checked: false, error: "no vault is open"}, "The vault could not be checked: no vault is open"],
    [null, "The vault could not be checked: the check did not finish"],
    [{checked: true, notes: 40, findings: []}, "Nothing is wrong: 40 notes checked."],
    [{checked: true, notes: 1, findings: null}, "Nothing is wrong: 1 note checked."],
    [{checked: true, notes: 3, findings: [chunks, file, chunks2]}, "3 findings in 3 notes; 2 can be repaired."],
    [{checked: true, notes: 3, findings: [chunks]}, "1 finding in 3 notes; all can be repaired."],
    [{checked: true, notes: -2, findings: [file]}, "1 finding in 0 notes; none can be repaired here."],
  ];
  for (const [report, line] of cases) assert.equal(checkSummary(report), line, JSON.stringify(report));
  assert.equal(repairableCount([chunks, file, {repairable: "yes"}]), 1);
});

test("the repair's line tells what was mended, attempted, failed and what remains", () => {
  const cases = [
    [[chunks, file], {attempted: null, repaired: null, failed: null, remaining: [file]},
     "1 finding repaired; no step failed; 1 finding remains."],
    [[chunks, chunks2], {attempted: ["a.md", "c.md"], repaired: ["a.md"], failed: [{path: "c.md", detail: "no copy"}],
                         remaining: [chunks2]},
     "1 finding repaired; 2 files attempted, 1 repaired; 1 step failed; 1 finding remains."],
    [[chunks], {remaining: []}, "1 finding repaired; no step failed; nothing remains."],
    // A finding that remains with another detail is still the same finding, not a mended one.
    [[chunks], {remaining: [{...chunks, detail: "still unreadable"}]}, "0 findings repaired; no step failed; 1 finding remains."],
    [[chunks], "broken", "1 finding repaired; no step failed; nothing remains."],
  ];
  for (const [before, result, line] of cases) assert.equal(repairSummary(before, result), line, JSON.stringify(result));
  assert.deepEqual(repairFailures({failed: [{path: "c.md", detail: "no copy"}, null, {detail: 3}]}),
                   [{path: "c.md", detail: "no copy"}, {path: "", detail: ""}]);
});
