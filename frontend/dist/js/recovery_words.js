// What the recovery phrase panels say and check: the words of a typed phrase, which three words
// the person is asked back, and the phrase's status and coverage in plain words. A phrase is a
// secret: nothing here logs or keeps one.
import {whenText} from "./when.js";

export const kPhraseWords = 12;

// The words of a phrase as typed or pasted: lower case, split on white space, commas and the
// numbering a written-down list carries ("1. apple 2) bread"); "" words never count.
export function phraseWords(text) {
  return String(text ?? "")
    .toLowerCase()
    .split(/[\s,;]+/)
    .map((w) => w.replace(/^\d+[.):]?/, ""))
    .filter((w) => w !== "");
}

// What is wrong with the words before any node is asked, or "" when they could be a phrase.
export function phraseProblem(words) {
  if (words.length === 0) return "Enter the twelve words of your recovery phrase.";
  if (words.length !== kPhraseWords) {
    return `A recovery phrase has twelve words; this has ${words.length === 1 ? "one" : words.length}.`;
  }
  const odd = words.find((w) => !/^[a-z]+$/.test(w));
  return odd === undefined ? "" : "A recovery phrase has only plain letters in its words.";
}

// Three distinct word positions (0-based, in order) out of twelve; `random` gives [0, 1).
export function checkPositions(random = Math.random) {
  const left = [...Array(kPhraseWords).keys()];
  const picked = [];
  for (let i = 0; i < 3; i++) {
    const at = Math.min(left.length - 1, Math.floor(random() * left.length));
    picked.push(left.splice(at, 1)[0]);
  }
  return picked.sort((a, b) => a - b);
}

// The positions whose answer is not the phrase's word there (answers trimmed, any case).
export function wrongAnswers(words, positions, answers) {
  return positions.filter((p, i) => phraseWords(answers[i]).join(" ") !== words[p]);
}

// "Word 3", for the person who counts from one.
export function wordLabel(position) {
  return `Word ${position + 1}`;
}

const nodesText = (nodes) => (Array.isArray(nodes) && nodes.length ? nodes.join(", ") : "no node yet");

// The status line of the person's recovery (RecoveryStatus's answer).
export function statusText(s) {
  if (!s || typeof s !== "object") return "The recovery phrase's state could not be read.";
  const phrases = Array.isArray(s.phrases) ? s.phrases : [];
  if (s.enabled && phrases.length) {
    const p = phrases[0];
    const where = Array.isArray(p.keptAt) && p.keptAt.length ? `kept at ${nodesText(p.keptAt)}` :
                  p.problem ? `kept at no node: ${p.problem}` : "kept at no node yet";
    return `Your recovery phrase was made ${whenText(p.createdAt)}${p.createdOn ? ` on ${p.createdOn}` : ""}, ${where}.`;
  }
  if (s.owed) return "You have no recovery phrase: if you lose this device, your vaults cannot be recovered. Make one now.";
  if (s.legacy) return "You have a recovery phrase of the older kind; make a new one to keep recovering everything.";
  if (!Array.isArray(s.nodes) || !s.nodes.length) return "A recovery phrase needs a relay node to keep what it recovers; none is configured.";
  return "You have no recovery phrase.";
}

// The vaults no node keeps, as one line; "" when there are none.
export function localOnlyText(s) {
  const names = s && Array.isArray(s.localOnly) ? s.localOnly.filter((n) => typeof n === "string") : [];
  if (!names.length) return "";
  return `Not kept by any node, so a phrase cannot recover ${names.length === 1 ? "it" : "them"}: ${names.join(", ")}.`;
}

// One device's part of a phrase (a DeviceCoverageInfo): its name and whether the node holds it.
export function coverageRow(d) {
  const name = d && typeof d.name === "string" && d.name.trim() ? d.name.trim() : "a device";
  const held = d && Number.isFinite(d.storedAt) && d.storedAt > 0;
  return {
    name: d && d.self ? `${name} (this device)` : name,
    held,
    text: held ? `holds a part, stored ${whenText(d.storedAt)}` : "holds no part yet",
  };
}

// What a recovery brought (RecoverWithPhrase's answer), as the first-run panel says it.
export function recoveredText(r) {
  const vaults = r && Number.isInteger(r.vaults) && r.vaults > 0 ? r.vaults : 0;
  const lost = r && Array.isArray(r.lostDevices) ? r.lostDevices.length : 0;
  const what = vaults === 0 ? "You are recovered; the phrase kept no vault." :
               `You are recovered with ${vaults === 1 ? "one vault" : `${vaults} vaults`}: choose one to open.`;
  if (!lost) return what;
  return `${what} ${lost === 1 ? "One other device is" : `${lost} other devices are`} still listed as yours under Devices.`;
}
