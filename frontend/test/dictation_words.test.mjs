import assert from "node:assert/strict";
import {test} from "node:test";

import {downloadQuestion, finalInsert, modelLine, pcmBase64, pcmSamples} from "../dist/js/dictation_words.js";

test("the model's line shows a download's progress and why none runs", () => {
  const cases = [
    [{status: "downloading", done: 336500000, total: 673000000}, "Downloading the speech model: 50 % of 673 MB"],
    [{status: "downloading", done: 0, total: 0}, "Downloading the speech model…"],
    [{status: "downloading", done: 9, total: 3}, "Downloading the speech model…"],
    [{status: "waiting"}, "The speech model waits for an unmetered network"],
    [{status: "nospace", free: 20000000}, "Too little disk space for the speech model (20 MB free)"],
    [{status: "nospace", free: -1}, "Too little disk space for the speech model"],
    [{status: "unfetchable", size: 673000000},
     "This build cannot download the speech model, so dictation cannot run here"],
    [{status: "ready"}, ""], [{status: "absent"}, ""], [null, ""], ["ready", ""],
  ];
  for (const [m, line] of cases) assert.equal(modelLine(m), line, JSON.stringify(m));
});

test("the download question names the size and warns on a metered network", () => {
  assert.equal(downloadQuestion({status: "absent", need: 673000000, metered: false}),
               "Dictation needs its speech model (673 MB), downloaded once. Download it now?");
  assert.match(downloadQuestion({status: "large", need: -1, size: 5e8, metered: true}),
               /\(500 MB\).*metered/);
  for (const status of ["ready", "downloading", "nospace", "none", "unfetchable"]) {
    assert.equal(downloadQuestion({status, need: 5}), "", status);
  }
});

test("samples become little-endian 16-bit PCM, clipped, in Base64", () => {
  const bytes = Buffer.from(pcmBase64([0, 1, -1, 2, NaN, 0.5]), "base64");
  assert.deepEqual([...new Int16Array(bytes.buffer, bytes.byteOffset, 6)], [0, 32767, -32768, 32767, 0, 16384]);
  assert.equal(pcmBase64([]), "");
  // Longer than one chunk of the conversion.
  assert.equal(Buffer.from(pcmBase64(new Float32Array(70000)), "base64").length, 140000);
});

// The test audio source sends a WAV file's samples through the microphone's conversion: every
// 16-bit value must come out as it went in.
test("PCM read as samples is sent again bit for bit", () => {
  const all = new Int16Array(65536);
  for (let i = 0; i < all.length; i++) all[i] = i - 32768;
  const pcm = Buffer.from(all.buffer).toString("base64");
  const samples = pcmSamples(pcm);
  assert.equal(samples.length, 65536);
  assert.equal(samples[0], -1);
  assert.equal(samples[65535], 1);
  assert.equal(pcmBase64(samples), pcm);
  assert.equal(pcmSamples(Buffer.from([1, 2, 3]).toString("base64")).length, 1);
  assert.equal(pcmSamples("").length, 0);
});

test("final text is spaced from the text before the caret", () => {
  const cases = [
    [{text: "hello there"}, "", "hello there"],
    [{text: " hello "}, "Notes:", " hello"],
    [{text: "hello"}, "Notes: ", "hello"],
    [{text: "hello"}, "line\n", "hello"],
    [{text: "  "}, "x", ""], [{}, "x", ""], [null, "", ""], [{text: 5}, "", ""],
  ];
  for (const [payload, before, want] of cases) assert.equal(finalInsert(payload, before), want, JSON.stringify(payload));
});
