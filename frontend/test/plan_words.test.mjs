import assert from "node:assert/strict";
import {test} from "node:test";

import {chosenGrants, elsewhereText, personRow, planName, previewText} from "../dist/js/plan_words.js";

test("a person's row offers what their state allows, never on one's own row", () => {
  const cases = [
    [{state: "active", member: "m1", invite: "i1", role: "admin"}, {canRole: true, canRemove: true, canWithdraw: false, role: "admin"}],
    [{state: "active", member: "m1", invite: "i1", you: true}, {canRole: false, canRemove: false, canWithdraw: false}],
    // A member the people document lacks has no invitation to change a role by, but can be removed.
    [{state: "active", member: "m2", unknown: true, role: "member"}, {canRole: false, canRemove: true, canWithdraw: false}],
    [{state: "invited", invite: "i3"}, {canRole: false, canRemove: false, canWithdraw: true}],
    [{state: "removing", member: "m4", invite: "i4", pending: 2}, {canRole: false, canRemove: false, canWithdraw: false}],
  ];
  for (const [person, want] of cases) {
    const row = personRow(person);
    for (const [key, value] of Object.entries(want)) assert.equal(row[key], value, `${JSON.stringify(person)} ${key}`);
  }
  assert.equal(personRow({state: "removing", pending: 2}).state, "removing (2 nodes left)");
  assert.equal(personRow({state: "active", listed: false}).state, "active · not on the plan's list yet");
  assert.equal(personRow({state: "active", listed: true, you: true}).state, "active · you");
  assert.equal(personRow({state: "active", role: "root"}).role, "member");
});

test("names from other people stay text, cut and with direction controls shown", () => {
  assert.equal(planName({owner: "<b>Ada</b>"}), "<b>Ada</b>");
  assert.equal(planName({owner: "x".repeat(300)}).length, 200);
  assert.equal(previewText({owner: "Ada", role: "member"}), "Ada invites you to join as member.");
  assert.equal(previewText({owner: "Ada", role: "owner", member: true}), "You are in Ada already.");
  assert.notEqual(planName({owner: "Ada\u202Eevil"}), "Ada\u202Eevil");
});

test("an invitation's grants leave out the vaults given no access; unreachable ones are named", () => {
  assert.deepEqual(chosenGrants([["a", "writer"], ["b", ""], ["c", "reader"]]), {a: "writer", c: "reader"});
  assert.equal(elsewhereText([], []), "");
  assert.match(elsewhereText(["v1", "v2"], [{vault: "v1", name: "Lab"}]), /: Lab, v2\./);
});
