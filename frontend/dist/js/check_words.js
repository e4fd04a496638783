// The words the vault check shows: each kind of finding named in plain words, the findings
// grouped by kind in the order their kinds were first found, and one line each for what a check
// and a repair came to. The service's records are read defensively, as anything the page did not
// make; nothing here touches the page, so the texts are tested alone.

// What each kind of finding means to the person whose vault it is, in the words the command
// line's check uses for it.
const KIND_NAMES = {
  "body-mismatch": "Notes where the saved history does not match the file",
  "unreadable-chunks": "Notes whose saved history cannot be decrypted here",
  "unloadable-document": "Notes whose history could not be read — the file is untouched",
  "missing-file": "Notes with history but no file",
  "untracked-file": "Files with no history yet — no versions, and no syncing",
  "duplicate-path": "Paths claimed by more than one history document",
  "unreachable-document": "Documents recording no path — neither a note nor in the trash",
  "history-hole": "Notes missing part of the history other devices need",
  "history-behind-cut": "Notes holding changes from behind their own cut",
  "history-heavy": "Notes whose saved history has grown heavy",
  "heavy-changes": "Notes whose saved history has grown heavy",
  "unparseable-changes": "Notes with saved changes that cannot be read as changes",
  "not-at-node": "Notes with changes the sync server does not hold",
  "only-at-node": "Notes only the sync server holds",
  "projection-stale": "Notes whose cached state is behind its history",
  "projection-wrong": "Notes whose cached state does not describe its history",
  "unverified-membership": "Membership statements no device believes",
  "dangling-actor-refs": "Notes written by a version with a known bug; check their text",
  "reserved-document": "Vault-level records that could not be read",
  "dangling-heading-link": "Links naming a heading or block their note no longer has",
  "duplicate-block-id": "Blocks carrying a block id another block in the note also has",
  "record-not-its-chunk": "Stored changes that are not what their records say",
  "scripted-reader": "Notes the check could not read safely",
  "base-not-read": "Notes whose starting point was not read",
  "note-not-based": "Notes without a starting point",
  "note-no-key": "Notes without a key to read them here",
  "founder-mismatch": "A founder of the vault that does not match",
  "refused-base": "Starting points of the membership that were refused",
  "removed-without-cutoff": "Removed members without a cutoff",
  "rejections-not-honored": "Refused changes still taken in",
  "generation-behind": "Keys behind the vault's",
  "devices-apart": "Devices that sync with different copies of the vault",
  "unplaced-note": "Notes outside the folder they belong in",
  "changes-held": "Changes waiting, neither taken in nor refused",
  "changes-evicted": "Changes dropped before they were taken in",
  "chunks-refused": "Pieces of changes this device refused",
  "chunks-unsendable": "Pieces of changes that cannot be sent",
};

const text = (v) => (typeof v === "string" ? v : "");
const whole = (n) => (Number.isSafeInteger(n) && n >= 0 ? n : 0);
const list = (v) => (Array.isArray(v) ? v : []);

// The plain words for a kind; a kind this page does not know reads as "Other findings".
export function kindName(kind) {
  return Object.hasOwn(KIND_NAMES, kind) ? KIND_NAMES[kind] : "Other findings";
}

// The findings that are records, as {kind, path, note, detail, repairable}.
function findingsOf(v) {
  return list(v).filter((f) => f && typeof f === "object").map((f) => ({
    kind: text(f.kind),
    path: text(f.path),
    note: text(f.note),
    detail: text(f.detail),
    repairable: f.repairable === true,
  }));
}

// The findings grouped by their plain words: [{name, findings}], a group where its first finding
// stood, each group's findings in their own order.
export function groupFindings(findings) {
  const groups = new Map();
  for (const f of findingsOf(findings)) {
    const name = kindName(f.kind);
    if (!groups.has(name)) groups.set(name, {name, findings: []});
    groups.get(name).findings.push(f);
  }
  return [...groups.values()];
}

// Two findings are the same when they name the same kind, note and path.
const findingKey = (f) => JSON.stringify([f.kind, f.note, f.path]);

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// How many of the findings a repair can act on.
export function repairableCount(findings) {
  return findingsOf(findings).filter((f) => f.repairable).length;
}

// One line for a check's record: why it could not run, nothing found, or how much was found.
export function checkSummary(report) {
  const r = report && typeof report === "object" ? report : {};
  if (r.checked !== true) {
    return `The vault could not be checked: ${text(r.error) || "the check did not finish"}`;
  }
  const notes = plural(whole(r.notes), "note", "notes");
  const found = findingsOf(r.findings).length;
  if (!found) return `Nothing is wrong: ${notes} checked.`;
  const repairable = repairableCount(r.findings);
  const can = repairable === found ? "all can be repaired" :
      repairable ? `${repairable} can be repaired` : "none can be repaired here";
  return `${plural(found, "finding", "findings")} in ${notes}; ${can}.`;
}

// What a repair of the check `before` did, one line: the findings it mended (those of `before`
// the check after names no more), the files attempted and repaired, the steps that failed and
// the findings that remain.
export function repairSummary(before, result) {
  const r = result && typeof result === "object" ? result : {};
  const remaining = findingsOf(r.remaining);
  const still = new Set(remaining.map(findingKey));
  const mended = findingsOf(before).filter((f) => !still.has(findingKey(f))).length;
  const parts = [`${plural(mended, "finding", "findings")} repaired`];
  const attempted = list(r.attempted).length;
  if (attempted) {
    parts.push(`${plural(attempted, "file", "files")} attempted, ${list(r.repaired).length} repaired`);
  }
  const failed = list(r.failed).length;
  parts.push(failed ? `${plural(failed, "step", "steps")} failed` : "no step failed");
  parts.push(remaining.length ? `${plural(remaining.length, "finding remains", "findings remain")}` :
                                "nothing remains");
  return `${parts.join("; ")}.`;
}

// The repair's failures, as {path, detail}.
export function repairFailures(result) {
  const r = result && typeof result === "object" ? result : {};
  return list(r.failed).filter((f) => f && typeof f === "object")
      .map((f) => ({path: text(f.path), detail: text(f.detail)}));
}

// The one question asked before a repair.
export function repairQuestion(repairable) {
  return `Repair ${plural(whole(repairable), "finding", "findings")} in this vault? The vault ` +
      "is checked again afterwards; what cannot be repaired is listed.";
}
