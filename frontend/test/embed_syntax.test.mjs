import assert from "node:assert/strict";
import {test} from "node:test";

import {dropLink, embedKind, findEmbeds} from "../dist/js/embed_syntax.js";

const ref = "tavry-asset:" + "ab".repeat(32);

test("what each target shows", () => {
  for (const [target, wiki, want] of [
    ["photo.PNG", true, "picture"], ["../assets/a b.jpeg", false, "picture"], [`${ref}.png`, false, "picture"],
    [ref, false, "picture"], [`${ref}.pdf`, false, "pdf"], ["Paper.pdf#page=2", true, "pdf"],
    ["Plan.svg", true, "board"], ["Plan.svg", false, "picture"], ["Plan", true, ""], ["notes.md", false, ""],
    ["tavry-asset:12", false, ""],
  ]) assert.equal(embedKind(target, wiki), want, target);
});

test("embeds are found outside code, with their stretch and alt text", () => {
  const text = "Intro ![A sketch](../assets/sketch.png) and ![[Paper.pdf|the paper]]\n" +
    "`![no](x.png)`\n```\n![[in fence.png]]\n```\n![](<../assets/with space.png> \"title\") ![[Plan]] [x](y.png)\n";
  const found = findEmbeds(text);
  assert.deepEqual(found.map((e) => [e.kind, e.target, e.alt, e.wiki]), [
    ["picture", "../assets/sketch.png", "A sketch", false],
    ["pdf", "Paper.pdf", "the paper", true],
    ["picture", "../assets/with space.png", "", false],
  ]);
  assert.equal(text.slice(found[0].from, found[0].to), "![A sketch](../assets/sketch.png)");
  assert.deepEqual(findEmbeds("```\n![[open fence.png]]"), []);
  const cell = findEmbeds("| ![[Attachments/map.png\\|300]] |");
  assert.deepEqual(cell.map((e) => [e.target, e.alt]), [["Attachments/map.png", "300"]]);
});

test("dropped files are linked from the note's folder", () => {
  assert.equal(dropLink("Notes/Deep/n.md", "assets/my photo.png", "my photo.png"), "![my photo.png](../../assets/my%20photo.png)");
  assert.equal(dropLink("n.md", "assets/report.pdf", "report.pdf"), "![report.pdf](assets/report.pdf)");
  assert.equal(dropLink("n.md", "assets/data.csv", "data.csv"), "[data.csv](assets/data.csv)");
  assert.equal(dropLink("n.md", `${ref}.png`, "x].png"), `![x .png](${ref}.png)`);
});

test("embeds after runs of unfinished embeds and many code spans are still found", () => {
  const knot = "![".repeat(3000) + "![[".repeat(3000) + "![](<".repeat(2000) + "![](a".repeat(2000);
  const spans = "`![no](x.png)` ".repeat(2000);
  const found = findEmbeds(`${knot} ![[a.png]]\n${spans}![b](b.png)\n\`x\` ![[c.pdf]]`);
  assert.deepEqual(found.map((e) => e.target), ["a.png", "b.png", "c.pdf"]);
});
