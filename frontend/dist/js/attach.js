// Files coming in through pickers: the attachment button beside the editor stores a chosen file
// as a drop does and links it at the caret; "Import…" in the vault menu makes a chosen PDF a
// document note, whose pages (read by OCR where they hold no text) are searched with the rest.
// A document's pages follow in the background; the status line tells how far they got.
import {call, on} from "./bridge.js";
import {placeAll} from "./drops.js";
import {attachedLine, importProgressText} from "./import_words.js";

const $ = (id) => document.getElementById(id);

// hooks: editor, board, error(e), state(text), folder() (where new notes go), open(path),
// done() (the focus back to the editor).
export class Attachments {
  constructor(hooks) {
    this.hooks = hooks;
    this.importing = new Map();  // note path → the file's name, while its pages come in
    $("note-attach").addEventListener("click", () => this.pick());
    $("import-document").addEventListener("click", () => {
      $("vault-menu").close();
      this.importPicked();
    });
    on("document:progress", (p) => this.progress(p));
  }

  // The hook of drops.js: a stored PDF imported beside the open note.
  importDocument(target, name) {
    this.hooks.state(importProgressText(null, name));
    return call("ImportDroppedDocument", this.hooks.folder(), target, name).then((note) => {
      if (note) this.importing.set(String(note), name);
      return note;
    });
  }

  async pick() {
    const {hooks} = this;
    try {
      const got = await call("PickAttachment");
      const assets = Array.isArray(got && got.assets) ? got.assets : [];
      // Cancelled: the picker answers no file at all, and nothing is said.
      if (got && got.cancelled) return;
      if (!assets.length) {
        hooks.state(attachedLine(assets));
        return;
      }
      await placeAll({...hooks, importDocument: (t, n) => this.importDocument(t, n)},
                     assets.map((a) => ({target: String(a.target), name: String(a.name)})), 0, 0);
      hooks.state(attachedLine(assets));
    } catch (e) {
      hooks.error(e);
    } finally {
      hooks.done();
    }
  }

  async importPicked() {
    const {hooks} = this;
    try {
      const note = await call("ImportDocumentDialog", hooks.folder());
      if (!note) return hooks.done();
      this.importing.set(String(note), String(note).split("/").pop());
      hooks.state(importProgressText(null, String(note).split("/").pop()));
      await hooks.open(String(note));
    } catch (e) {
      hooks.error(e);
      hooks.done();
    }
  }

  progress(p) {
    if (!p || typeof p.path !== "string" || !this.importing.has(p.path)) return;
    const name = this.importing.get(p.path);
    const text = importProgressText(p, name);
    if (p.finished) {
      this.importing.delete(p.path);
      if (p.error) this.hooks.error(new Error(text));
      else this.hooks.state(text);
      return;
    }
    this.hooks.state(text);
  }
}
