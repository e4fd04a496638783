// What the organisation tab says about the plan that claims the vault: its groups offered here,
// its people seen from here, and the vault invitations plans left for this person. Every name
// and every vault name comes from other people, so it is cut and drawn as the text it is.
import {shownName} from "./shown_name.js";

// The roles a group admits at and a person is added at: never owner, which a plan hands out only
// to its own owners.
export const kVaultRoles = ["reader", "commenter", "writer", "admin", "maintainer"];
// The most characters of a name from outside that the tab draws.
const kMaxOutside = 200;

// A text from outside as drawn: at most 200 characters, direction controls shown as their codes;
// anything but a string is empty.
export function outsideText(value) {
  if (typeof value !== "string") return "";
  return shownName(Array.from(value).slice(0, kMaxOutside).join(""));
}

// The role a choice starts at: the one given when it is a role of the list, else writer.
export function startRole(role) {
  return kVaultRoles.includes(role) ? role : "writer";
}

// A group offered to the vault: its name, the plan it is of and where it stands here.
export function groupLine(offer) {
  const role = kVaultRoles.includes(offer.role) ? offer.role : "";
  let state = "not used in this vault";
  if (role) state = `admitted as ${role}`;
  else if (offer.used) state = "a group of this vault, not admitted";
  return {name: outsideText(offer.name) || "A group without a name", plan: outsideText(offer.realm), state,
          admitted: role !== ""};
}

// A person of the plan seen from the vault; `addable` when they can be added now.
export function personLine(person) {
  const name = outsideText(person.name) || "Somebody";
  if (person.inVault) return {name, state: "in the vault", addable: false};
  if (person.ready) return {name, state: "ready to be added", addable: true};
  return {name, state: "has not synced since joining the plan", addable: false};
}

// The invitations worth drawing, newest first: records without a plan or a digest are dropped.
export function invitationRows(list) {
  if (!Array.isArray(list)) return [];
  const ok = list.filter((i) => i && typeof i === "object" && typeof i.customer === "string" &&
                                i.customer !== "" && typeof i.hash === "string" && /^[0-9a-f]{64}$/.test(i.hash));
  const at = (i) => (Number.isFinite(i.at) ? i.at : 0);
  return ok.slice().sort((a, b) => at(b) - at(a));
}

// One invitation as a sentence: who of which plan invites this person into which vault, as what.
export function invitationText(invitation) {
  const who = outsideText(invitation.from) || outsideText(invitation.plan) || "A plan";
  const vault = outsideText(invitation.vaultName) || "a vault";
  const role = kVaultRoles.includes(invitation.role) || invitation.role === "owner" ? ` as ${invitation.role}` : "";
  const here = invitation.here ? " (it is on this device already)" : "";
  return `${who} invites you to “${vault}”${role}${here}`;
}

// The access a plan gives a person in one of its vaults, as the page words it, with the role the
// plan records for each.
export const kAccessWords = ["none", "read", "write"];
const kAccessRoles = {none: "", read: "reader", write: "writer"};

// The role SetRealmVaultAccess takes for an access word; none for a word the page does not offer.
export function accessRole(word) {
  return Object.hasOwn(kAccessRoles, word) ? kAccessRoles[word] : null;
}

// One vault of the plan's register: its name and what stands out about it, in words.
export function vaultLine(row) {
  const people = row && row.people && typeof row.people === "object" ? Object.keys(row.people).length : 0;
  const notes = [row.behind ? "behind the plan's changes" : "settled", people === 1 ? "1 person" : `${people} people`];
  if (row.here) notes.push("on this device");
  notes.push(row.deletable ? "can be deleted" : "to delete it from here, open it once on an owner's device");
  if (row.keysOwed) notes.push("its master is owed to the owners");
  return {name: outsideText(row.name) || "A vault without a name", state: notes.join(" · ")};
}

// A person's access to a vault as drawn: one of the access words, none for anything else.
export function accessWord(person, vault) {
  const word = person && person.access && typeof person.access === "object" ? person.access[vault] : undefined;
  return kAccessWords.includes(word) ? word : "none";
}
