// The words of a catch-up: one line per change of a note ("Ann changed this: 3 versions, +4 −1")
// and per changed note of a folder ("Plan: 2 versions, new"). Names and titles come from other
// people, so their direction controls are written out.
import {shownName} from "./shown_name.js";

// Who made a change: "you" for the person's own, else the author's name, else "someone".
export function who(change) {
  if (change.isSelf) return "you";
  return change.authorName ? shownName(change.authorName) : "someone";
}

// A sentence begins with "You" or "Someone"; a name is shown as its person wrote it.
function subject(change) {
  if (change.isSelf) return "You";
  return change.authorName ? shownName(change.authorName) : "Someone";
}

function versions(n) {
  return `${n} ${n === 1 ? "version" : "versions"}`;
}

export function changeLine(change) {
  const added = (change.added || []).length;
  const removed = (change.removed || []).length;
  const more = change.truncated ? " and more" : "";
  return `${subject(change)} changed this: ${versions(change.versions)}, +${added} −${removed}${more}`;
}

// The author of a folder's changes, "someone" without a name.
export function folderAuthor(author) {
  return author.authorName ? shownName(author.authorName) : "someone";
}

export function folderNoteLine(note) {
  return `${shownName(note.title || note.rel)}: ${versions(note.versions)}${note.created ? ", new" : ""}`;
}
