// Whether a note's Markdown is too knotted for the editor's parser. The parser reads a paragraph's
// inline marks in one step whose work grows with the square of the marks in it, and a line's work
// with the quotes and list items it opens; a few hundred kilobytes of nested ">", "[" and "*" then
// take it tens of seconds, the window frozen all along. Past either bound a note opens plain, as an
// overlong one does. The bounds sit far above what written notes hold (a paragraph of 8,000 marks,
// 32 levels of nesting), and each costs the parser a few tens of milliseconds at most.

export const kMaxParagraphMarks = 8000;
export const kMaxDepth = 32;

// The characters the inline parser weighs as marks: emphasis, links and images, code, HTML, strike.
const kMark = new Uint8Array(128);
for (const c of "*_[]()<>`~!") kMark[c.charCodeAt(0)] = 1;

const isBlank = (c) => c === 32 || c === 9;
const isDigit = (c) => c >= 48 && c <= 57;

// The length of a list marker ("-", "*", "+", "1." or "1)" and a blank) at `i` of the line, or 0.
function listMarker(line, i) {
  const c = line.charCodeAt(i);
  let j = i;
  if (c === 45 || c === 42 || c === 43) {
    j = i + 1;
  } else {
    while (j < line.length && j - i < 9 && isDigit(line.charCodeAt(j))) j++;
    if (j === i || (line.charCodeAt(j) !== 46 && line.charCodeAt(j) !== 41)) return 0;
    j++;
  }
  return j < line.length && isBlank(line.charCodeAt(j)) ? j + 1 - i : 0;
}

// How a line opens: {depth, at, list} with the quote markers and list markers before its text
// counted in `depth`, `at` where its text starts and `list` whether the last of them is a list
// item (which starts a paragraph of its own).
export function lineOpening(line) {
  let depth = 0;
  let list = false;
  let i = 0;
  for (;;) {
    while (i < line.length && isBlank(line.charCodeAt(i))) i++;
    if (i >= line.length) break;
    if (line.charCodeAt(i) === 62) {
      depth++;
      i++;
      list = false;
      continue;
    }
    const n = listMarker(line, i);
    if (n === 0) break;
    depth++;
    i += n;
    list = true;
  }
  return {depth, at: i, list};
}

// Whether the line is blank once its quote and list markers are left out: it ends a paragraph.
export function isParagraphEnd(line) {
  const {at, list} = lineOpening(line);
  return at >= line.length && !list;
}

// Whether the lines (an iterable of strings without their "\n") pass either bound.
export function heavyLines(lines) {
  let marks = 0;
  for (const line of lines) {
    const {depth, at, list} = lineOpening(line);
    if (depth > kMaxDepth) return true;
    if (at >= line.length && !list) {
      marks = 0;
      continue;
    }
    // A list item or a heading starts a paragraph of its own.
    if (list || line.charCodeAt(at) === 35) marks = 0;
    for (let i = at; i < line.length; i++) {
      const c = line.charCodeAt(i);
      if (c < 128 && kMark[c] && ++marks > kMaxParagraphMarks) return true;
    }
  }
  return false;
}

export function heavyMarkdown(text) {
  return heavyLines(text.split("\n"));
}

// Whether a change leaves the paragraphs it touched past a bound: `doc` the text after it (the
// editor's Text, 1-based lines) and `changes` its ChangeSet. Only the paragraphs around each
// changed stretch are read, so a key costs the length of its paragraph.
export function heavyChange(doc, changes) {
  let heavy = false;
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    if (heavy) return;
    let first = doc.lineAt(fromB).number;
    let last = doc.lineAt(toB).number;
    while (first > 1 && !isParagraphEnd(doc.line(first - 1).text)) first--;
    while (last < doc.lines && !isParagraphEnd(doc.line(last + 1).text)) last++;
    heavy = heavyLines(linesOf(doc, first, last));
  });
  return heavy;
}

function* linesOf(doc, first, last) {
  for (let n = first; n <= last; n++) yield doc.line(n).text;
}
