import assert from "node:assert/strict";
import {test} from "node:test";

import {watchHint} from "../dist/js/watch_settings.js";

test("the hint says why the open note is heard of, and of its folder", () => {
  const on = (why) => ({watched: true, why, available: true});
  const off = {watched: false, why: "", available: true};
  const cases = [
    ["", null, null, "Open a note to choose whether you hear of its changes."],
    ["Work/Plan.md", {watched: false, why: "", available: false}, null,
      "Your person's records do not list this vault yet, so no watch can be kept for it; let it sync, then try again."],
    ["Work/Plan.md", null, null,
      "Your person's records do not list this vault yet, so no watch can be kept for it; let it sync, then try again."],
    ["Work/Plan.md", on("note"), off, "You watch this note."],
    ["Work/Plan.md", on("folder"), on("folder"), "You hear of this note because you watch its folder. You watch its folder."],
    ["Work/Plan.md", off, on("folder"), "Changes to this note do not reach your inbox. You watch its folder."],
    ["Plan.md", on("created"), null, "You hear of this note because you made it. It is in no folder."],
    ["Plan.md", {watched: true, why: "other", available: true}, null, "Changes to this note do not reach your inbox. It is in no folder."],
  ];
  for (const [path, note, folder, want] of cases) assert.equal(watchHint(path, note, folder), want, `${path} ${JSON.stringify(note)}`);
});
