import assert from "node:assert/strict";
import {test} from "node:test";

import {deletionLines, goneLine, sameName} from "../dist/js/deletion_words.js";

test("sameName trims both names and keeps their case", () => {
  for (const [typed, name, same] of [
    ["Work", "Work", true], ["  Work \n", "Work", true], ["work", "Work", false],
    ["Wor", "Work", false], ["", "", false], ["x", "", false]]) {
    assert.equal(sameName(typed, name), same, `${JSON.stringify(typed)} against ${name}`);
  }
});

test("deletionLines says as whom, the members and the reach, or only why not", () => {
  assert.deepEqual(deletionLines({may: true, as: "owner", name: "Work", synced: true, members: 3}), {
    may: true,
    lines: ["You are deleting it as its owner.", "Its 3 members lose it, on every device.",
      "It is deleted at its node, and every device that syncs it takes it off at its next sync.",
      "This cannot be undone."],
  });
  const alone = deletionLines({may: true, as: "realmAdmin", synced: false, members: 0});
  assert.deepEqual(alone.lines.slice(0, 3), ["You are deleting it as an admin of its organization.",
    "You are its only member.", "It syncs through no node: only this device's copy is deleted."]);
  assert.deepEqual(deletionLines({may: false, name: "Work"}), {may: false, lines: [
    "Only an owner of this vault, or an owner or admin of its organization, can delete it."]});
  const pending = deletionLines({may: false, pending: true, as: "realmOwner"});
  assert.equal(pending.may, false);
  assert.match(pending.lines[0], /open the vault once on an owner's device/);
  assert.equal(deletionLines(null).may, false);
});

test("goneLine tells a deletion here, one by the owners, a lost share and a removed device apart", () => {
  assert.equal(goneLine({name: "Work", reason: "deleted-here"}), "“Work” was deleted.");
  assert.match(goneLine({name: "Work", reason: "deleted"}), /^“Work” was deleted by its owners/);
  assert.equal(goneLine({name: "Work", reason: "removed", kept: 2, keptIn: "Unsynced"}),
    "“Work” is no longer shared with you and was taken off this device. Notes it had not " +
    "synced yet were kept in Unsynced.");
  assert.match(goneLine({}), /^“The vault” is no longer shared/);
  assert.equal(goneLine({name: "Work", reason: "device", kept: 1, keptIn: "Unsynced"}),
    "This device was removed from your devices, so it no longer syncs “Work”, which was taken " +
    "off it. Notes it had not synced yet were kept in Unsynced.");
});
