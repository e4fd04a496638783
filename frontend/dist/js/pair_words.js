// What the pairing panels say: the code a pairing link carries, how long it stays good, and which
// devices a pairing brought. A pairing code is a one-time secret: nothing here logs it.
import {timeText} from "./when.js";

// The code of a pairing link ("tavry://pair/CODE?…", in any case, one trailing "/" allowed), in
// capitals; a bare code as it is typed; "" for anything else.
export function pairCodeOf(text) {
  const trimmed = String(text ?? "").trim();
  const code = /^(?:tavry:\/\/pair\/)?([A-Za-z0-9]+(?:-[A-Za-z0-9]+)+)\/?(?:\?.*)?$/i.exec(trimmed);
  return code ? code[1].toUpperCase() : "";
}

// When a code shown at `shownAt` (ms since 1970) stops working, and what ends it sooner, for the
// person who shows it. life: {ms, tries} as the service tells it.
export function expiryText(shownAt, life) {
  const ms = Number.isFinite(life?.ms) && life.ms > 0 ? life.ms : 0;
  const tries = Number.isInteger(life?.tries) && life.tries > 0 ? life.tries : 0;
  const minutes = Math.round(ms / 60000);
  const until = ms ? `Good until ${timeText(shownAt + ms)} (${minutes === 1 ? "1 minute" : `${minutes} minutes`})` :
                     "Good for a while";
  const wrong = tries === 1 ? "; one wrong try ends it" : tries > 1 ? `; ${tries} wrong tries end it` : "";
  return `${until}, for one device${wrong}.`;
}

// The devices of `after` whose ids `before` did not list (both as SyncDevices answers them).
export function newDevices(before, after) {
  const known = new Set((Array.isArray(before) ? before : []).map((d) => d && d.id));
  return (Array.isArray(after) ? after : []).filter((d) => d && typeof d.id === "string" && !known.has(d.id));
}

// A device's name as the panels show it, plain text.
export function deviceName(d) {
  return d && typeof d.name === "string" && d.name.trim() ? d.name.trim() : "a device";
}
