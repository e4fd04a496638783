import assert from "node:assert/strict";
import {test} from "node:test";

import {isTagName, parseTasks, tagAt, tagsIn, taskAt} from "../dist/js/note_syntax.js";

test("parseTasks counts task lines as the service does", () => {
  const text = [
    "# Day",                       // 0
    "- [ ] Pay rent due:2024-01-31  ",
    "  * [x] Nested and done",
    "> - [X] Quoted",
    "1. [ ] Numbered",
    "2) [ ] Also numbered",
    "-[ ] no blank after the marker",
    "- [ ]",                       // no text
    "- [ ]  \t",                   // blanks only
    "- [-] not a box",
    "```",
    "- [ ] inside a fence",
    "```",
    "~~~~",
    "- [ ] inside tildes",
    "~~~",                         // too short to close
    "- [ ] still inside",
    "~~~~~",
    "+ [ ] <br />",
    "- [ ] CRLF line\r",
  ].join("\n");
  const tasks = parseTasks(text);
  assert.deepEqual(tasks.map((t) => [t.ordinal, t.line, t.checked, t.text]), [
    [0, 1, false, "Pay rent due:2024-01-31"],
    [1, 2, true, "Nested and done"],
    [2, 3, true, "Quoted"],
    [3, 4, false, "Numbered"],
    [4, 5, false, "Also numbered"],
    [5, 18, false, ""],
    [6, 19, false, "CRLF line"],
  ]);
  const second = tasks[1];
  assert.equal(text.slice(second.from, second.from + 6), "  * [x");
  assert.equal(text[second.box], "x");
});

test("an unclosed fence hides every task after it; taskAt finds the caret's task", () => {
  assert.deepEqual(parseTasks("```js\n- [ ] hidden\n- [ ] hidden too"), []);
  const text = "intro\n- [ ] one\n- [x] two";
  assert.equal(taskAt(text, text.indexOf("two")).ordinal, 1);
  assert.equal(taskAt(text, text.indexOf("one") - 6).ordinal, 0);
  assert.equal(taskAt(text, 2), null);
});

test("tags are found where the service finds them", () => {
  const cases = [
    // line, tags
    ["#idea and #Project-X", ["#idea", "#Project-X"]],
    ["(#inside) a#not b #2024 #fff #a0b1c2 #aaaaaa #abcdef", ["#inside", "#abcdef"]],
    ["# Heading", []],
    ["#हिन्दी text", ["#हिन्दी"]],
    ["#snake_case, done", ["#snake_case"]],
  ];
  for (const [line, tags] of cases) assert.deepEqual(tagsIn(line).map((t) => t.tag), tags, line);
  assert.equal(tagAt("see #idea now", 6), "#idea");
  assert.equal(tagAt("see #idea now", 11), "");
  assert.ok(isTagName("#x1") && !isTagName("#123") && !isTagName("idea"));
});
