// The parts of a note's text the editor acts on besides wiki links: task lines, counted as the
// service counts them (an edit names a task by its ordinal and the text the page saw), and inline
// tags ("#idea"), which open their tag's page.

// A task line: blanks, ">" quote markers, a list marker, a blank, "[ ]", "[x]" or "[X]", a blank
// and a text that is not blank.
const kTaskLine = /^[ \t]*(?:>[ \t]*)*(?:[-*+]|[0-9]+[.)])[ \t]+\[([ xX])\][ \t]+(?=[^ \t])/;
// What an emptied task's text is written as, so the line stays a task.
const kEmptyText = "<br />";

// Tracks fenced code over successive lines: a run of three or more backticks or tildes after
// leading blanks opens a fence; a line of the same character, at least as many, and only blanks
// after them closes it. Both lines are fenced, and an unclosed fence runs to the end.
class Fences {
  constructor() {
    this.mark = "";
    this.run = 0;
  }

  // Whether the line is fenced; advances the state.
  step(line) {
    const m = /^[ \t]*(`{3,}|~{3,})(.*)$/.exec(line);
    if (!this.mark) {
      if (m) {
        this.mark = m[1][0];
        this.run = m[1].length;
        return true;
      }
      return false;
    }
    if (m && m[1][0] === this.mark && m[1].length >= this.run && /^[ \t]*$/.test(m[2])) this.mark = "";
    return true;
  }
}

// Every task of the text in line order: {ordinal, line, from, box, checked, text}, `from` the
// offset of the line's start and `box` of the mark between the brackets, in UTF-16 units.
export function parseTasks(text) {
  const tasks = [];
  const fences = new Fences();
  let from = 0;
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].endsWith("\r") ? lines[i].slice(0, -1) : lines[i];
    if (!fences.step(line)) {
      const m = kTaskLine.exec(line);
      if (m) {
        let body = line.slice(m[0].length).replace(/[ \t]+$/, "");
        if (body === kEmptyText) body = "";
        tasks.push({ordinal: tasks.length, line: i, from, box: from + m[0].indexOf("[") + 1,
                    checked: m[1] !== " ", text: body});
      }
    }
    from += lines[i].length + 1;
  }
  return tasks;
}

// The task whose line holds the offset, or null.
export function taskAt(text, offset) {
  const lineStart = text.lastIndexOf("\n", offset - 1) + 1;
  return parseTasks(text).find((t) => t.from === lineStart) || null;
}

// A tag: "#" at a line's start or after a blank or "(", then letters, digits, "-" and "_" (marks
// after the first), at least one of them a letter, and not a colour such as #fff or #a0b1c2.
const kTag = /(^|[\s(])(#[\p{L}\p{Nd}_-][\p{L}\p{Nd}\p{M}_-]*)/gu;

export function isTagName(tag) {
  const body = tag.slice(1);
  if (!tag.startsWith("#") || !/\p{L}/u.test(body)) return false;
  if (/^[0-9a-fA-F]+$/.test(body) && [3, 6, 8].includes(body.length)) {
    return !(body.length === 3 || /[0-9]/.test(body) || /^(.)\1*$/.test(body));
  }
  return true;
}

// The tags of one line: {tag, from, to} with offsets in the line.
export function tagsIn(line) {
  const out = [];
  for (const m of line.matchAll(kTag)) {
    const tag = m[2];
    if (!isTagName(tag)) continue;
    const from = m.index + m[1].length;
    out.push({tag, from, to: from + tag.length});
  }
  return out;
}

// The tag that covers `offset` of the line, or "".
export function tagAt(line, offset) {
  const hit = tagsIn(line).find((t) => offset >= t.from && offset <= t.to);
  return hit ? hit.tag : "";
}
