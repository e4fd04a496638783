import assert from "node:assert/strict";
import {test} from "node:test";

import {baseName, knownNote, vaultChoices} from "../dist/js/vault_list.js";

test("vaultChoices lists the window's vault, then recent ones, then keyed folders, each once", () => {
  const choices = vaultChoices({
    current: "/home/u/Notes",
    recent: ["/home/u/Tavry/Work", "/home/u/Notes", "/home/u/Tavry/Gone", "", null],
    here: [
      {name: "Work", path: "/home/u/Tavry/Work", keyed: true},
      {name: "Left", path: "/home/u/Tavry/Left", keyed: false},
      {name: "Books", path: "/home/u/Tavry/Books", keyed: true},
    ],
    removed: ["/home/u/Tavry/Gone"],
  });
  assert.deepEqual(choices, [
    {kind: "local", name: "Notes", path: "/home/u/Notes", current: true},
    {kind: "local", name: "Work", path: "/home/u/Tavry/Work", current: false},
    {kind: "local", name: "Books", path: "/home/u/Tavry/Books", current: false},
  ]);
});

test("vaultChoices takes lists the service answered as null or left out", () => {
  assert.deepEqual(vaultChoices({}), []);
  assert.deepEqual(vaultChoices({current: "", recent: null, here: null, removed: null, known: null}), []);
  assert.deepEqual(vaultChoices({recent: ["/a/B/"]}).map((c) => c.name), ["B"]);
});

test("vaultChoices puts the person's other vaults last, with what the menu says of each", () => {
  const choices = vaultChoices({
    recent: ["/x/Here"],
    known: [
      {id: "aa", name: "Family", fetchable: true, on: ["Laptop", "Phone", "Laptop"]},
      {id: "bb", name: "", waiting: true, on: []},
      {id: "", name: "broken"},
      {id: "cc", name: "Old", off: true, on: ["Laptop"]},
      {id: "dd", name: "Node only", fetchable: true, on: []},
    ],
  });
  assert.deepEqual(choices.slice(1), [
    {kind: "known", id: "aa", name: "Family", note: "on Laptop, Phone"},
    {kind: "known", id: "bb", name: "Vault", note: "waiting for its keys"},
    {kind: "known", id: "cc", name: "Old", note: "taken off this device"},
    {kind: "known", id: "dd", name: "Node only", note: "on its cloud node"},
  ]);
  assert.equal(knownNote({id: "ee", on: null}), "");
});

test("baseName is the folder's own name", () => {
  const cases = [["/home/u/My Vault", "My Vault"], ["/home/u/Notes//", "Notes"], ["Solo", "Solo"], ["/", ""]];
  for (const [path, want] of cases) assert.equal(baseName(path), want, path);
});
