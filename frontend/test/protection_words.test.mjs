import assert from "node:assert/strict";
import {test} from "node:test";

import {needsPassphrase, passphraseProblem, protectionChoices, protectionLine} from "../dist/js/protection_words.js";

test("a mode the device cannot use is offered disabled, with why", () => {
  const cases = [
    [{keystore: false, presence: false}, ["none", "passphrase"]],
    [{keystore: true, keystoreName: "GNOME Keyring", presence: false},
     ["none", "keystore", "passphrase", "keystore+passphrase"]],
    [{keystore: true, presence: true}, ["none", "keystore", "passphrase", "keystore+passphrase", "device"]],
    [undefined, ["none", "passphrase"]],
  ];
  for (const [status, usable] of cases) {
    const choices = protectionChoices(status);
    assert.deepEqual(choices.map((c) => c.mode), ["none", "keystore", "passphrase", "keystore+passphrase", "device"]);
    assert.deepEqual(choices.filter((c) => !c.disabled).map((c) => c.mode), usable);
    for (const c of choices) assert.equal(c.why !== "", c.disabled, c.mode);
  }
  assert.match(protectionChoices({keystore: true, keystoreName: "GNOME Keyring"})[1].label, /\(GNOME Keyring\)$/);
});

test("the line says how the keys are protected and whether the device is locked", () => {
  assert.match(protectionLine({mode: "none"}), /not protected/);
  assert.match(protectionLine({mode: "bogus"}), /not protected/);
  assert.equal(protectionLine({mode: "passphrase", locked: false}),
               "Protected by a passphrase, asked at every start. The device is unlocked.");
  assert.match(protectionLine({mode: "keystore", locked: true, keystore: false, error: "no bus"}),
               /^Protected by the desktop's keyring\. The device is locked\. The keyring cannot be reached: no bus$/);
});

test("a passphrase is asked twice for the modes that need one", () => {
  assert.equal(needsPassphrase("keystore+passphrase"), true);
  assert.equal(needsPassphrase("keystore"), false);
  const cases = [
    ["none", "", "", ""],
    ["keystore", "", "x", ""],
    ["passphrase", "", "", "Type a passphrase."],
    ["passphrase", "horse", "house", "The two passphrases differ."],
    ["keystore+passphrase", "horse", "horse", ""],
  ];
  for (const [mode, a, b, want] of cases) assert.equal(passphraseProblem(mode, a, b), want, mode);
});
