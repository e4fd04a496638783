// The differences between two texts, for showing a note's earlier version beside today's: rows
// of the two texts side by side, each row a line of the older, of the newer, or of both, and in a
// line that changed, the stretches that differ marked.
//
//   const rows = diffRows(older, newer);
//   // [{old: {text, marks: [[from, to]]} | null, new: {...} | null}, ...]
//
// A row with both sides and no marks is unchanged; with one side, a line taken out or put in.
// Marks are [from, to) in the line's UTF-16 units. The work is bounded: beyond `kMaxEdits` line
// edits the differing middle of the texts is shown as one block taken out and one put in.

export const kMaxEdits = 1000;
// Longer lines are compared whole: marking words within them would cost more than it shows.
const kMaxWordsPerLine = 2000;

// The shortest edit script from `a` to `b` (Myers), as runs [op, count] with op "=", "-" or "+";
// null when it takes more than `maxEdits` edits.
export function editScript(a, b, maxEdits = kMaxEdits) {
  const n = a.length;
  const m = b.length;
  const max = Math.min(n + m, maxEdits);
  // trace[d] holds the furthest x on each diagonal k in [-d, d] after d edits, so the trace grows
// with the square of the edits, not with the texts.
  const trace = [];
  let v = null;
  for (let d = 0; d <= max; d++) {
    const next = new Int32Array(2 * d + 1);
    for (let k = -d; k <= d; k += 2) {
      const down = k === -d || (k !== d && at(v, d - 1, k - 1) < at(v, d - 1, k + 1));
      let x = down ? at(v, d - 1, k + 1) : at(v, d - 1, k - 1) + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      next[k + d] = x;
      if (x >= n && y >= m) {
        trace.push(next);
        return backtrack(trace, n, m);
      }
    }
    trace.push(next);
    v = next;
  }
  return null;
}

// v is the row of d edits: diagonal k at index k + d. The row before the first is {k=1: 0}.
function at(v, d, k) {
  if (d < 0) return k === 1 ? 0 : -1;
  return v[k + d];
}

function backtrack(trace, n, m) {
  const ops = [];
  let x = n;
  let y = m;
  for (let d = trace.length - 1; d >= 0; d--) {
    const k = x - y;
    const prev = d > 0 ? trace[d - 1] : null;
    const xAt = (kk) => (d === 0 ? (kk === 1 ? 0 : -1) : prev[kk + d - 1]);
    const down = k === -d || (k !== d && xAt(k - 1) < xAt(k + 1));
    const prevK = down ? k + 1 : k - 1;
    const prevX = d === 0 ? 0 : xAt(prevK);
    const prevY = prevX - prevK;
    const startX = d === 0 ? 0 : down ? prevX : prevX + 1;
    push(ops, "=", x - startX);
    if (d > 0) push(ops, down ? "+" : "-", 1);
    x = prevX;
    y = d === 0 ? 0 : prevY;
  }
  return ops.reverse();
}

function push(ops, op, count) {
  if (count <= 0) return;
  const last = ops[ops.length - 1];
  if (last && last[0] === op) last[1] += count;
  else ops.push([op, count]);
}

function splitLines(text) {
  if (text === "") return [];
  const lines = text.split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

// The rows of the two texts side by side.
export function diffRows(older, newer, maxEdits = kMaxEdits) {
  const a = splitLines(older);
  const b = splitLines(newer);
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head &&
         a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  const midA = a.slice(head, a.length - tail);
  const midB = b.slice(head, b.length - tail);
  const script = editScript(midA, midB, maxEdits) || [["-", midA.length], ["+", midB.length]];
  const rows = [];
  for (let i = 0; i < head; i++) rows.push(same(a[i]));
  let i = 0;
  let j = 0;
  for (let s = 0; s < script.length; s++) {
    const [op, count] = script[s];
    if (op === "=") {
      for (let c = 0; c < count; c++) rows.push(same(midA[i++]));
      j += count;
      continue;
    }
    // A run taken out followed by a run put in: their lines are paired as changed lines.
    let out = op === "-" ? count : 0;
    let put = op === "+" ? count : 0;
    if (op === "-" && script[s + 1] && script[s + 1][0] === "+") put = script[++s][1];
    const outLines = midA.slice(i, i + out);
    const putLines = midB.slice(j, j + put);
    i += out;
    j += put;
    for (let p = 0; p < Math.max(out, put); p++) {
      rows.push(changed(outLines[p], putLines[p]));
    }
  }
  for (let t = a.length - tail; t < a.length; t++) rows.push(same(a[t]));
  return rows;
}

function same(text) {
  return {old: {text, marks: []}, new: {text, marks: []}};
}

function changed(older, newer) {
  if (older === undefined) return {old: null, new: {text: newer, marks: whole(newer)}};
  if (newer === undefined) return {old: {text: older, marks: whole(older)}, new: null};
  const [oldMarks, newMarks] = wordMarks(older, newer);
  return {old: {text: older, marks: oldMarks}, new: {text: newer, marks: newMarks}};
}

function whole(text) {
  return text.length ? [[0, text.length]] : [];
}

// Words, runs of blanks and single other characters.
function words(text) {
  return text.match(/[\p{L}\p{N}_]+|\s+|[^\p{L}\p{N}_\s]/gu) || [];
}

// The stretches of two changed lines that differ, word by word.
export function wordMarks(older, newer) {
  const a = words(older);
  const b = words(newer);
  const script = a.length + b.length <= kMaxWordsPerLine ? editScript(a, b) : null;
  if (!script) return [whole(older), whole(newer)];
  const oldMarks = [];
  const newMarks = [];
  let x = 0;
  let y = 0;
  let i = 0;
  let j = 0;
  for (const [op, count] of script) {
    if (op === "=") {
      for (let c = 0; c < count; c++) x += a[i++].length;
      for (let c = 0; c < count; c++) y += b[j++].length;
    } else if (op === "-") {
      const from = x;
      for (let c = 0; c < count; c++) x += a[i++].length;
      mark(oldMarks, from, x);
    } else {
      const from = y;
      for (let c = 0; c < count; c++) y += b[j++].length;
      mark(newMarks, from, y);
    }
  }
  return [oldMarks, newMarks];
}

function mark(marks, from, to) {
  const last = marks[marks.length - 1];
  if (last && last[1] === from) last[1] = to;
  else marks.push([from, to]);
}
