import assert from "node:assert/strict";
import {test} from "node:test";

import {accessChanges, accessRowName, groupArgs, groupCandidates, lockReason, memberRow, stepLines, switchRight} from "../dist/js/people_words.js";

test("a note this person may not change says why, in the copy's or the folder's words", () => {
  const cases = [
    [{readOnly: false, mayComment: true, mayWrite: true, folder: "Work"}, ""],
    [{readOnly: true, mayComment: false, mayWrite: true, folder: ""}, "This folder was shared with you to read"],
    [{readOnly: true, mayComment: true, mayWrite: false, folder: "Work"},
     "This folder was shared with you to read and comment on"],
    [{readOnly: false, mayComment: true, mayWrite: false, folder: ""}, "This folder was shared with you to read"],
    [{readOnly: false, mayComment: true, mayWrite: false, folder: "Work/Plans"},
     "You can read this folder but not write in it"],
  ];
  for (const [copy, want] of cases) assert.equal(lockReason(copy), want, JSON.stringify(copy));
});

test("a right switched on holds the weaker ones, switched off drops the stronger ones", () => {
  const none = {read: false, comment: false, write: false, manage: false};
  const cases = [
    [none, "write", true, {read: true, comment: true, write: true, manage: false}],
    [{read: true, comment: true, write: true, manage: true}, "comment", false,
     {read: true, comment: false, write: false, manage: false}],
    [{read: true}, "read", false, none],
    [{read: true, comment: true, write: true}, "manage", true, {read: true, comment: true, write: true, manage: true}],
    [undefined, "read", true, {read: true, comment: false, write: false, manage: false}],
  ];
  for (const [rights, right, on, want] of cases) {
    assert.deepEqual(switchRight(rights, right, on), want, `${JSON.stringify(rights)} ${right} ${on}`);
  }
});

test("only rows whose switches moved become changes, every right spelled out", () => {
  const rows = [
    {id: "ann", read: true, comment: true, write: true, manage: true, self: true},
    {id: "bea", read: true, comment: false, write: false, manage: false},
    {id: "team", kind: "group", read: false, comment: false, write: false, manage: false},
    {id: "owner", read: true, comment: true, write: true, manage: true, locked: true},
  ];
  const chosen = new Map([
    ["ann", {read: true, comment: true, write: true, manage: true}],
    ["bea", {read: false, comment: false, write: false, manage: false}],
    ["team", switchRight({}, "write", true)],
    ["owner", {read: false}],
    ["stranger", {read: true}],
  ]);
  assert.deepEqual(accessChanges(rows, chosen), [
    {id: "bea", read: false, comment: false, write: false, manage: false},
    {id: "team", read: true, comment: true, write: true, manage: false},
  ]);
  assert.deepEqual(accessChanges(rows, new Map()), []);
  assert.deepEqual(accessChanges(null, chosen), []);
});

test("steps, names and rows are text, whatever others named themselves", () => {
  const evil = "<img src=x onerror=alert(1)>";
  assert.deepEqual(stepLines({steps: [`Give ${evil} write.`, 7, ""]}), [`Give ${evil} write.`]);
  assert.deepEqual(stepLines(null), []);
  assert.equal(stepLines({steps: ["x".repeat(500)]})[0].length, 200);
  const m = memberRow({name: evil, role: "boss", devices: [{}, {}], provisional: true, addedAt: 5});
  assert.deepEqual(m, {name: evil, role: "reader", devices: "2 devices", provisional: true, self: false, removed: false});
  assert.equal(memberRow({id: "0123456789abcdef", isSelf: true, role: "owner", devices: 1}).name, "01234567 (you)");
  assert.equal(memberRow({fingerprint: "3f2a 9c01", removedAt: 9, addedAt: 5}).removed, true);
  assert.equal(accessRowName({name: "Team", kind: "group"}), "Team · group");
  assert.equal(accessRowName({name: "Bea", via: "Team", self: true}), "Bea (you) · through Team");
  // A name only its bearer gave stands before the fingerprint; one given to them, before both.
  assert.equal(accessRowName({selfName: "Bea", fingerprint: "9181 89d2"}), "Bea");
  assert.equal(accessRowName({name: "Beatrice", selfName: "Bea", fingerprint: "9181 89d2"}), "Beatrice");
});

test("a group's change goes as ApplyGroup's arguments", () => {
  assert.deepEqual(groupArgs(true, {name: " Team ", people: ["bea"]}), [true, "", "Team", ["bea"], false, false]);
  assert.deepEqual(groupArgs(false, {id: "g1", name: "", remove: true}), [false, "g1", "", [], true, false]);
});

test("the groups form offers this person first, the others in the order given", () => {
  const people = [{id: "a", self: false}, {id: "b", self: true}, {id: "c"}];
  assert.deepEqual(groupCandidates(people).map((p) => p.id), ["b", "a", "c"]);
  assert.deepEqual(groupCandidates(undefined), []);
});
