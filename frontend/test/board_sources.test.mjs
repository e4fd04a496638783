import assert from "node:assert/strict";
import test from "node:test";

import {assetPathFrom, pictureSource} from "../dist/js/board/sources.js";

test("an embed reaches the vault's attachments only", () => {
  const cases = [
    // [from, target, wiki, vault path]
    ["Plants/Basil.md", "../assets/leaf.png", false, "assets/leaf.png"],
    ["Basil.md", "assets/seed%20packet.pdf", false, "assets/seed packet.pdf"],
    ["Plants/Basil.md", "leaf.png", true, "assets/leaf.png"],
    ["Plants/Basil.md", "assets/leaf.png", true, "assets/leaf.png"],
    ["Plants/Basil.md", "leaf.png", false, ""],
    ["Basil.md", "../../etc/passwd", true, ""],
    ["Basil.md", "Notes/leaf.png", false, ""],
    ["Basil.md", "/assets/leaf.png", true, ""],
    ["Basil.md", "https://example.org/leaf.png", true, ""],
  ];
  for (const [from, target, wiki, want] of cases) {
    assert.equal(assetPathFrom(from, target, wiki), want, `${from} ${target} ${wiki}`);
  }
  assert.deepEqual(pictureSource("Basil.md", "leaf.png", true), {url: "/vault-asset/assets/leaf.png"});
  assert.equal(pictureSource("Basil.md", "leaf.png"), null);
});
