import assert from "node:assert/strict";
import {test} from "node:test";

import {changeLine, folderAuthor, folderNoteLine, who} from "../dist/js/catchup_words.js";

test("a change's line names who, how many versions and lines", () => {
  const cases = [
    [{authorName: "admin", versions: 3, added: ["a", "b", "c", "d"], removed: ["e"]},
     "admin changed this: 3 versions, +4 −1"],
    [{isSelf: true, authorName: "Me", versions: 1, added: ["a"], removed: []},
     "You changed this: 1 version, +1 −0"],
    [{authorName: "", versions: 2, added: [], removed: [], truncated: true},
     "Someone changed this: 2 versions, +0 −0 and more"],
    [{authorName: "Eve\u202Efdp", versions: 1}, "Eve[U+202E]fdp changed this: 1 version, +0 −0"],
  ];
  for (const [change, want] of cases) assert.equal(changeLine(change), want);
  assert.equal(who({authorName: "Ann"}), "Ann");
});

test("a folder's rows", () => {
  assert.equal(folderAuthor({authorName: ""}), "someone");
  assert.equal(folderNoteLine({rel: "P/a.md", title: "Plan", versions: 2, created: true}),
               "Plan: 2 versions, new");
  assert.equal(folderNoteLine({rel: "P/a.md", title: "", versions: 1}), "P/a.md: 1 version");
});
