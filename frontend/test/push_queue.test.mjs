import assert from "node:assert/strict";
import {test} from "node:test";

import {kDebounceMs, kWaitRetryMs, PushQueue} from "../dist/js/push_queue.js";

// A hand-driven clock: timers fire only when the test advances time.
class Clock {
  constructor() { this.t = 0; this.timers = new Map(); this.next = 1; }
  set(fn, ms) { const id = this.next++; this.timers.set(id, {at: this.t + ms, fn}); return id; }
  clear(id) { this.timers.delete(id); }
  now() { return this.t; }
  async advance(ms) {
    const end = this.t + ms;
    for (;;) {
      const due = [...this.timers].filter(([, x]) => x.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.t = due[1].at;
      due[1].fn();
      await settle();
    }
    this.t = end;
    await settle();
  }
}
const settle = () => new Promise((resolve) => setImmediate(resolve));

// An editor and a service: pushes are held until the test answers them.
function harness(answer) {
  const h = {text: "", pushes: [], reopens: [], replaced: []};
  h.io = {
    read: () => ({text: h.text, anchor: h.text.length, head: h.text.length}),
    replace: (t, caret) => { h.replaced.push(t); h.caret = caret; h.text = t; },
    push: (handle, version, text) => new Promise((resolve) => {
      h.pushes.push({handle, version, text, resolve});
      if (answer) resolve(answer(h.pushes.at(-1)));
    }),
    reopen: (path, shown) => { h.reopens.push({path, shown}); return Promise.resolve({handle: "h2", body: shown, version: "v9"}); },
    failed: (e) => { h.error = e; },
  };
  h.clock = new Clock();
  h.queue = new PushQueue({handle: "h1", version: "v0", path: "a.md"}, h.io, h.clock);
  h.type = (t) => { h.text += t; h.queue.edited(); };
  return h;
}

test("keystrokes are pushed once, 150 ms after the last one", async () => {
  const h = harness((p) => ({body: p.text, version: "v1", changed: false}));
  h.type("a");
  await h.clock.advance(100);
  h.type("b");
  await h.clock.advance(kDebounceMs - 1);
  assert.equal(h.pushes.length, 0);
  await h.clock.advance(1);
  assert.deepEqual(h.pushes.map((p) => [p.version, p.text]), [["v0", "ab"]]);
  h.type("c");
  await h.clock.advance(kDebounceMs);
  assert.deepEqual(h.pushes.map((p) => [p.version, p.text]), [["v0", "ab"], ["v1", "abc"]]);
});

test("one push in flight: edits made meanwhile go in the next push, with the answered version", async () => {
  const h = harness();
  h.type("a");
  await h.clock.advance(kDebounceMs);
  h.type("b");
  await h.clock.advance(kDebounceMs * 3);
  assert.equal(h.pushes.length, 1);
  h.pushes[0].resolve({body: "a", version: "v1", changed: false});
  await settle();
  assert.equal(h.pushes.length, 2);
  assert.deepEqual([h.pushes[1].version, h.pushes[1].text], ["v1", "ab"]);
});

test("a changed body replaces the text, keeping what was typed while the push was away", async () => {
  const h = harness();
  h.text = "note";
  h.type("!");
  await h.clock.advance(kDebounceMs);
  h.type("?");  // typed while the push of "note!" is away
  h.pushes[0].resolve({body: "peer: note!", version: "v2", changed: true});
  await settle();
  assert.equal(h.text, "peer: note!?");
  await h.clock.advance(kDebounceMs);
  assert.deepEqual([h.pushes[1].version, h.pushes[1].text], ["v2", "peer: note!?"]);
});

test("the caret the service carried through a merge is the editor's, unless the user typed since", async () => {
  const h = harness();
  h.text = "first\n";
  h.type("\n");
  await h.clock.advance(kDebounceMs);
  // Another device's Return came in before this one's: the caret goes after this device's own.
  h.pushes[0].resolve({body: "first\n\n\n", version: "v2", changed: true, anchor: 8, head: 8});
  await settle();
  assert.deepEqual(h.caret, {anchor: 8, head: 8});
  h.type("a");
  await h.clock.advance(kDebounceMs);
  h.type("b");
  h.pushes[1].resolve({body: "x\n" + h.pushes[1].text, version: "v3", changed: true, anchor: 11, head: 11});
  await settle();
  assert.equal(h.caret, null);
  assert.equal(h.text, "x\nfirst\n\n\nab");
});

test("lost reopens with the shown text; wait pushes the same again later", async () => {
  const h = harness();
  h.type("x");
  await h.clock.advance(kDebounceMs);
  h.pushes[0].resolve({body: "", version: "", changed: false, wait: true});
  await settle();
  assert.equal(h.pushes.length, 1);
  await h.clock.advance(kWaitRetryMs);
  assert.deepEqual([h.pushes[1].version, h.pushes[1].text], ["v0", "x"]);
  h.pushes[1].resolve({body: "", version: "", changed: false, lost: true});
  await settle();
  assert.deepEqual(h.reopens, [{path: "a.md", shown: "x"}]);
  assert.deepEqual(h.replaced, []);
  h.type("y");
  await h.clock.advance(kDebounceMs);
  assert.deepEqual([h.pushes[2].handle, h.pushes[2].version, h.pushes[2].text], ["h2", "v9", "xy"]);
});

test("pushNow sends the unchanged text at once, and a failure keeps the edit pending", async () => {
  const h = harness();
  h.text = "same";
  h.queue.pushNow();
  await settle();
  assert.deepEqual(h.pushes.map((p) => p.text), ["same"]);
  h.pushes[0].resolve(Promise.reject(new Error("this folder was shared with you to read")));
  await settle();
  assert.equal(h.error.message, "this folder was shared with you to read");
  h.type("!");
  await h.clock.advance(kDebounceMs);
  assert.deepEqual(h.pushes.map((p) => p.text), ["same", "same!"]);
});

test("closing pushes what waits, and a failing push does not hold the close", async () => {
  const h = harness();
  h.type("draft");
  const closed = h.queue.close();
  await settle();
  assert.deepEqual(h.pushes.map((p) => p.text), ["draft"]);
  h.pushes[0].resolve(Promise.reject(new Error("app: not permitted")));
  await closed;  // resolves without the retry a live queue would schedule
  assert.equal(h.clock.timers.size, 0);
});
