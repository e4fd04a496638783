// What the comments panel works out from a note's threads without the page: the "@" being typed
// in a comment box, the name a person id shows under, and which hunks an acceptance takes.

// The five reactions, in the order the panel offers them.
export const kReactions = ["\u{1F44D}", "\u2705", "\u{1F440}", "\u2764\uFE0F", "\u{1F604}"];

// The "@" mention being typed just before `caret` in `text`: {from, query}, or null when the
// caret is not in one. A mention starts at the text's start or after white space.
export function mentionAt(text, caret) {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf("@");
  if (at < 0) return null;
  if (at > 0 && !/\s/.test(before[at - 1])) return null;
  const query = before.slice(at + 1);
  if (/\s/.test(query)) return null;
  return {from: at, query};
}

// The people whose name or id holds `query` (any letter case), at most eight.
export function mentionChoices(people, query) {
  const q = query.toLowerCase();
  return people.filter((p) => (p.name || "").toLowerCase().includes(q) || (p.id || "").startsWith(q)).slice(0, 8);
}

// `text` with the mention at `m` replaced by a person link to `person`, and the caret after it.
// Brackets in the name are left out of the caption, so that no name can end the link early.
export function insertMention(text, m, caret, person) {
  const caption = (person.name || person.id.slice(0, 8)).replace(/[[\]\\]/g, "");
  const link = `[${caption}](tavry-person:${person.id})`;
  const out = text.slice(0, m.from) + link + " " + text.slice(caret);
  return {text: out, caret: m.from + link.length + 1};
}

// `text` cut into its plain stretches ({text}) and its person links ({person, caption}), in order,
// so that a comment shows "@Ana" where its text holds the link a mention wrote.
export function commentParts(text) {
  const parts = [];
  const link = /\[([^\]\\]*)\]\(tavry-person:([0-9a-f]{32})\)/g;
  let at = 0;
  for (const m of text.matchAll(link)) {
    if (m.index > at) parts.push({text: text.slice(at, m.index)});
    parts.push({person: m[2], caption: m[1]});
    at = m.index + m[0].length;
  }
  if (at < text.length) parts.push({text: text.slice(at)});
  return parts;
}

// The name a recorded id shows under: the person's name when one of their ids is `id`, else the
// first eight hex digits.
export function personName(people, id) {
  for (const p of people) {
    if (p.id === id || (p.ids || []).includes(id)) return p.name || id.slice(0, 8);
  }
  return id ? id.slice(0, 8) : "somebody";
}

// The hunk indexes to accept: every ticked one that is not in conflict and not applied yet;
// null (all of them) when every hunk is ticked and open.
export function chosenHunks(hunks, ticked) {
  const open = hunks.map((h, i) => ({h, i})).filter(({h}) => !h.conflict && !h.applied);
  const chosen = open.filter(({i}) => ticked.has(i)).map(({i}) => i);
  return chosen.length === hunks.length ? null : chosen;
}
