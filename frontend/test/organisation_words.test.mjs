import assert from "node:assert/strict";
import {test} from "node:test";

import {accessRole, accessWord, groupLine, invitationRows, invitationText, kAccessWords, outsideText, personLine,
  startRole, vaultLine} from "../dist/js/organisation_words.js";

test("names from outside are cut to 200 characters and show their direction controls", () => {
  const long = "é".repeat(250);
  assert.equal(Array.from(outsideText(long)).length, 200);
  assert.equal(outsideText("Ada\u202Efdp.exe"), "Ada[U+202E]fdp.exe");
  assert.equal(outsideText("<b>Ada</b>"), "<b>Ada</b>");
  for (const odd of [undefined, null, 7, {name: "x"}]) assert.equal(outsideText(odd), "");
});

test("a group says where it stands in the vault, and a role it may not admit at reads as none", () => {
  const cases = [
    [{name: "Design", realm: "Acme", used: false, role: ""}, "not used in this vault", false],
    [{name: "Design", realm: "Acme", used: true, role: ""}, "a group of this vault, not admitted", false],
    [{name: "Design", realm: "Acme", used: true, role: "writer"}, "admitted as writer", true],
    [{name: "Design", realm: "Acme", used: true, role: "owner"}, "a group of this vault, not admitted", false],
    [{name: "", realm: 3, used: false, role: "maintainer"}, "admitted as maintainer", true],
  ];
  for (const [offer, state, admitted] of cases) {
    const line = groupLine(offer);
    assert.deepEqual([line.state, line.admitted], [state, admitted], JSON.stringify(offer));
  }
  assert.equal(groupLine({name: ""}).name, "A group without a name");
  assert.equal(groupLine({name: "x", realm: 3}).plan, "");
  assert.equal(startRole("admin"), "admin");
  assert.equal(startRole("owner"), "writer");
  assert.equal(startRole(undefined), "writer");
});

test("only a person who is ready and not in the vault yet can be added", () => {
  const cases = [
    [{name: "Bea", inVault: true, ready: true}, "in the vault", false],
    [{name: "Bea", inVault: false, ready: true}, "ready to be added", true],
    [{name: "", inVault: false, ready: false}, "has not synced since joining the plan", false],
  ];
  for (const [person, state, addable] of cases) {
    const line = personLine(person);
    assert.deepEqual([line.state, line.addable], [state, addable], JSON.stringify(person));
  }
  assert.equal(personLine({}).name, "Somebody");
});

test("invitations are drawn newest first, and records the page cannot act on are left out", () => {
  const hash = (c) => c.repeat(64);
  const rows = invitationRows([
    {customer: "acme", hash: hash("a"), at: 10, vaultName: "Old"},
    {customer: "acme", hash: hash("b"), at: 30, vaultName: "New"},
    {customer: "", hash: hash("c"), at: 40},
    {customer: "acme", hash: "not hex", at: 50},
    null,
    "text",
    {customer: "beta", hash: hash("d"), vaultName: "No time"},
  ]);
  assert.deepEqual(rows.map((r) => r.vaultName), ["New", "Old", "No time"]);
  assert.deepEqual(invitationRows(undefined), []);
});

test("an invitation reads as who invites into which vault as what", () => {
  assert.equal(invitationText({from: "Ada", plan: "Acme", vaultName: "Team", role: "writer"}),
               "Ada invites you to “Team” as writer");
  assert.equal(invitationText({plan: "Acme", vaultName: "Team", role: "owner", here: true}),
               "Acme invites you to “Team” as owner (it is on this device already)");
  assert.equal(invitationText({vaultName: "x".repeat(300), role: "chief"}),
               `A plan invites you to “${"x".repeat(200)}”`);
});

test("a vault of the register says what stands out about it", () => {
  const cases = [
    [{name: "Team", behind: false, people: {}}, "settled · 0 people · to delete it from here, open it once on an owner's device"],
    [{name: "Team", behind: true, here: true, deletable: true, people: {a: {role: "writer"}}},
     "behind the plan's changes · 1 person · on this device · can be deleted"],
    [{name: "Team", deletable: true, keysOwed: true, people: {a: {}, b: {}}},
     "settled · 2 people · can be deleted · its master is owed to the owners"],
  ];
  for (const [row, state] of cases) assert.equal(vaultLine(row).state, state, JSON.stringify(row));
  assert.equal(vaultLine({name: 7}).name, "A vault without a name");
});

test("access words map onto the roles a plan gives, and nothing else is offered", () => {
  assert.deepEqual(kAccessWords.map(accessRole), ["", "reader", "writer"]);
  for (const odd of ["admin", "toString", "", undefined]) assert.equal(accessRole(odd), null, String(odd));
  assert.equal(accessWord({access: {v: "write"}}, "v"), "write");
  for (const odd of [{access: {v: "admin"}}, {access: {}}, {}, null]) assert.equal(accessWord(odd, "v"), "none");
});
