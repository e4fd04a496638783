// The passages the open note's comment threads are about, marked in the editor; they move with
// the text as it is edited here until the threads are read again.
import {Decoration, EditorView, StateEffect, StateField} from "../vendor/codemirror.js";
import {stringOffset} from "./caret_map.js";

const setPassages = StateEffect.define();
const passage = Decoration.mark({class: "comment-passage"});

export const threadMarks = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    marks = marks.map(tr.changes);
    for (const e of tr.effects) if (e.is(setPassages)) marks = e.value;
    return marks;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// Marks the open, attached passage threads of `threads`, whose offsets count code points.
export function markPassages(view, threads) {
  const text = view.state.doc.toString();
  const ranges = [];
  for (const t of threads) {
    if (t.detached || t.resolved || !(t.from >= 0) || !(t.to > t.from)) continue;
    const from = stringOffset(text, t.from);
    const to = stringOffset(text, t.to);
    if (to > from && to <= text.length) ranges.push(passage.range(from, to));
  }
  view.dispatch({effects: setPassages.of(Decoration.set(ranges, true))});
}
