// Files dropped on the window become attachments of the vault and are linked where the person
// is working: into the open note at the caret (pictures and PDFs embedded), or onto the open
// whiteboard as pictures where they were dropped. The window's own drop handling stores them
// and sends "vault:filesDropped"; files the page itself receives (a drop the window left to it,
// a pasted picture) are stored through SaveAsset.
import {call, on} from "./bridge.js";
import {dropLink, embedKind} from "./embed_syntax.js";
import {isDocumentDrop} from "./import_words.js";

// The largest file the page reads itself; the service refuses more at once.
const kMaxPageFileBytes = 256 << 20;

// hooks: editor, board, error(e), state(text), importDocument(target, name), which answers the
// document note a stored PDF became ("" when it did not).
export function setUpDrops(hooks) {
  on("vault:filesDropped", (d) => {
    if (!d || !Array.isArray(d.assets)) return;
    placeAll(hooks, d.assets.map((a) => ({target: String(a.target), name: String(a.name)})),
      Number(d.x) || 0, Number(d.y) || 0);
  });
  window.addEventListener("dragover", (e) => {
    if (e.dataTransfer && [...e.dataTransfer.types].includes("Files")) e.preventDefault();
  });
  window.addEventListener("drop", (e) => {
    const files = [...(e.dataTransfer?.files || [])];
    if (!files.length) return;
    e.preventDefault();
    storeAll(hooks, files, e.clientX, e.clientY);
  });
  window.addEventListener("paste", (e) => {
    const files = [...(e.clipboardData?.files || [])].filter((f) => f.type.startsWith("image/"));
    if (!files.length || (!hooks.editor.path && !hooks.board.path)) return;
    e.preventDefault();
    storeAll(hooks, files, 0, 0);
  });
}

async function storeAll(hooks, files, x, y) {
  const stored = [];
  for (const f of files) {
    if (f.size > kMaxPageFileBytes) {
      hooks.error(new Error(`“${f.name}” is too large to add here`));
      continue;
    }
    try {
      const name = f.name || `pasted.${(f.type.split("/")[1] || "png").replace(/[^a-z0-9]/g, "")}`;
      const target = await call("SaveAsset", name, await base64Of(f));
      stored.push({target, name});
    } catch (e) {
      hooks.error(e);
    }
  }
  if (stored.length) placeAll(hooks, stored, x, y);
}

function base64Of(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ""));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// Places stored files where the person is working: a stored PDF becomes a document note, whose
// pages are read and searched, linked in place of the file.
export async function placeAll(hooks, assets, x, y) {
  const {editor, board} = hooks;
  if (!board.path) assets = await Promise.all(assets.map((a) => asDocument(hooks, a)));
  if (board.path) {
    let i = 0;
    for (const a of assets) {
      if (embedKind(a.name, false) === "picture") await board.placePicture(a.target, x + 24 * i, y + 24 * i++);
    }
    hooks.state(`${assets.length === 1 ? "The file was" : `${assets.length} files were`} added to the vault`);
    return;
  }
  if (!editor.path) {
    hooks.state(`${assets.length === 1 ? "The file was" : `${assets.length} files were`} added to the vault's attachments`);
    return;
  }
  const links = assets.map((a) => a.note ? documentLink(a.note) : dropLink(editor.path, a.target, a.name));
  editor.insertAtCaret(links.join("\n") + "\n", -1, true);
}

async function asDocument(hooks, asset) {
  if (!isDocumentDrop(asset)) return asset;
  try {
    const note = await hooks.importDocument(asset.target, asset.name);
    return note ? {...asset, note: String(note)} : asset;
  } catch (e) {
    hooks.error(e);
    return asset;
  }
}

// A document note is a whiteboard of its pages, embedded so that they show in the note.
function documentLink(note) {
  const name = note.replace(/[[\]|\n]/g, " ");
  return embedKind(name, true) === "board" ? `![[${name}]]` : `[[${name.replace(/\.md$/, "")}]]`;
}
