// The road from the editor to the note's live document: edits are pushed as the editor's whole
// text, 150 ms after the last keystroke, one push at a time per handle, each with the version the
// editor's text was last known to match.
//
//   const q = new PushQueue({handle, version, path}, io);
//   editor.onChange(() => q.edited());
//   tavry.on("note:changed", (rel) => rel === path && q.pushNow());
//
// `io` connects the queue to the service and the editor:
//   push(handle, version, text, anchor, head) -> Promise of the service's EditResult
//   reopen(path, shownText)                   -> Promise of a LiveDoc (a new handle)
//   read()                                    -> {text, anchor, head} of the editor now
//   replace(text, caret)                      -> the editor shows `text`, its caret at `caret`
//                                                ({anchor, head} in code points) or, without one,
//                                                kept in place
//   answered(ms)                              -> a push came back after `ms` milliseconds
//   failed(error)                             -> a push or reopen failed; the edits stay pending
//   settled(state)                            -> "saved", "pending" or "failed", for the status line
// `timers` defaults to the page's setTimeout, clearTimeout and performance.now; tests pass their
// own clock.
import {rebase} from "./caret_map.js";

export const kDebounceMs = 150;
export const kWaitRetryMs = 300;
// After a failed push the queue tries again only on the next edit or after this long, so a
// refusal (a vault shared to read) does not turn into a tight loop.
export const kFailRetryMs = 5000;
// A queue being closed gives a still-opening vault this many more tries, then lets go, so that
// opening another note never waits on it for long.
export const kWaitTriesWhenClosing = 10;

const pageTimers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (id) => clearTimeout(id),
  now: () => performance.now(),
};

// The caret an answer carries, or null.
function caretOf(result) {
  const ok = (n) => Number.isSafeInteger(n) && n >= 0;
  return ok(result.anchor) && ok(result.head) ? {anchor: result.anchor, head: result.head} : null;
}

export class PushQueue {
  constructor(doc, io, timers = pageTimers) {
    this.handle = doc.handle;
    this.version = doc.version;
    this.path = doc.path;
    this.io = io;
    this.timers = timers;
    this.timer = null;
    this.inFlight = false;
    this.again = false;     // another push is due once the one in flight is answered
    this.closed = false;
    this.closing = false;
    this.waitTries = 0;
    this.lastSent = null;   // the text of the last push the service absorbed
    this.idleWaiters = [];
  }

  // The editor's text changed: push once it has been quiet for the debounce interval.
  edited() {
    if (this.closed) return;
    this.io.settled?.("pending");
    this.schedule(kDebounceMs);
  }

  // Push now, without waiting for the debounce; used when the note changed on disk or elsewhere,
  // so the service answers the merged body for the text the editor shows.
  pushNow() {
    if (this.closed) return;
    this.cancelTimer();
    this.run();
  }

  // Resolves once nothing is waiting to be pushed and no push is away.
  idle() {
    if (!this.inFlight && this.timer === null) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  // Pending edits are pushed first; the promise resolves when that push was answered, or failed
  // (a failure is not retried then). The handle itself is closed by the caller, which owns it.
  async close() {
    this.closing = true;
    if (this.timer !== null) this.pushNow();
    await this.idle();
    this.closed = true;
  }

  schedule(ms) {
    this.cancelTimer();
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.run();
    }, ms);
  }

  cancelTimer() {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
  }

  run() {
    if (this.closed) return;
    if (this.inFlight) {
      this.again = true;
      return;
    }
    this.inFlight = true;
    this.again = false;
    const {text, anchor, head} = this.io.read();
    const started = this.timers.now();
    Promise.resolve()
        .then(() => this.io.push(this.handle, this.version, text, anchor, head))
        .then((result) => this.answered(text, result, started),
              (error) => this.failed(error))
        .finally(() => this.finish());
  }

  async answered(sent, result, started) {
    this.io.answered?.(this.timers.now() - started);
    if (result.wait) {
      // The vault is still opening: nothing was written; the same push is due again.
      if (!this.closing || ++this.waitTries <= kWaitTriesWhenClosing) this.schedule(kWaitRetryMs);
      return;
    }
    if (result.lost) {
      await this.reopen();
      return;
    }
    this.version = result.version;
    this.lastSent = sent;
    const current = this.io.read().text;
    if (result.changed) {
      const shown = rebase(sent, result.body, current);
      // The service carried the caret through the merge by the characters beside it, which the
      // text alone cannot tell apart from the same ones another device typed at the same place;
      // a caret the user moved since stays theirs.
      this.io.replace(shown, current === sent ? caretOf(result) : null);
      // The user typed while the push was away: their text, moved onto the merged body, is due.
      if (shown !== result.body) this.again = true;
    } else if (current !== sent) {
      this.again = true;
    }
  }

  // The service forgot the handle: a new one takes the editor's text as what it shows, and the
  // text is pushed again when the reopened body differs from it.
  async reopen() {
    const shown = this.io.read().text;
    let doc;
    try {
      doc = await this.io.reopen(this.path, shown);
    } catch (error) {
      this.failed(error);
      return;
    }
    this.handle = doc.handle;
    this.version = doc.version;
    if (!doc.handle) {
      this.failed(new Error("no live document for this editor"));
      return;
    }
    if (doc.body !== this.io.read().text) this.again = true;
  }

  failed(error) {
    this.failure = error;
    this.io.failed?.(error);
    this.io.settled?.("failed");
    if (this.timer === null && !this.closing) this.schedule(kFailRetryMs);
  }

  finish() {
    this.inFlight = false;
    if (this.closed) return;
    if (this.again && this.timer === null) {
      this.run();
      return;
    }
    if (this.timer === null) {
      this.failure = null;
      this.io.settled?.("saved");
      const waiters = this.idleWaiters.splice(0);
      for (const resolve of waiters) resolve();
    }
  }
}
