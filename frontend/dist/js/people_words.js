// What the people panel, the access panel and the groups section say and send: a member's row,
// the access switches turned into the changes ApplyAccess takes, the steps of a preview, and a
// group's change. Names and steps carry other people's names, so each is drawn as the text it is
// (outsideText), never as markup.
import {outsideText} from "./organisation_words.js";
import {roleWord} from "./share_words.js";

// Why the open note takes no typing, as the status line says it; "" when it does. A copy held to
// read says so whatever the folder; otherwise a note at the top of the vault stands for the
// vault, one in a folder for that folder.
export function lockReason({readOnly, mayComment, mayWrite, folder}) {
  if (readOnly) {
    return mayComment ? "This folder was shared with you to read and comment on"
      : "This folder was shared with you to read";
  }
  if (mayWrite) return "";
  return folder ? "You can read this folder but not write in it" : "This folder was shared with you to read";
}

// The four rights of an access row, weakest first: each one holds the ones before it.
export const kRights = ["read", "comment", "write", "manage"];

// The rights a row holds once `right` is switched `on`: switching one on switches on those before
// it, switching it off switches off those after it.
export function switchRight(rights, right, on) {
  const at = kRights.indexOf(right);
  const out = {};
  kRights.forEach((r, i) => {
    const had = Boolean(rights && rights[r]);
    out[r] = on ? had || i <= at : had && i < at;
  });
  return out;
}

// The changes to send for the rows whose rights `chosen` (id to rights) holds differently from what
// the view answered; locked rows are never sent.
export function accessChanges(rows, chosen) {
  const changes = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    const want = chosen && chosen.get(String(row.id));
    if (!want || row.locked) continue;
    if (kRights.every((r) => Boolean(want[r]) === Boolean(row[r]))) continue;
    const change = {id: String(row.id)};
    for (const r of kRights) change[r] = Boolean(want[r]);
    changes.push(change);
  }
  return changes;
}

// The steps of an outcome as lines of plain text.
export function stepLines(outcome) {
  const steps = outcome && Array.isArray(outcome.steps) ? outcome.steps : [];
  return steps.map((s) => outsideText(s)).filter(Boolean);
}

// A name as shown: the one given, else the one the person gave themself (an access row keeps it
// apart), else the fingerprint, else the id's start.
function nameOf(p, fallback) {
  return (
    outsideText(p.name) ||
    outsideText(p.selfName) ||
    outsideText(p.fingerprint) ||
    outsideText(String(p.id ?? "").slice(0, 8)) ||
    fallback
  );
}

// One member of the vault: name, role, how many devices, and marks for oneself and a member not
// yet confirmed.
export function memberRow(m) {
  const devices = Array.isArray(m.devices) ? m.devices.length : Number(m.devices) || 0;
  return {
    name: m.isSelf ? `${nameOf(m, "You")} (you)` : nameOf(m, "Somebody"),
    role: roleWord(m.role),
    devices: devices === 1 ? "1 device" : `${devices} devices`,
    provisional: Boolean(m.provisional),
    self: Boolean(m.isSelf),
    removed: Number(m.removedAt) > Number(m.addedAt),
  };
}

// One row of an access view: who (a group, an invitation or a person) and where the right comes
// from.
export function accessRowName(row) {
  const name = nameOf(row, "Somebody");
  const kind = row.kind === "group" ? "group" : row.kind === "invite" || row.link ? "invitation" : "";
  const via = outsideText(row.via);
  return [row.self ? `${name} (you)` : name, kind, via ? `through ${via}` : ""].filter(Boolean).join(" · ");
}

// The people the groups form offers, as the members list above it reads: this person first, the
// others in the order given.
export function groupCandidates(candidates) {
  const people = Array.isArray(candidates) ? candidates : [];
  return [...people.filter((p) => p.self), ...people.filter((p) => !p.self)];
}

// The arguments of ApplyGroup for the form: preview, id ("" makes one), name, people, remove,
// create.
export function groupArgs(preview, group) {
  const g = group || {};
  const people = Array.isArray(g.people) ? g.people.map(String) : [];
  return [Boolean(preview), String(g.id || ""), String(g.name || "").trim(), people, Boolean(g.remove), false];
}
