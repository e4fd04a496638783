// The words the vault check shows: each kind of finding under a headline in plain words, the
// findings grouped by kind in one fixed order, and one line each for what a check and a repair
// came to. The service's records are read defensively, as anything the page did not make; nothing
// here touches the page, so the texts are tested alone.

// Each kind with its counted noun and its headline, where "%s" stands for the count and the noun.
// The command line's check (`tavry doctor`) prints the first kinds in this order under these
// same headlines; a test holds the two tables together.
const KINDS = [
  ["body-mismatch", "note", "notes", "%s where the saved history does not match the file (repairable)"],
  ["unreadable-chunks", "note", "notes", "%s whose saved history cannot be decrypted here (repairable)"],
  ["unloadable-document", "note", "notes", "%s whose history could not be read — the file is untouched"],
  ["missing-file", "note", "notes", "%s with history but no file; look in the trash, or restore from a backup"],
  ["untracked-file", "file", "files", "%s with no history yet — no versions, and no syncing (repairable)"],
  ["duplicate-path", "path", "paths", "%s claimed by more than one history document"],
  ["unreachable-document", "document", "documents",
   "%s recording no path — neither a note nor in the trash (repairable into the trash)"],
  ["history-hole", "note", "notes", "%s missing part of the history other devices need"],
  ["history-behind-cut", "note", "notes", "%s holding changes from behind their own cut (repairable)"],
  ["history-heavy", "note", "notes", "%s whose saved history has grown heavy (repairable)"],
  ["unparseable-changes", "note", "notes", "%s with saved changes that cannot be read as changes"],
  ["not-at-node", "note", "notes", "%s with changes the sync server does not hold"],
  ["projection-stale", "note", "notes", "%s whose cached state is behind its history (repairable)"],
  ["projection-wrong", "note", "notes", "%s whose cached state does not describe its history (repairable)"],
  ["unverified-membership", "membership statement", "membership statements",
   "%s no device believes — read as though never made"],
  ["dangling-actor-refs", "note", "notes", "%s written by a version with a known bug; check their text"],
  ["reserved-document", "", "", "vault-level records that could not be read"],
  ["dangling-heading-link", "link", "links", "%s naming a heading or block its note no longer has"],
  ["duplicate-block-id", "block", "blocks", "%s carrying a block id another block in the note also has"],
  // Kinds the command line names by their kind alone, and those only the check of an open vault
  // finds.
  ["heavy-changes", "note", "notes", "%s with changes far larger than an edit"],
  ["record-not-its-chunk", "note", "notes", "%s with stored records that are not the changes they name"],
  ["changes-held", "note", "notes", "%s with changes waiting, neither taken in nor refused"],
  ["changes-evicted", "note", "notes", "%s with changes dropped before they were taken in"],
  ["chunks-refused", "note", "notes", "%s with pieces of changes this device refused"],
  ["chunks-unsendable", "note", "notes", "%s with changes too large to send to the sync server"],
  ["only-at-node", "record", "records", "vault-level %s only the sync server holds"],
  ["scripted-reader", "note", "notes", "%s the check could not read safely"],
  ["base-not-read", "note", "notes", "%s whose stored starting point is not read (repairable)"],
  ["note-not-based", "note", "notes", "%s without a starting point for members admitted from now on (repairable)"],
  ["note-no-key", "note", "notes", "%s sealed under a key this device does not hold"],
  ["founder-mismatch", "founder", "founders", "%s of the vault that do not match what was pinned"],
  ["refused-base", "starting point", "starting points", "%s of the membership that were refused"],
  ["removed-without-cutoff", "removed member", "removed members", "%s without a cutoff"],
  ["rotation-owed", "removed member", "removed members", "%s who can still read what is written next"],
  ["rejections-not-honored", "refused change", "refused changes", "%s still taken in"],
  ["generation-behind", "", "", "this device's key is behind the vault's"],
  ["devices-apart", "", "", "devices that sync with different copies of the vault"],
  ["unplaced-note", "note", "notes", "%s outside the folder they belong in (repairable)"],
];
const KIND_ORDER = new Map(KINDS.map((k, i) => [k[0], i]));

const text = (v) => (typeof v === "string" ? v : "");
const whole = (n) => (Number.isSafeInteger(n) && n >= 0 ? n : 0);
const list = (v) => (Array.isArray(v) ? v : []);

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// The headline of `count` findings of `kind`; kinds this page does not know share one group.
export function kindHeadline(kind, count) {
  if (!KIND_ORDER.has(kind)) return plural(count, "other finding", "other findings");
  const [, one, many, headline] = KINDS[KIND_ORDER.get(kind)];
  return headline.replace("%s", () => plural(count, one, many));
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

// The findings grouped by kind: [{name, findings}] with `name` the group's headline, the known
// kinds in their fixed order and then the others together, each group's findings in their own
// order.
export function groupFindings(findings) {
  const groups = new Map();
  for (const f of findingsOf(findings)) {
    const at = KIND_ORDER.has(f.kind) ? KIND_ORDER.get(f.kind) : KINDS.length;
    if (!groups.has(at)) groups.set(at, {kind: f.kind, findings: []});
    groups.get(at).findings.push(f);
  }
  return [...groups.entries()].sort((a, b) => a[0] - b[0]).map(([, g]) => ({
    name: kindHeadline(g.kind, g.findings.length),
    findings: g.findings,
  }));
}

// Two findings are the same when they name the same kind, note and path.
const findingKey = (f) => JSON.stringify([f.kind, f.note, f.path]);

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
