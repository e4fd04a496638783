// Where the others on a note are drawn: each person's colour and label, and the marks of their
// carets, selections and pointers in the text this page shows.
import {stringOffset} from "./caret_map.js";
import {shownName} from "./shown_name.js";

// A person's colour, the same on every device of theirs: a hue from their user id.
export function personHue(user) {
  let h = 0;
  for (const c of String(user)) h = (h * 31 + c.charCodeAt(0)) % 360;
  return h;
}

// The label drawn beside a person's caret; a name they gave themselves is shown as theirs alone.
export function personLabel(peer) {
  const name = shownName(peer.name || "");
  return peer.claimed ? `“${name}” (their own name)` : name;
}

// The marks to draw on a text of `text`: one per peer with a caret that resolves (a selection
// when anchor and head differ), and one per pointer of a peer known on the note. Positions are
// string offsets within the text.
export function marksFor(text, peers, pointers) {
  const at = (points) => stringOffset(text, Math.max(0, Math.floor(points)));
  const marks = [];
  const byDevice = new Map();
  for (const p of peers) {
    const mark = {device: p.device, hue: personHue(p.user), label: personLabel(p)};
    byDevice.set(p.device, mark);
    if (!(p.head >= 0)) continue;
    const head = at(p.head);
    const anchor = p.anchor >= 0 ? at(p.anchor) : head;
    marks.push({...mark, kind: "caret", from: Math.min(anchor, head), to: Math.max(anchor, head), head});
  }
  for (const c of pointers) {
    const peer = byDevice.get(c.device);
    if (!peer || !Number.isFinite(c.x)) continue;
    marks.push({...peer, kind: "pointer", head: at(c.x)});
  }
  return marks;
}
