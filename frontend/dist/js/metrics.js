// Timings the page takes of itself, sent to the program's log through `Debug`. Nothing is kept
// beyond the last samples in memory.
import {call} from "./bridge.js";

const kWindow = 200;
const kReportEvery = 20;

export function report(line) {
  call("Debug", "perf " + line).catch(() => {});
}

// Resolves after the browser has painted what the page changed before the call.
export function afterPaint() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

// The last samples of one timing, reported as "NAME p95 X ms, p50 Y ms, over N WHAT" every
// kReportEvery samples.
class Timing {
  constructor(name, what) {
    this.name = name;
    this.what = what;
    this.samples = [];
    this.sinceReport = 0;
  }

  add(value) {
    this.samples.push(value);
    if (this.samples.length > kWindow) this.samples.shift();
    if (++this.sinceReport >= kReportEvery) this.flush();
  }

  flush() {
    if (this.samples.length === 0 || this.sinceReport === 0) return;
    this.sinceReport = 0;
    const sorted = [...this.samples].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
    report(`${this.name} p95 ${ms(at(0.95))} ms, p50 ${ms(at(0.5))} ms, over ${sorted.length} ${this.what}`);
  }
}

const pushes = new Timing("push", "pushes");
// From a key pressed in the editor to the change painted.
const keys = new Timing("key", "keys");

export function pushAnswered(value) {
  pushes.add(value);
}

export function keyAnswered(value) {
  keys.add(value);
}

export function reportPushes() {
  pushes.flush();
  keys.flush();
}

export function ms(value) {
  return value.toFixed(1);
}
