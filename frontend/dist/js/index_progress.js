// The line that tells, while the vault's notes are being indexed by meaning, how far that is.
// The program sends "index:progress" after every indexing pass; a finished pass hides the line
// and tells the page that what the index answers (related notes) may have changed.
import {on} from "./bridge.js";
import {report} from "./metrics.js";

// The line's text for one "index:progress" payload ({indexed, total, done}), or "" when there
// is nothing to tell: the index is built, the vault lists no notes yet, or the payload is no
// progress at all.
export function progressText(p) {
  if (!p || typeof p !== "object" || p.done === true) return "";
  const total = Number(p.total);
  if (!Number.isSafeInteger(total) || total <= 0) return "";
  const indexed = Math.min(Math.max(Number.isSafeInteger(Number(p.indexed)) ? Number(p.indexed) : 0, 0), total);
  return `Indexing notes by meaning: ${indexed} of ${total}`;
}

// Follows the vault's indexing in `line`; `built()` runs after every pass that finished the
// index. Drawing the line is one text change, so a pass never costs the editor a frame.
export function followIndex(line, built) {
  on("index:progress", (p) => {
    const text = progressText(p);
    if (line.textContent !== text) {
      line.textContent = text;
      report(`index line ${text || "hidden"}`);
    }
    line.hidden = text === "";
    if (p && p.done === true) built();
  });
}
