// What the protection panel says: the ways this device's keys can be protected at rest, which
// ones the device can use, and how it stands now. Pure functions over ProtectionStatus's record
// ({mode, locked, keystore, keystoreName, presence, chosen, error}).

const kModes = [
  {mode: "none", label: "No protection: the keys lie on this disk as they are"},
  {mode: "keystore", label: "The desktop's keyring", needs: "keystore"},
  {mode: "passphrase", label: "A passphrase, asked at every start", passphrase: true},
  {mode: "keystore+passphrase", label: "The desktop's keyring and a passphrase", needs: "keystore",
   passphrase: true},
  {mode: "device", label: "This device's own unlock, which asks that you are present",
   needs: "presence"},
];

// The modes in the order offered, each {mode, label, passphrase, disabled, why}.
export function protectionChoices(status) {
  const s = status || {};
  const keyring = typeof s.keystoreName === "string" && s.keystoreName ? ` (${s.keystoreName})` : "";
  return kModes.map((m) => {
    const missing = m.needs === "keystore" ? !s.keystore : m.needs === "presence" ? !s.presence : false;
    const why = !missing ? "" : m.needs === "keystore" ? "this desktop has no keyring Tavry can reach" :
        "this device has no way to ask that you are present";
    return {mode: m.mode, label: m.label + (m.needs === "keystore" ? keyring : ""),
            passphrase: Boolean(m.passphrase), disabled: missing, why};
  });
}

// Whether the mode asks for a passphrase.
export function needsPassphrase(mode) {
  return mode === "passphrase" || mode === "keystore+passphrase";
}

// How the device stands, in a sentence.
export function protectionLine(status) {
  const s = status || {};
  const mode = kModes.find((m) => m.mode === s.mode);
  if (!mode || s.mode === "none") {
    return "This device's keys are not protected: anything that can read your home folder can " +
        "read them.";
  }
  const how = protectionChoices(s).find((c) => c.mode === s.mode).label;
  const state = s.locked ? "The device is locked." : "The device is unlocked.";
  const fault = typeof s.error === "string" && s.error ? ` The keyring cannot be reached: ${s.error}` : "";
  return `Protected by ${how[0].toLowerCase()}${how.slice(1)}. ${state}${fault}`;
}

// A passphrase pair as typed: "" when it may be used, else why not.
export function passphraseProblem(mode, first, second) {
  if (!needsPassphrase(mode)) return "";
  if (!first) return "Type a passphrase.";
  if (first !== second) return "The two passphrases differ.";
  return "";
}
