// Replacing the editor's text with the text the service answered, without moving the caret away
// from what the user was looking at, and without dropping keystrokes made while a push was away.
//
// Texts are compared as JavaScript strings (UTF-16 units); a region never splits a surrogate pair,
// so positions it hands back always fall between whole characters.

// The one region in which `before` and `after` differ: before.slice(from, toBefore) became
// after.slice(from, toAfter). Equal texts give an empty region at the end.
export function diffRegion(before, after) {
  const max = Math.min(before.length, after.length);
  let from = 0;
  while (from < max && before.charCodeAt(from) === after.charCodeAt(from)) from++;
  let tail = 0;
  while (tail < max - from &&
         before.charCodeAt(before.length - 1 - tail) === after.charCodeAt(after.length - 1 - tail)) {
    tail++;
  }
  // Keep surrogate pairs whole: a region edge must not sit between the two halves of one.
  if (from > 0 && isLowSurrogate(before.charCodeAt(from)) && isHighSurrogate(before.charCodeAt(from - 1))) {
    from--;
  }
  let toBefore = before.length - tail;
  let toAfter = after.length - tail;
  if (tail > 0 && toBefore < before.length && isLowSurrogate(before.charCodeAt(toBefore)) &&
      toBefore > from && isHighSurrogate(before.charCodeAt(toBefore - 1))) {
    toBefore++;
    toAfter++;
  }
  return {from, toBefore, toAfter, insert: after.slice(from, toAfter)};
}

// Where position `pos` of the old text lands once `region` is applied: before the region it stays,
// after it it shifts by the region's growth, inside it it keeps its distance from the region's
// start as far as the new content reaches.
export function mapPosition(pos, region) {
  if (pos <= region.from) return pos;
  if (pos >= region.toBefore) return pos + (region.toAfter - region.toBefore);
  return Math.min(pos, region.toAfter);
}

// The selection {anchor, head} of `before`, carried into `after`.
export function mapSelection(sel, before, after) {
  const region = diffRegion(before, after);
  return {anchor: mapPosition(sel.anchor, region), head: mapPosition(sel.head, region)};
}

// The text the editor should show when a push of `sent` was answered with `merged` while the user
// went on from `sent` to `current`: the user's later change applied on top of the merged body.
// Where both changed the same stretch of `sent`, the user's text wins over that whole stretch,
// since it is what they are looking at and still typing.
export function rebase(sent, merged, current) {
  if (current === sent) return merged;
  if (merged === sent) return current;
  const theirs = diffRegion(sent, merged);
  const mine = diffRegion(sent, current);
  const theirShift = theirs.toAfter - theirs.toBefore;
  if (mine.toBefore <= theirs.from) {
    return merged.slice(0, mine.from) + mine.insert + merged.slice(mine.toBefore);
  }
  if (mine.from >= theirs.toBefore) {
    return merged.slice(0, mine.from + theirShift) + mine.insert +
        merged.slice(mine.toBefore + theirShift);
  }
  const start = Math.min(mine.from, theirs.from);
  const end = Math.max(mine.toBefore, theirs.toBefore);
  const myShift = mine.toAfter - mine.toBefore;
  return sent.slice(0, start) + current.slice(start, end + myShift) + sent.slice(end);
}

// A JavaScript string offset as a count of code points, as the service counts caret positions.
export function codePointOffset(text, offset) {
  let points = 0;
  for (let i = 0; i < offset && i < text.length; i++) {
    points++;
    if (isHighSurrogate(text.charCodeAt(i)) && i + 1 < text.length &&
        isLowSurrogate(text.charCodeAt(i + 1))) {
      i++;
    }
  }
  return points;
}

// The reverse: a code-point offset from the service as a string offset; past the end gives the end.
export function stringOffset(text, points) {
  let i = 0;
  for (let n = 0; n < points && i < text.length; n++) {
    i += isHighSurrogate(text.charCodeAt(i)) && i + 1 < text.length &&
        isLowSurrogate(text.charCodeAt(i + 1)) ? 2 : 1;
  }
  return i;
}

// A UTF-8 byte offset from the service (a template's cursor) as a string offset; past the end
// gives the end, and an offset inside a character gives that character's start.
export function utf8Offset(text, bytes) {
  let seen = 0;
  let i = 0;
  while (i < text.length) {
    const c = text.codePointAt(i);
    const width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (seen + width > bytes) break;
    seen += width;
    i += c >= 0x10000 ? 2 : 1;
  }
  return i;
}

function isHighSurrogate(c) { return c >= 0xd800 && c <= 0xdbff; }
function isLowSurrogate(c) { return c >= 0xdc00 && c <= 0xdfff; }
