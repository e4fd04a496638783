import assert from "node:assert/strict";
import {test} from "node:test";

import {apartText, heldText, markFor, nodeLine, seenText} from "../dist/js/sync_mark.js";

test("each sync state has its label, and what holds the vault back is told", () => {
  const at = Date.UTC(2026, 11, 31, 4, 0);
  const cases = [
    [{state: "local"}, "local", "Not synced", ""],
    [{state: "synced", connected: true, caughtUp: true, at}, "synced", "✓ Synced", ""],
    [{state: "syncing", connected: true, caughtUp: false}, "syncing", "Syncing…", ""],
    [{state: "pending", connected: true, caughtUp: true, unsent: true}, "pending", "Changes waiting",
     "changes made here wait to be sent to the node"],
    [{state: "pending", caughtUp: true, connected: true, inbound: true, refused: 3, shortfall: "session ended"},
     "pending", "Changes waiting",
     "changes from another device wait to be taken in; 3 pieces of changes were refused by this " +
     "device's store; the last exchange with another device failed: session ended"],
    [{state: "offline", connected: false, caughtUp: true}, "offline", "Offline", ""],
    // The default node nobody set up, out of reach, and no sync asked for: quiet.
    [{state: "offline", connected: false, quiet: true}, "local", "Not syncing", ""],
    [{state: "offline", connected: false, quiet: "yes"}, "offline", "Offline", ""],
    [{state: "offline", connected: true, caughtUp: true, detail: "dial tls://n: refused"}, "offline",
     "Sync failed", "dial tls://n: refused"],
    [{state: "offline", connected: true, apart: {device: "Laptop", theirs: 3, ours: 2, behind: true}},
     "offline", "Not syncing",
     "device Laptop is at key generation 3 and this device, at 2, was not given that key: the two " +
     "sync with different copies of the vault"],
    [{state: "offline", connected: true, apart: {device: "", theirs: 0, ours: 4, behind: true, revoked: true}},
     "offline", "Not syncing",
     "this copy of the vault runs as a device your person set records as removed, so no new key " +
     "will reach it: take the vault off this device and fetch it again from another of your devices"],
  ];
  for (const [record, state, label, detail] of cases) {
    const mark = markFor(record);
    assert.deepEqual([mark.state, mark.label, mark.detail], [state, label, detail], JSON.stringify(record));
    assert.ok(mark.sentence.length > 0);
  }
  // The sentence of a synced vault says when, the syncing one how far it is.
  assert.match(markFor({state: "synced", at}).sentence, /^Every change is with the node\. Last synced /);
  assert.equal(markFor({state: "synced", at: 0}).sentence, "Every change is with the node.");
  assert.equal(markFor({state: "syncing", caughtUp: false}).sentence,
               "Syncing: the first sync since the vault was opened.");
  assert.equal(markFor({state: "syncing", caughtUp: true, inbound: true}).sentence,
               "Syncing: taking in changes from another device.");
});

test("a record the page cannot read reads as syncing, never as synced", () => {
  for (const record of [null, undefined, 7, "synced", [], {}, {state: "done"}, {state: ["synced"]}]) {
    assert.equal(markFor(record).state, "syncing", JSON.stringify(record));
  }
  // Counts and ids that are no counts and ids are not shown as numbers or names.
  assert.equal(heldText({refused: -2}), "");
  assert.equal(heldText({refused: 1.5, shortfall: 4}), "");
  assert.equal(heldText({refused: 1}), "1 piece of a change was refused by this device's store");
  assert.match(apartText({device: 7, theirs: "9", ours: 1}), /^device another device is still at key generation 0/);
  assert.equal(apartText(null), "");
});

test("a device's row says when the vault last heard from it", () => {
  assert.equal(seenText({isSelf: true, lastSeen: 0}), "this device");
  assert.equal(seenText({isSelf: false, lastSeen: 0}), "not seen yet");
  assert.equal(seenText({isSelf: false, lastSeen: -5}), "not seen yet");
  assert.match(seenText({isSelf: false, lastSeen: Date.UTC(2026, 11, 31, 4, 0)}), /^last seen \S/);
  assert.equal(seenText(null), "");
  assert.equal(nodeLine({cloudURL: "tls://127.0.0.1:9555"}), "Syncs through the node tls://127.0.0.1:9555");
  assert.equal(nodeLine({cloudURL: ""}), "Syncs through no node");
  assert.equal(nodeLine(null), "Syncs through no node");
});
