// Bold, italic and underline as Markdown markup around the selection: pressed once the markup is
// put around it, pressed again on marked text it is taken away, so the keys toggle as they do in a
// word processor. Offsets are the editor's (UTF-16 units).

export const kBold = {open: "**", close: "**"};
export const kItalic = {open: "*", close: "*"};
export const kUnderline = {open: "<u>", close: "</u>"};

// The run of stars that ends at `at` (or, with `after`, starts there).
function stars(text, at, after) {
  let n = 0;
  for (let i = after ? at : at - 1; i >= 0 && i < text.length && text[i] === "*"; i += after ? 1 : -1) n++;
  return n;
}

// Whether `text` holds `mark` just before `at` (or, with `after`, just from it). Stars are read as
// their run: one is italic, two bold, three both, so "**" around a word is bold, not two italics.
function marked(text, at, mark, after) {
  if (mark[0] === "*") {
    const n = stars(text, at, after);
    return mark.length === 1 ? n === 1 || n === 3 : n === 2 || n === 3;
  }
  const start = after ? at : at - mark.length;
  return start >= 0 && text.slice(start, start + mark.length) === mark;
}

// The change that toggles `style` over [from, to) of `text`: {changes, anchor, head}, in the
// editor's change form, with the selection to keep on the same words afterwards.
export function toggleMarkup(text, from, to, style) {
  const {open, close} = style;
  if (from > to) [from, to] = [to, from];
  if (marked(text, from, open, false) && marked(text, to, close, true)) {
    return {
      changes: [{from: from - open.length, to: from, insert: ""}, {from: to, to: to + close.length, insert: ""}],
      anchor: from - open.length,
      head: to - open.length,
    };
  }
  return {
    changes: [{from, to: from, insert: open}, {from: to, to, insert: close}],
    anchor: from + open.length,
    head: to + open.length,
  };
}
