// The words the vault check shows: each kind of finding named in plain words, the findings
// grouped by kind in the order their kinds were first found, and one line each for what a check
// and a repair came to. The service's records are read defensively, as anything the page did not
// make; nothing here touches the page, so the texts are tested alone.

// What each kind of finding means to the person whose vault it is.
const KIND_NAMES = {
  "unreadable-chunks": "Stored pieces of notes that cannot be read",
  "record-not-its-chunk": "Stored pieces that are not what their records say",
  "unloadable-document": "Notes whose stored document cannot be loaded",
  "unparseable-changes": "Changes that cannot be read",
  "dangling-actor-refs": "Changes that name writers the note does not know",
  "unreachable-document": "Stored documents no note leads to",
  "reserved-document": "Stored documents set aside for the vault's own records",
  "duplicate-path": "Notes that share one path",
  "missing-file": "Note files missing from the folder",
  "untracked-file": "Files in the folder the vault does not know",
  "body-mismatch": "Note files that differ from their notes",
  "projection-stale": "Saved copies of notes that fell behind",
  "projection-wrong": "Saved copies of notes that are wrong",
  "scripted-reader": "Notes that the check could not read safely",
  "history-hole": "Notes missing part of their history",
  "history-heavy": "Notes with more history than they need",
  "heavy-changes": "Notes with more history than they need",
  "history-behind-cut": "History kept past its cut",
  "base-not-read": "Notes whose starting point was not read",
  "note-not-based": "Notes without a starting point",
  "note-no-key": "Notes without a key to read them",
  "unverified-membership": "Vault members that could not be verified",
  "founder-mismatch": "A founder of the vault that does not match",
  "refused-base": "Starting points of the members that were refused",
  "removed-without-cutoff": "Removed members without a cutoff",
  "rejections-not-honored": "Refused changes still taken in",
  "generation-behind": "Keys behind the vault's",
  "devices-apart": "Devices that sync with different copies of the vault",
  "unplaced-note": "Notes outside the folder they belong in",
  "not-at-node": "Notes the node does not hold",
  "only-at-node": "Notes only the node holds",
  "changes-held": "Changes waiting, neither taken in nor refused",
  "changes-evicted": "Changes dropped before they were taken in",
  "chunks-refused": "Pieces of changes this device refused",
  "chunks-unsendable": "Pieces of changes that cannot be sent",
  "duplicate-block-id": "Block ids used more than once",
  "dangling-heading-link": "Links to headings or blocks that are not there",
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
