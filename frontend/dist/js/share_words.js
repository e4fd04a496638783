// What the sharing panel and the link dialog say: the secret part of a pasted address, a link's
// failure in words by its kind, what a previewed link offers, and the rows of people and
// invitations. Names, titles and folders come from other people, so each is cut and drawn as the
// text it is (outsideText).
import {outsideText} from "./organisation_words.js";

// The six roles, lowest first.
export const kRoles = ["reader", "commenter", "writer", "admin", "maintainer", "owner"];

// A role as shown: one of the six, "reader" for anything else a peer sent.
export function roleWord(role) {
  return kRoles.includes(role) ? role : "reader";
}

// The fragment of what was pasted: the text after the first "#" of an address, else the whole
// text; blanks around it and inside it (a link broken over lines) are dropped.
export function linkFragment(pasted) {
  const text = String(pasted ?? "");
  const hash = text.indexOf("#");
  return (hash >= 0 ? text.slice(hash + 1) : text).replace(/\s+/g, "");
}

// What the page tells the person for each kind ShareLinkErrorKind answers.
const kErrorWords = {
  expired: "This link has expired. Ask for a new one.",
  password: "The password does not open this link.",
  malformed: "This is not a link Tavry can open. Copy the whole address again.",
  unreachable: "The sync node could not be reached. Try again when you are online.",
};

// The words for a failure of `kind`; any other kind shows the error's own text.
export function linkErrorWords(kind, text) {
  return Object.hasOwn(kErrorWords, kind) ? kErrorWords[kind] : String(text ?? "");
}

// What kind of link was previewed: "vault" (the whole vault), "limited" (a vault of its own
// holding only what was shared) or "share" (into the vault open here).
export function linkKind(invitation) {
  if (invitation && invitation.vault) return "vault";
  if (invitation && invitation.limited) return "limited";
  return "share";
}

const kKindWords = {
  vault: "the whole vault",
  limited: "a vault of its own with what is shared",
  share: "notes shared into this vault",
};

// The preview as the dialog lists it: name, role, kind and the notes already here.
export function previewFacts(invitation) {
  const inv = invitation || {};
  const kind = linkKind(inv);
  const name = outsideText(kind === "share" ? inv.scopeName : inv.vaultName || inv.scopeName);
  const notes = Array.isArray(inv.notes) ? inv.notes.map((n) => outsideText(n)).filter(Boolean) : [];
  return {name: name || "A share without a name", role: roleWord(inv.role), kind, kindWords: kKindWords[kind],
          notes};
}

// One person of a share: the name they are known by, their role, and whether they can be taken out
// from here (never one's own row).
export function personRow(p) {
  const name = outsideText(p.name) || outsideText(p.selfName) || (p.me ? "You" : "Somebody");
  return {name: p.me ? `${name} (you)` : name, role: roleWord(p.role), canRemove: !p.me};
}

// One pending invitation: who it was made for (or its label), and its role.
export function inviteRow(i) {
  return {name: outsideText(i.name) || "Anybody with the link", role: roleWord(i.role)};
}
