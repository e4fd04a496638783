// What the directory part of the plans panel says and sends: the rows of a directory pass grouped
// by what the directory asks, the held removals a manager may release (their digest goes back
// exactly as the connector published it), the people the connector proposes, and the rules and
// source as the service reads them. Names and reasons come from the directory or other people,
// so each is drawn as the text it is (outsideText).
import {outsideText} from "./organisation_words.js";

// The kinds of row in the order the panel shows them, each with its heading.
export const kRowKinds = [
  ["remove", "Leave the plan"],
  ["held", "Held for a manager"],
  ["add", "Invited to the plan"],
  ["propose", "Waiting to be admitted"],
  ["suggest", "Could be bound"],
  ["unbound", "Not bound to the directory"],
  ["bind", "Bound now"],
  ["update", "Name or e-mail from the directory"],
  ["keep", "In step"],
  ["exempt", "Not governed by the directory"],
  ["skip", "Left alone"],
];

// The rows under their headings, in the order of kRowKinds and each kind in the pass's order;
// kinds without rows are left out, and a kind the panel does not know joins "Left alone".
export function rowGroups(rows) {
  const known = new Map(kRowKinds.map(([kind]) => [kind, []]));
  for (const row of Array.isArray(rows) ? rows : []) {
    const kind = known.has(row.kind) ? row.kind : "skip";
    known.get(kind).push(row);
  }
  return kRowKinds.filter(([kind]) => known.get(kind).length)
    .map(([kind, heading]) => ({kind, heading, rows: known.get(kind)}));
}

// One row as text: who, what the directory knows of them, and why.
export function rowLine(row) {
  const name = outsideText(row.name) || outsideText(row.login) || outsideText(row.directory) || "Somebody";
  const groups = Array.isArray(row.groups) ? row.groups.map(outsideText).filter(Boolean) : [];
  const facts = [outsideText(row.email), groups.length ? `in ${groups.join(", ")}` : ""].filter(Boolean);
  return {name, facts: facts.join(" · "), why: outsideText(row.why)};
}

// The held removals of the connector's last run: what to show, and the digest that releases them.
export function heldRemovals(run) {
  const held = run && run.held;
  if (!held || !held.digest) return null;
  const names = (Array.isArray(held.names) ? held.names : []).map((n) => outsideText(n) || "Somebody");
  const n = names.length;
  return {digest: held.digest, text: `${n === 1 ? "1 removal is" : `${n} removals are`} held: ${names.join(", ")}.`};
}

// Somebody the connector proposes: the line shown and the key admitted.
export function proposedLine(p) {
  const name = outsideText(p.name) || outsideText(p.login) || "Somebody";
  return {key: String(p.id || ""), text: p.email ? `${name} · ${outsideText(p.email)}` : name};
}

// The group names of the rules from lines "directory group = plan group"; blank lines and lines
// without "=" are dropped, and the last line for a directory group wins.
export function groupRules(text) {
  const groups = {};
  for (const line of String(text || "").split("\n")) {
    const at = line.indexOf("=");
    if (at < 0) continue;
    const id = line.slice(0, at).trim();
    const name = line.slice(at + 1).trim();
    if (id && name) groups[id] = name;
  }
  return groups;
}

// The rules' group names as the panel writes them, one per line, sorted by directory group.
export function groupRulesText(groups) {
  return Object.keys(groups || {}).sort().map((id) => `${id} = ${groups[id]}`).join("\n");
}

// The source as the service reads it: only the fields its kind uses.
export function directorySource(kind, fields) {
  if (kind === "nextcloud") {
    return {kind, url: String(fields.url || "").trim(), user: String(fields.user || "").trim(),
            password: String(fields.password || "")};
  }
  return {kind: "csv", csv: String(fields.csv || "")};
}
