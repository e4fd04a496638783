import assert from "node:assert/strict";
import {test} from "node:test";

import {displayName} from "../dist/js/tree.js";

test("displayName shows a note by its name, and a template whose title holds tokens by its file", () => {
  const cases = [
    // the service's name, its path, what the tree and the template list show
    ["Plan.md", "Work/Plan.md", "Plan"],
    ["Weekly sync", "Templates/Weekly sync.md", "Weekly sync"],
    ["{{title}}", "Templates/Meeting.md", "Meeting"],
    ["{{date}} standup", "Templates/Stand.up.md", "Stand.up"],
    ["", "Templates/Empty.md", "Empty"],
  ];
  for (const [name, relPath, want] of cases) assert.equal(displayName({name, relPath}), want, name);
});
