// While the vault's first settle takes the folder's note files in, the tree, the status line and
// search say how far it got: a tree of a few folders and "No notes found" would read as a vault
// that lost its notes. The program sends "vault:reading" ({read, total}) now and then during the
// walk and once at its end with the two equal.
import {on} from "./bridge.js";
import {afterPaint, report} from "./metrics.js";

let shown = "";

// The words for one payload, or "" once the walk is done or for anything that is no progress.
export function readingText(p) {
  if (!p || typeof p !== "object") return "";
  const total = Number(p.total), read = Number(p.read);
  if (!Number.isSafeInteger(total) || !Number.isSafeInteger(read) || total <= 0 || read >= total) return "";
  const n = (v) => Math.max(v, 0).toLocaleString("en-US");
  return `Reading ${n(read)} of ${n(total)} notes…`;
}

// What search says in place of "No notes found" while the walk goes on, or "".
export function searchingWhileReading() {
  return shown ? `${shown.replace(/…$/, "")}: more notes may match once they are read` : "";
}

// Follows the walk in the tree's line `treeLine` and through `state(text)` (the status line);
// `done()` runs once the walk ends, for the tree and search to be asked again.
export function followReading(treeLine, state, done) {
  on("vault:reading", (p) => {
    const text = readingText(p);
    const was = shown;
    shown = text;
    treeLine.textContent = text;
    treeLine.hidden = text === "";
    if (text) {
      state(text);
      // A line of the log once painted, for the window tours to wait on.
      if (text !== was) afterPaint().then(() => report(`tree ${text}`));
    } else if (was) {
      state("");
      done();
    }
  });
}
