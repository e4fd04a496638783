// What switching a vault's plaintext files changes, in words, from the service's survey of the
// folder (PlanPlainFiles: {inStep, missing, mergeable, conflicted, orphaned, unknown, paths}) and
// from what a removal did (RemovePlainFiles: {removed, setAside, kept, untouched}). Counts the
// service did not give read as 0.

const kNamedPaths = 5;

// "1 file", "3 files".
export function count(n, noun) {
  return `${n} ${noun}${n === 1 ? "" : "s"}`;
}

// The words for one thing or for several.
function agree(n, one, many) {
  return n === 1 ? one : many;
}

function number(value) {
  return Number.isInteger(value) && value > 0 ? value : 0;
}

// The paths named, the first few only.
function named(paths) {
  const list = Array.isArray(paths) ? paths.filter((p) => typeof p === "string") : [];
  const more = list.length > kNamedPaths ? ` and ${list.length - kNamedPaths} more` : "";
  return list.slice(0, kNamedPaths).join(", ") + more;
}

// The lines shown before plaintext files are turned off, the removal of the files included.
export function turningOffLines(plan, folder) {
  const p = plan || {};
  const changed = number(p.mergeable) + number(p.conflicted);
  const files = number(p.inStep) + changed;
  const others = number(p.orphaned) + number(p.unknown);
  const lines = [
    files > 0
      ? `Turning plaintext files off removes the Markdown files of ${count(files, "note")} ` +
          `from ${folder}.`
      : `Turning plaintext files off stops writing notes into ${folder}; no note has a file ` +
          "there now.",
    "Your notes stay in the vault, sealed, with their whole history.",
  ];
  if (changed > 0) {
    lines.push(agree(changed, "One of these files differs from its note; what it holds",
                     `${changed} of these files differ from their notes; what they hold`) +
        " is kept, sealed, in the vault's hidden folder before " +
        agree(changed, "it goes.", "they go."));
  }
  if (others > 0) {
    lines.push(`${count(others, "other Markdown file")} in the folder ` +
        `${agree(others, "belongs", "belong")} to no note; files Tavry never wrote stay where ` +
        "they are.");
  }
  return lines;
}

// The lines shown before plaintext files are turned on.
export function turningOnLines(plan, folder) {
  const p = plan || {};
  const lines = [
    `Turning plaintext files on writes every note into ${folder} as a Markdown file: an ` +
        "unencrypted copy that anything able to read your home folder can read.",
  ];
  const missing = number(p.missing);
  if (missing > 0) {
    lines.push(`${count(missing, "note")} ${agree(missing, "gets its", "get their")} file ` +
        "written.");
  }
  const inStep = number(p.inStep);
  if (inStep > 0) {
    lines.push(`${count(inStep, "file")} ${agree(inStep, "is", "are")} already in step with ` +
        `${agree(inStep, "its note", "their notes")}.`);
  }
  const mergeable = number(p.mergeable);
  if (mergeable > 0) {
    lines.push(`${count(mergeable, "file")} changed since Tavry wrote ` +
        `${agree(mergeable, "it", "them")}; the changes are taken into ` +
        `${agree(mergeable, "its note", "their notes")}.`);
  }
  const conflicted = number(p.conflicted);
  if (conflicted > 0) {
    lines.push(`${count(conflicted, "file")} ` +
        agree(conflicted, "differs from its note and is left as it is",
              "differ from their notes and are left as they are") +
        ` for now: ${named(p.paths)}.`);
  }
  const others = number(p.orphaned) + number(p.unknown);
  if (others > 0) {
    lines.push(`${count(others, "other Markdown file")} ${agree(others, "stays", "stay")} ` +
        `where ${agree(others, "it is", "they are")}.`);
  }
  return lines;
}

// What a removal of the files did, in one line.
export function removalLine(result) {
  const r = result || {};
  const parts = [`Removed ${count(number(r.removed), "file")}`];
  const setAside = number(r.setAside);
  if (setAside > 0) parts.push(`${setAside} kept, sealed, in .tavry/salvage`);
  const kept = number(r.kept);
  if (kept > 0) {
    parts.push(`${count(kept, "attachment")} the vault does not hold whole ` +
        `${agree(kept, "stays", "stay")} in place`);
  }
  const untouched = number(r.untouched);
  if (untouched > 0) {
    parts.push(`${count(untouched, "file")} Tavry never wrote ` +
        `${agree(untouched, "stays", "stay")} in place`);
  }
  return parts.join("; ") + ".";
}
