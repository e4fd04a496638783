// The road from the board view to the whiteboard's live document: operations go out one push at
// a time, each against the version the page's copy was last known to match; what the page did
// meanwhile waits and goes with the next push. When the service answers the whole board (another
// editor or device changed it), that board replaces the page's copy, with the operations still
// waiting applied on top. Without a live document (a vault without one) the whole board is saved.
//
//   const sync = new BoardSync(doc, io);
//   sync.send(ops);             // after applying them to the page's copy
//   sync.refresh();             // another editor may have changed the board
//
// io: push(handle, version, ops) -> Promise of {version, changed, elements, title};
//     read(handle) -> Promise of the CanvasDoc; save(elements, title) -> Promise;
//     replaced(elements, title) after the board was replaced; answered(ms); failed(error).
import {applyOps} from "./ops.js";

export class BoardSync {
  constructor(doc, io, now = () => performance.now()) {
    this.handle = doc.handle || "";
    this.version = doc.version || "";
    this.io = io;
    this.now = now;
    this.waiting = [];
    this.inFlight = null;
    this.refreshDue = false;
    this.closed = false;
    this.idleWaiters = [];
  }

  get live() {
    return this.handle !== "";
  }

  // Operations the page has applied to its copy, to be sent.
  send(ops) {
    if (this.closed || !ops.length) return;
    this.waiting.push(...ops);
    this.pump();
  }

  // Reads the board again once nothing is on its way; the service answers it whole when it
  // changed.
  refresh() {
    if (this.closed || !this.live) return;
    this.refreshDue = true;
    this.pump();
  }

  idle() {
    if (!this.inFlight && !this.waiting.length && !this.refreshDue) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  // Sends what waits, then stops; later sends are dropped.
  async close() {
    await this.idle();
    this.closed = true;
  }

  pump() {
    if (this.inFlight) return;
    if (this.waiting.length) {
      const ops = this.waiting;
      this.waiting = [];
      this.inFlight = this.live ? this.push(ops) : this.save();
    } else if (this.refreshDue) {
      this.refreshDue = false;
      this.inFlight = this.read();
    } else {
      for (const resolve of this.idleWaiters.splice(0)) resolve();
      return;
    }
    this.inFlight.finally(() => {
      this.inFlight = null;
      this.pump();
    });
  }

  async push(ops) {
    const sent = this.now();
    let answer;
    try {
      answer = await this.io.push(this.handle, this.version, ops);
    } catch (e) {
      this.io.failed(e);
      // What the service refused is not on the board: the page shows the board as it stands, and
      // the next push answers it whole.
      this.version = "";
      this.refreshDue = true;
      return;
    }
    this.io.answered?.(this.now() - sent);
    this.version = answer.version || this.version;
    if (answer.changed) this.replace(answer.elements || [], answer.title);
  }

  async read() {
    let doc;
    try {
      doc = await this.io.read(this.handle);
    } catch (e) {
      this.io.failed(e);
      return;
    }
    // A push that went out while this read was away answered its own board.
    if (this.waiting.length || doc.version === this.version) return;
    this.version = doc.version;
    this.replace(doc.elements || [], doc.title);
  }

  async save() {
    try {
      await this.io.save();
    } catch (e) {
      this.io.failed(e);
    }
  }

  // The service's board, with the operations not yet sent applied over it.
  replace(elements, title) {
    const board = new Map(elements.map((e) => [e.id, e]));
    applyOps(board, this.waiting);
    this.io.replaced(board, title);
  }
}
