import assert from "node:assert/strict";
import test from "node:test";

import {pictureSource} from "../dist/js/board/sources.js";

test("a picture comes from a reference, the text itself or a file the service finds", () => {
  const ref = "tavry-asset:" + "a".repeat(64) + ".png";
  const cases = [
    // [target, source]
    ["../assets/leaf.png", {find: "../assets/leaf.png"}],
    ["leaf.png", {find: "leaf.png"}],
    [" Attachments/seed%20packet.png ", {find: "Attachments/seed%20packet.png"}],
    [ref, {ref}],
    ["data:image/png;base64,AAAA", {url: "data:image/png;base64,AAAA"}],
    ["/assets/leaf.png", null],
    ["https://example.org/leaf.png", null],
    ["file:///etc/leaf.png", null],
    ["data:text/html;base64,AAAA", null],
    ["", null],
  ];
  for (const [target, want] of cases) assert.deepEqual(pictureSource("Plants/Basil.md", target), want, target);
});
