// What the page says about attaching, importing and exporting: a document import's progress, an
// export's result, and which dropped files become document notes. Pure functions.

const kStoredPdf = /^tavry-asset:[0-9a-f]{64}\.pdf$/i;

// A dropped file the service can import as a document note: a PDF already in the document store.
export function isDocumentDrop(asset) {
  return Boolean(asset) && kStoredPdf.test(String(asset.target || "")) &&
      /\.pdf$/i.test(String(asset.name || ""));
}

// The progress line of an import. p: {path, done, total, finished, error} as "document:progress"
// tells it; `name` the file being imported.
export function importProgressText(p, name) {
  const file = `“${name || baseName(p && p.path) || "the document"}”`;
  if (!p) return `Importing ${file}…`;
  if (p.finished) {
    return p.error ? `${file} could not be imported: ${p.error}` : `${file} is a document note now.`;
  }
  const done = Number(p.done) || 0;
  const total = Number(p.total) || 0;
  if (total <= 0) return `Importing ${file}…`;
  return `Importing ${file}: page ${Math.min(done, total)} of ${total}`;
}

// The line after an export. r: {path, notes, assets, failed} as ExportVault answers; an empty
// record was cancelled.
export function exportLine(r) {
  if (!r || !r.path) return "";
  const parts = [count(Number(r.notes) || 0, "note")];
  if (r.assets) parts.push(count(Number(r.assets) || 0, "attachment"));
  const failed = Array.isArray(r.failed) ? r.failed.length : 0;
  const tail = failed ? `; ${count(failed, "file")} could not be written` : "";
  return `Exported ${parts.join(" and ")} to ${r.path}${tail}.`;
}

// The words after the picker: how many files were attached, or why none was.
export function attachedLine(assets) {
  const n = Array.isArray(assets) ? assets.length : 0;
  if (!n) return "The file could not be attached: only pictures, videos, sounds and PDFs are.";
  return n === 1 ? `“${assets[0].name}” was attached.` : `${n} files were attached.`;
}

function count(n, word) {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

function baseName(path) {
  return String(path || "").split("/").pop();
}

// The choices of how long an unopened attachment stays on this device before it may be let go
// (fetched again when opened): the vault's default, a month, a year and never, and `days` when
// it is another stored value. `days` 0 is the default, -1 never.
export function attachmentDayChoices(defaultDays, days) {
  const unopened = (n) => `After ${n} days unopened`;
  const def = Number.isSafeInteger(defaultDays) && defaultDays > 0 ? defaultDays : 90;
  const choices = [{days: 0, label: `${unopened(def)} (the default)`}, {days: 30, label: unopened(30)},
    {days: 365, label: "After a year unopened"}, {days: -1, label: "Never"}];
  if (Number.isSafeInteger(days) && days > 0 && !choices.some((c) => c.days === days)) {
    choices.splice(choices.length - 1, 0, {days, label: unopened(days)});
  }
  return choices;
}
