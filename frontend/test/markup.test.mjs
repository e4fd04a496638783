import assert from "node:assert/strict";
import {test} from "node:test";

import {kBold, kItalic, kUnderline, toggleMarkup} from "../dist/js/markup.js";

// Applies the answer as the editor would: changes against the original text, in order.
function apply(text, answer) {
  let out = "";
  let at = 0;
  for (const c of answer.changes) {
    out += text.slice(at, c.from) + c.insert;
    at = c.to;
  }
  out += text.slice(at);
  return {text: out, selected: out.slice(answer.anchor, answer.head)};
}

test("toggleMarkup puts markup around the selection and takes it away again", () => {
  const cases = [
    // text, from, to, style, text after, selected after
    ["a word here", 2, 6, kBold, "a **word** here", "word"],
    ["a **word** here", 4, 8, kBold, "a word here", "word"],
    ["a word here", 2, 6, kItalic, "a *word* here", "word"],
    ["a *word* here", 3, 7, kItalic, "a word here", "word"],
    // Italic inside bold is added, not mistaken for italic to take away.
    ["a **word** here", 4, 8, kItalic, "a ***word*** here", "word"],
    // Bold and italic together: the italic star is the one taken.
    ["a ***word*** here", 5, 9, kItalic, "a **word** here", "word"],
    ["a ***word*** here", 5, 9, kBold, "a *word* here", "word"],
    ["a word here", 2, 6, kUnderline, "a <u>word</u> here", "word"],
    ["a <u>word</u> here", 5, 9, kUnderline, "a word here", "word"],
    // Nothing selected: the pair goes in with the caret between them.
    ["ab", 1, 1, kBold, "a****b", ""],
    // A selection made backwards is the same selection.
    ["a word here", 6, 2, kBold, "a **word** here", "word"],
    // At the ends of the text.
    ["word", 0, 4, kItalic, "*word*", "word"],
    ["*word*", 1, 5, kItalic, "word", "word"],
  ];
  for (const [text, from, to, style, want, selected] of cases) {
    const got = apply(text, toggleMarkup(text, from, to, style));
    assert.deepEqual(got, {text: want, selected}, `${text} [${from}, ${to}) ${style.open}`);
  }
});
