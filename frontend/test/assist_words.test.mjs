import assert from "node:assert/strict";
import {test} from "node:test";

import {belongs, citation, doneText, endpointFlags, seqCounter, sentence, testedText, tidiedNote,
  tidyRange}
  from "../dist/js/assist_words.js";

test("a window keeps only the events of its own request", () => {
  const next = seqCounter(() => 0.5);
  const seq = next();
  assert.equal(next(), seq + 1);
  const cases = [
    [{id: 7, seq}, 0, true],          // before the call answered, the id is not known yet
    [{id: 7, seq}, 7, true],
    [{id: 6, seq}, 7, false],         // an older task of the same request number
    [{id: 7, seq: seq + 1}, 0, false],
    [{id: 7, seq: String(seq)}, 0, false],
    [null, 0, false],
  ];
  for (const [record, id, want] of cases) assert.equal(belongs(record, seq, id), want, JSON.stringify(record));
  // Two windows start far apart, so their requests do not meet.
  assert.notEqual(seqCounter(() => 0.1)(), seqCounter(() => 0.2)());
});

test("a sentence keeps only the citations that can be opened", () => {
  const s = sentence({
    index: 2, text: "The ferry leaves at seven.",
    cites: [
      {rel: "Harbour.md", title: "Harbour", start: 10, end: 40},
      {rel: "Untitled.md", title: "  ", start: 5, end: 1},  // no title; an end before the start
      {rel: "", title: "no path"},
      "<img src=x onerror=alert(1)>",
    ],
  });
  assert.deepEqual(s, {
    index: 2, text: "The ferry leaves at seven.",
    cites: [
      {rel: "Harbour.md", title: "Harbour", start: 10, end: 40},
      {rel: "Untitled.md", title: "Untitled", start: 5, end: 5},
    ],
  });
  // A catch-up line has no citations; a record of the wrong shape draws as an empty sentence.
  assert.deepEqual(sentence({index: 0, text: "x", cites: null}).cites, []);
  assert.deepEqual(sentence({index: -1, text: 3}), {index: 0, text: "", cites: []});
  assert.equal(citation({rel: "a.md", start: -4, end: 2.5}).start, 0);
});

test("the line under an ended answer says how it ended", () => {
  const cases = [
    [{status: "answered", sentences: 2, dropped: 0, endpoint: "Ollama", passages: 3, ms: 1240},
     "2 sentences from 3 passages, by Ollama in 1.2 s."],
    [{status: "answered", sentences: 1, dropped: 1, endpoint: "", passages: 1, ms: 80},
     "1 sentence from 1 passage, by the assistant in 0.1 s. 1 sentence was left out: the notes did not back it."],
    [{status: "answered", sentences: 1, dropped: 3, endpoint: "E", passages: 2, ms: 0},
     "1 sentence from 2 passages, by E in 0.0 s. 3 sentences were left out: the notes did not back it."],
    // No passage matched: the service ends the task at once, naming no endpoint.
    [{status: "refused", sentences: 0, endpoint: "", passages: 0}, "No note matches the question."],
    [{status: "refused", sentences: 0, endpoint: "Ollama", passages: 4}, "Your notes do not answer this."],
    [null, "No note matches the question."],
  ];
  for (const [done, want] of cases) assert.equal(doneText(done), want);
});

test("tidying takes the selection, else the text after the front matter", () => {
  const note = "---\ntags: [a]\n---\n# Title\n\nrun on text\n";
  const cases = [
    [note, 20, 25, {from: 20, to: 25}],
    [note, 7, 7, {from: 18, to: note.length}],
    ["no front matter", 3, 3, {from: 0, to: 15}],
    ["---\nnot closed\n", 0, 0, {from: 0, to: 15}],
    ["---\r\nk: v\r\n---\r\nbody", 0, 0, {from: 16, to: 20}],
  ];
  for (const [body, from, to, want] of cases) assert.deepEqual(tidyRange(body, from, to), want, body);
});

test("an endpoint's row says where it runs and what keeps it from answering", () => {
  const cases = [
    [{own: true, local: true, mine: true, model: "llama3"}, "llama3 · on this computer"],
    [{own: true, local: false, mine: false, model: "gpt", hasKey: false, shared: true,
      blocked: "This vault does not allow its notes to be sent to remote models", down: true},
     "gpt · hosted · shared with this vault · no key · This vault does not allow its notes to be " +
     "sent to remote models · not answering; tried again in a while"],
    [{own: true, local: false, mine: true}, "your server"],
    [{own: false, sharedBy: "Ana", relay: true, servedBy: "Ana's laptop"},
     "shared by Ana · through Ana's laptop, not online now"],
    [{own: false, relay: true, servedBy: "desk", reachable: true}, "shared by another owner · through desk"],
  ];
  for (const [row, want] of cases) assert.equal(endpointFlags(row), want);
});

test("an accepted tidy replaces only what was tidied, and never a note that changed since", () => {
  const body = "---\nk: v\n---\n\nrun on text\n\n";
  const request = {path: "a.md", body, from: 12, to: body.length, text: "Run on text."};
  assert.equal(tidiedNote(request, "a.md", body), "---\nk: v\n---\n\nRun on text.\n\n");
  // A selection inside a line keeps the text on both sides.
  const line = "keep this and tidy that please";
  assert.equal(tidiedNote({path: "b.md", body: line, from: 13, to: 23, text: " Tidy that. "}, "b.md", line),
               "keep this and Tidy that. please");
  assert.equal(tidiedNote(request, "a.md", body + "typed meanwhile"), null);
  assert.equal(tidiedNote(request, "other.md", body), null);
});

test("an endpoint's test is told in one line", () => {
  const cases = [
    [{reachable: true, answered: true, refused: true, ms: 812.4},
     "The endpoint works: it answered from the passages and declined what they do not cover (812 ms)."],
    [{reachable: true, answered: true, refused: false, error: "reachable, but answered a question the passages did not cover"},
     "reachable, but answered a question the passages did not cover"],
    [{reachable: false, error: "connection refused"}, "Not reachable: connection refused"],
    [{reachable: true, ms: 3}, "Reachable (3 ms)."],
    [null, "Not reachable."],
  ];
  for (const [report, want] of cases) assert.equal(testedText(report), want);
});
