// What the vault's deletion dialog says, from the service's deletion status, and what a window
// says of a vault that left this device. Plain functions, so that node's tests reach them.

// Whether the typed name is the vault's, as the service compares them: both trimmed, case kept.
export function sameName(typed, name) {
  return Boolean(name) && String(typed).trim() === String(name).trim();
}

function capacityLine(as) {
  if (as === "realmOwner") return "You are deleting it as an owner of its organization.";
  if (as === "realmAdmin") return "You are deleting it as an admin of its organization.";
  return "You are deleting it as its owner.";
}

function membersLine(members) {
  const n = Number.isInteger(members) && members > 1 ? members : 1;
  return n === 1 ? "You are its only member." : `Its ${n} members lose it, on every device.`;
}

function reachLine(synced) {
  return synced ?
    "It is deleted at its node, and every device that syncs it takes it off at its next sync." :
    "It syncs through no node: only this device's copy is deleted.";
}

// The status's lines, and whether the dialog offers the deletion at all.
export function deletionLines(status) {
  const s = status || {};
  if (!s.may) {
    const why = s.pending ?
      "You manage this vault's organization, but the keys to delete it have not reached this " +
          "device yet: open the vault once on an owner's device, then try again." :
      "Only an owner of this vault, or an owner or admin of its organization, can delete it.";
    return {may: false, lines: [why]};
  }
  return {
    may: true,
    lines: [capacityLine(s.as), membersLine(s.members), reachLine(Boolean(s.synced)),
      "This cannot be undone."],
  };
}

// The window's word on a vault that left this device ("vault:revoked", or its own deletion).
export function goneLine(record) {
  const r = record || {};
  const name = r.name || "The vault";
  if (r.reason === "deleted-here") return `“${name}” was deleted.`;
  if (r.reason === "deleted") {
    return `“${name}” was deleted by its owners and taken off this device; what it held here ` +
        "is in the desktop's trash.";
  }
  const kept = r.kept > 0 && r.keptIn ? ` Notes it had not synced yet were kept in ${r.keptIn}.` : "";
  if (r.reason === "device") {
    return `This device was removed from your devices, so it no longer syncs “${name}”, which ` +
        `was taken off it.${kept}`;
  }
  return `“${name}” is no longer shared with you and was taken off this device.${kept}`;
}
