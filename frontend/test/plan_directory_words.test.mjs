import assert from "node:assert/strict";
import {test} from "node:test";

import {directorySource, groupRules, groupRulesText, heldRemovals, proposedLine, rowGroups, rowLine}
  from "../dist/js/plan_directory_words.js";

test("a pass's rows are grouped by kind in a fixed order, each kind in the pass's order", () => {
  const rows = [
    {kind: "keep", name: "K"}, {kind: "add", name: "A1"}, {kind: "remove", name: "R"},
    {kind: "add", name: "A2"}, {kind: "mystery", name: "M"}, {kind: "skip", name: "S"},
  ];
  const groups = rowGroups(rows);
  assert.deepEqual(groups.map((g) => g.kind), ["remove", "add", "keep", "skip"]);
  assert.deepEqual(groups[1].rows.map((r) => r.name), ["A1", "A2"]);
  assert.deepEqual(groups[3].rows.map((r) => r.name), ["M", "S"]);
  assert.deepEqual(rowGroups(null), []);
});

test("a row's words come from the directory as text", () => {
  assert.deepEqual(rowLine({name: "<b>Ann</b>", email: "a@x.org", groups: ["Staff", "Ops"], why: "no longer in the directory"}),
                   {name: "<b>Ann</b>", facts: "a@x.org · in Staff, Ops", why: "no longer in the directory"});
  assert.equal(rowLine({login: "ann"}).name, "ann");
  assert.equal(rowLine({directory: "csv:u1", groups: null}).name, "csv:u1");
});

test("the held removals' digest goes back exactly as published", () => {
  const digest = "0a1b2c3d4e5f60718293a4b5";
  const held = heldRemovals({held: {digest, people: ["i1", "i2"], names: ["Ann", ""], at: 1}});
  assert.equal(held.digest, digest);
  assert.equal(held.text, "2 removals are held: Ann, Somebody.");
  assert.equal(heldRemovals({held: {digest: "d", names: ["Bo"]}}).text, "1 removal is held: Bo.");
  assert.equal(heldRemovals({}), null);
  assert.equal(heldRemovals(null), null);
});

test("the rules and the source are sent as the service reads them", () => {
  const groups = groupRules(" staff = Staff \nnoise\nops=Operations\nops = Ops\n = x\ny =\n");
  assert.deepEqual(groups, {staff: "Staff", ops: "Ops"});
  assert.equal(groupRulesText(groups), "ops = Ops\nstaff = Staff");
  assert.deepEqual(groupRules(groupRulesText(groups)), groups);
  assert.deepEqual(directorySource("csv", {csv: "id\nu1\n", password: "pw"}), {kind: "csv", csv: "id\nu1\n"});
  assert.deepEqual(directorySource("nextcloud", {url: " https://c.example.org ", user: "admin", password: "p w"}),
                   {kind: "nextcloud", url: "https://c.example.org", user: "admin", password: "p w"});
  assert.deepEqual(proposedLine({id: "csv:u1", name: "Ann", email: "a@x.org"}), {key: "csv:u1", text: "Ann · a@x.org"});
});
