import assert from "node:assert/strict";
import {test} from "node:test";

import {inviteRow, linkErrorWords, linkFragment, personRow, previewFacts} from "../dist/js/share_words.js";

test("the fragment of a pasted address is what follows its first #", () => {
  const cases = [
    ["tavry://share#AbC-d_e", "AbC-d_e"],
    ["  https://tavry.app/s/x#AbC-d_e  \n", "AbC-d_e"],
    ["AbC-d_e", "AbC-d_e"],
    [" AbC-\nd_e ", "AbC-d_e"],
    ["tavry://share#Ab#Cd", "Ab#Cd"],
    ["tavry://share#", ""],
    ["", ""],
    [undefined, ""],
  ];
  for (const [pasted, want] of cases) assert.equal(linkFragment(pasted), want, JSON.stringify(pasted));
});

test("each error kind has its words; any other shows the error's text", () => {
  assert.match(linkErrorWords("expired", "vsync: this link has expired"), /expired/);
  assert.match(linkErrorWords("password", "x"), /password/);
  assert.match(linkErrorWords("malformed", "x"), /not a link/);
  assert.match(linkErrorWords("unreachable", "x"), /could not be reached/);
  assert.equal(linkErrorWords("other", "device sync is not available"), "device sync is not available");
  assert.equal(linkErrorWords("toString", "the text"), "the text");
});

test("a preview names what it offers, others' texts as text", () => {
  const share = previewFacts({scopeName: "<img src=x onerror=alert(1)>", role: "writer", notes: ["Plan", "<b>x</b>"]});
  assert.equal(share.kind, "share");
  assert.equal(share.name, "<img src=x onerror=alert(1)>");
  assert.deepEqual(share.notes, ["Plan", "<b>x</b>"]);
  const limited = previewFacts({scopeName: "Projects", vaultName: "Projects", role: "writer", limited: true, notes: null});
  assert.deepEqual([limited.kind, limited.name, limited.role, limited.notes], ["limited", "Projects", "writer", []]);
  assert.equal(previewFacts({vault: true, vaultName: "Ann's", role: "boss"}).role, "reader");
  assert.equal(previewFacts({}).name, "A share without a name");
  assert.equal(previewFacts({scopeName: "x".repeat(300)}).name.length, 200);
});

test("people and invitations: one's own row cannot be removed", () => {
  assert.deepEqual(personRow({name: "Bea", role: "writer"}), {name: "Bea", role: "writer", canRemove: true});
  assert.deepEqual(personRow({selfName: "Ann", role: "owner", me: true}), {name: "Ann (you)", role: "owner", canRemove: false});
  assert.equal(personRow({}).name, "Somebody");
  assert.deepEqual(inviteRow({role: "reader"}), {name: "Anybody with the link", role: "reader"});
});
