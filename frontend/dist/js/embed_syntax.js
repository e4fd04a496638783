// Where a note's text embeds a picture, a PDF or a whiteboard: Markdown images ("![alt](target)"),
// wiki embeds ("![[target|alt]]"), and links the page writes for dropped files. Pure functions.

const kPictureExt = /\.(png|jpe?g|gif|webp|svg|bmp|avif)$/i;
const kPdfExt = /\.pdf$/i;
const kRefExt = /^tavry-asset:[0-9a-f]{64}(\.[a-z0-9]{1,8})?$/;

// What a target shows: "picture", "pdf", "board" (a whiteboard of the vault) or "" (a note, an
// address, anything the page shows as text).
export function embedKind(target, wiki) {
  const t = String(target || "").split("#")[0];
  const ref = kRefExt.exec(t);
  const ext = ref ? ref[1] || "" : t;
  if (kPdfExt.test(ext)) return "pdf";
  if (wiki && /\.svg$/i.test(t)) return "board";
  if (kPictureExt.test(ext)) return "picture";
  // A stored attachment without an extension is shown as a picture when it reads as one.
  if (ref && !ref[1]) return "picture";
  return "";
}

// Every embed of the text that the page draws, in order: {from, to, kind, target, alt, wiki}
// with UTF-16 offsets of the whole embed. Embeds inside code spans and fenced blocks are text.
//
// No part of an embed holds "[" (nor a bracketed target "<"), so a try that fails stops at the
// next embed's start: a line of "![![![" costs its length, not its square.
export function findEmbeds(text) {
  const out = [];
  const code = codeStretches(text);
  let next = 0;  // the first code stretch that may still hold a match, as matches come in order
  const inCode = (i) => {
    while (next < code.length && code[next][1] <= i) next++;
    return next < code.length && code[next][0] <= i;
  };
  const pattern = /!\[\[([^[\]\n|]+)(?:\|([^[\]\n]*))?\]\]|!\[([^[\]\n]*)\]\(\s*(<[^<>\n]+>|[^[)\s]+)(?:\s+"[^"\n]*")?\s*\)/g;
  for (const m of text.matchAll(pattern)) {
    if (inCode(m.index)) continue;
    const wiki = m[1] !== undefined;
    let target = wiki ? m[1].replace(/\\$/, "").trim() : m[4];
    if (!wiki && target.startsWith("<")) target = target.slice(1, -1);
    const kind = embedKind(target, wiki);
    if (!kind) continue;
    out.push({from: m.index, to: m.index + m[0].length, kind, target, alt: (wiki ? m[2] : m[3]) || "", wiki});
  }
  return out;
}

// The stretches [from, to) of fenced code blocks and inline code spans, in order and merged where
// they overlap.
function codeStretches(text) {
  const all = [];
  const fence = /^(```|~~~)[^\n]*\n[\s\S]*?(?:^\1[^\n]*$|(?![\s\S]))/gm;
  for (const m of text.matchAll(fence)) all.push([m.index, m.index + m[0].length]);
  for (const m of text.matchAll(/`[^`\n]+`/g)) all.push([m.index, m.index + m[0].length]);
  all.sort((a, b) => a[0] - b[0]);
  const out = [];
  for (const s of all) {
    const last = out[out.length - 1];
    if (last && s[0] <= last[1]) last[1] = Math.max(last[1], s[1]);
    else out.push(s);
  }
  return out;
}

// The Markdown that links a dropped file into a note at `note`: a picture or PDF is embedded,
// anything else linked; the path is written from the note's folder, escaped for Markdown.
export function dropLink(note, asset, name) {
  const label = String(name || asset.split("/").pop()).replace(/[[\]\n]/g, " ");
  const target = asset.startsWith("tavry-asset:") ? asset : relativePath(note, asset);
  const shown = embedKind(name || asset, false) || embedKind(asset, false);
  return `${shown ? "!" : ""}[${label}](${escapeTarget(target)})`;
}

function relativePath(note, path) {
  const depth = note.split("/").length - 1;
  return "../".repeat(depth) + path;
}

// Blanks, brackets, percent signs, angle brackets and quotes percent-escaped, as the vault writes
// attachment targets.
export function escapeTarget(target) {
  return target.replace(/[\t\n\r ()%<>"]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"));
}
