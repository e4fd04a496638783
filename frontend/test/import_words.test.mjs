import assert from "node:assert/strict";
import {test} from "node:test";

import {attachedLine, attachmentDayChoices, exportLine, importProgressText, isDocumentDrop} from "../dist/js/import_words.js";

const ref = "tavry-asset:" + "ab".repeat(32);

test("only a stored PDF is imported as a document note", () => {
  const cases = [
    [{target: `${ref}.pdf`, name: "Letter.pdf"}, true],
    [{target: `${ref}.PDF`, name: "scan.PDF"}, true],
    [{target: `${ref}.png`, name: "photo.png"}, false],
    [{target: "assets/Letter.pdf", name: "Letter.pdf"}, false],
    [{target: `${ref}.pdf`, name: "Letter.txt"}, false],
    [{target: "tavry-asset:xyz.pdf", name: "Letter.pdf"}, false],
    [null, false],
  ];
  for (const [asset, want] of cases) assert.equal(isDocumentDrop(asset), want, JSON.stringify(asset));
});

test("an import's progress reads as pages done, then its end or its failure", () => {
  const cases = [
    [undefined, "Importing “Letter.pdf”…"],
    [{path: "Letter.svg", done: 0, total: 0, finished: false}, "Importing “Letter.pdf”…"],
    [{path: "Letter.svg", done: 3, total: 12, finished: false}, "Importing “Letter.pdf”: page 3 of 12"],
    [{path: "Letter.svg", done: 14, total: 12, finished: false}, "Importing “Letter.pdf”: page 12 of 12"],
    [{path: "Letter.svg", done: -1, total: -1, finished: true}, "“Letter.pdf” is a document note now."],
    [{path: "Letter.svg", done: -1, total: -1, finished: true, error: "page 2 is damaged"},
     "“Letter.pdf” could not be imported: page 2 is damaged"],
  ];
  for (const [p, want] of cases) assert.equal(importProgressText(p, "Letter.pdf"), want);
  assert.equal(importProgressText({path: "Scans/Tax.svg", done: 1, total: 2}, ""),
               "Importing “Tax.svg”: page 1 of 2");
});

test("an export names what it wrote and where; a cancelled one says nothing", () => {
  assert.equal(exportLine({}), "");
  assert.equal(exportLine(null), "");
  assert.equal(exportLine({path: "/home/a/V.zip", notes: 1, assets: 0}), "Exported 1 note to /home/a/V.zip.");
  assert.equal(exportLine({path: "/home/a/V.zip", notes: 12, assets: 3, failed: ["x.png"]}),
               "Exported 12 notes and 3 attachments to /home/a/V.zip; 1 file could not be written.");
});

test("the picker's result names the file, or why nothing was attached", () => {
  assert.equal(attachedLine([{name: "a.png", target: ref}]), "“a.png” was attached.");
  assert.equal(attachedLine([{name: "a.png"}, {name: "b.png"}]), "2 files were attached.");
  assert.match(attachedLine([]), /could not be attached/);
});

test("how long an attachment stays offers the default, a month, a year, never and what is stored", () => {
  const days = (choices) => choices.map((c) => c.days);
  assert.deepEqual(days(attachmentDayChoices(90, 0)), [0, 30, 365, -1]);
  assert.equal(attachmentDayChoices(90, 0)[0].label, "After 90 days unopened (the default)");
  // A stored value the choices lack stays shown, before "Never".
  assert.deepEqual(days(attachmentDayChoices(90, 45)), [0, 30, 365, 45, -1]);
  assert.equal(attachmentDayChoices(90, 45)[3].label, "After 45 days unopened");
  // No vault to ask (no default) and values that are no day count.
  assert.equal(attachmentDayChoices(0, -1)[0].label, "After 90 days unopened (the default)");
  for (const stored of [-1, 30, 2.5, "9", null]) assert.equal(attachmentDayChoices(90, stored).length, 4);
});
