import assert from "node:assert/strict";
import {test} from "node:test";

import {readFileSync} from "node:fs";

import {checkSummary, groupFindings, kindHeadline, repairableCount, repairFailures, repairSummary} from "../dist/js/check_words.js";

const chunks = {kind: "unreadable-chunks", path: "a.md", note: "aa", detail: "a pack record fails its checksum", repairable: true};
const file = {kind: "missing-file", path: "b.md", note: "bb", detail: "the file is missing", repairable: false};
const chunks2 = {kind: "unreadable-chunks", path: "c.md", note: "cc", detail: "a chunk is gone", repairable: true};

const link = {kind: "dangling-heading-link", path: "d.md", note: "dd", detail: "no heading", repairable: false};

test("findings are grouped by kind under a counted headline, the kinds in one fixed order", () => {
  const groups = groupFindings([link, chunks, file, chunks2]);
  assert.deepEqual(groups.map((g) => g.name), [
    "2 notes whose saved history cannot be decrypted here (repairable)",
    "1 note with history but no file; look in the trash, or restore from a backup",
    "1 link naming a heading or block its note no longer has",
  ]);
  assert.deepEqual(groups[0].findings.map((f) => f.detail), [chunks.detail, chunks2.detail]);
  // Two kinds of heavy history are two groups, not one under the same words.
  assert.equal(groupFindings([{kind: "history-heavy"}, {kind: "heavy-changes"}]).length, 2);
  // Kinds the page does not know, and names that are no kinds of its own, share one group, last.
  assert.deepEqual(groupFindings([{kind: "new-kind", detail: "x"}, {kind: "constructor", detail: "y"}, link])
      .map((g) => g.name), [kindHeadline("dangling-heading-link", 1), "2 other findings"]);
  // A removal whose key rotation is still owed has a group of its own.
  assert.equal(kindHeadline("rotation-owed", 1), "1 removed member who can still read what is written next");
  // What is no finding is left out rather than drawn as an empty row.
  assert.deepEqual(groupFindings([null, 7, "x"]), []);
  assert.deepEqual(groupFindings({findings: []}), []);
});

// The command line's table of kinds, read from its source: {kind, one, many, headline} in order.
function commandLineKinds() {
  const source = readFileSync(new URL("../../src/cli/doctor_print.cpp", import.meta.url), "utf8");
  const table = source.slice(source.indexOf("kKindOrder"), source.indexOf("}};"));
  const row = /\{"([a-z-]+)",\s*"([^"]*)",\s*"([^"]*)",\s*"([^"]*)"\}/g;
  return [...table.matchAll(row)].map(([, kind, one, many, headline]) => ({kind, one, many, headline}));
}

test("each kind the command line's check prints has its headline and its place here", () => {
  const kinds = commandLineKinds();
  assert.ok(kinds.length >= 19, `read ${kinds.length} kinds of the command line's table`);
  for (const k of kinds) {
    for (const n of [1, 3]) {
      const counted = `${n} ${n === 1 ? k.one : k.many}`;
      assert.equal(kindHeadline(k.kind, n), k.headline.replace("%s", counted), k.kind);
    }
  }
  const shuffled = [...kinds].reverse().map((k) => ({kind: k.kind}));
  assert.deepEqual(groupFindings(shuffled).map((g) => g.name), kinds.map((k) => kindHeadline(k.kind, 1)));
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
