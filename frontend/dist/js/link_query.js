// What the link picker lists: the text typed after "[[" or "@" before the caret, and the notes
// whose names match it. Kept apart from the editor so it can be tested without a page.

const kMaxQuery = 60;
const kShown = 8;

// The link being typed on `line` before `col`: {from, query}, where `from` is the column of the
// "[[" or "@" that began it; null when the caret is not in one. "@" counts only at the start of a
// line or after a blank or an opening bracket, so an address like "ann@example.org" lists nothing,
// and a name after "@" has at most one blank in a row.
export function linkQueryAt(line, col) {
  const before = line.slice(Math.max(0, col - kMaxQuery - 2), col);
  const offset = col - before.length;
  const open = before.lastIndexOf("[[");
  const at = before.lastIndexOf("@");
  if (open >= 0 && open > at) {
    const query = before.slice(open + 2);
    if (/[\[\]]/.test(query)) return null;
    return {from: offset + open, query};
  }
  if (at < 0) return null;
  const query = before.slice(at + 1);
  const prev = offset + at > 0 ? line[offset + at - 1] : "";
  if (prev !== "" && !/[\s(\[{]/.test(prev)) return null;
  if (/[\[\]@]|\s\s|^\s/.test(query)) return null;
  return {from: offset + at, query};
}

// Up to eight notes for `query`, best first: names that begin with it, then names holding it, each
// group shorter names first; case is ignored. `notes` are {name, path}.
export function rankNotes(notes, query) {
  const q = query.trim().toLowerCase();
  const scored = [];
  for (const n of notes) {
    const name = n.name.toLowerCase();
    const pos = q === "" ? 0 : name.indexOf(q);
    if (pos < 0) continue;
    scored.push({n, group: pos === 0 ? 0 : 1, len: name.length});
  }
  scored.sort((a, b) => a.group - b.group || a.len - b.len || a.n.name.localeCompare(b.n.name));
  return scored.slice(0, kShown).map((s) => s.n);
}

// The text a picked note goes in as: its name, or its path without ".md" when another note has
// the same name, so the link cannot lead to the wrong one.
export function linkTextFor(note, notes) {
  const same = notes.filter((n) => n.name.toLowerCase() === note.name.toLowerCase());
  const target = same.length > 1 ? note.path.replace(/\.md$/i, "") : note.name;
  return `[[${target}]]`;
}
