// Timings the page takes of itself, sent to the program's log through `Debug`. Nothing is kept
// beyond the last samples in memory.
import {call} from "./bridge.js";

const kPushWindow = 200;
const kPushReportEvery = 20;
const pushes = [];
let pushesSinceReport = 0;

export function report(line) {
  call("Debug", "perf " + line).catch(() => {});
}

// Resolves after the browser has painted what the page changed before the call.
export function afterPaint() {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

export function pushAnswered(ms) {
  pushes.push(ms);
  if (pushes.length > kPushWindow) pushes.shift();
  if (++pushesSinceReport >= kPushReportEvery) reportPushes();
}

export function reportPushes() {
  if (pushes.length === 0 || pushesSinceReport === 0) return;
  pushesSinceReport = 0;
  const sorted = [...pushes].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  report(`push p95 ${ms(at(0.95))} ms, p50 ${ms(at(0.5))} ms, over ${sorted.length} pushes`);
}

export function ms(value) {
  return value.toFixed(1);
}
