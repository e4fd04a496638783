// The templates dialog, in two uses: "Insert template" (Ctrl+T) puts a template's filled text at
// the editor's caret; "New note from template…" makes a note from one in the chosen folder. The
// chosen template's text is previewed as it would be filled. From the dialog a new template can be
// made, and the open note saved as one.
//
// Keys: Up and Down choose, Enter inserts or creates, Tab reaches the name and the buttons,
// Escape closes.
import {call} from "./bridge.js";
import {ChoiceList} from "./choice_list.js";
import {fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {shownName} from "./shown_name.js";
import {displayName} from "./tree.js";

const $ = (id) => document.getElementById(id);

export class TemplatesDialog {
  // hooks: editor (the NoteEditor), error(e), inserted(templateText) for the text to put at the
  // caret, created(newNote) after a note was made from a template, made(path, text) after a
  // template was made, done() once closed.
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("templates");
    this.list = $("template-list");
    this.templates = [];
    this.asked = 0;
    this.choices = new ChoiceList(this.list, ".template-item", {choose: (i) => this.show(i), act: () => this.ok()});
    $("template-name").addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) {
        e.preventDefault();
        this.ok();
      }
    });
    $("template-ok").addEventListener("click", () => this.ok());
    $("template-cancel").addEventListener("click", () => this.dialog.close());
    $("template-new").addEventListener("click", () => this.newTemplate());
    $("template-save-as").addEventListener("click", () => this.saveAs());
    this.dialog.addEventListener("close", () => hooks.done());
  }

  // mode "insert" (into the open note) or "new" (a note in `folder`).
  async open(mode, folder = "", since = performance.now()) {
    this.mode = mode;
    this.folder = folder;
    $("templates-title").textContent = mode === "insert" ? "Insert a template" : `New note from a template in ${folder || "the vault's top"}`;
    $("template-ok").textContent = mode === "insert" ? "Insert" : "Create";
    $("template-name-row").hidden = mode !== "new";
    $("template-name").value = "";
    $("template-save-as").disabled = !this.hooks.editor.path;
    $("template-preview").textContent = "";
    if (!this.dialog.open) this.dialog.showModal();
    this.list.focus();
    const asked = performance.now();
    let view;
    try {
      view = await call("Templates");
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    const answered = performance.now();
    // The page edits notes only: whiteboard templates make whiteboards.
    this.templates = ((view && view.templates) || []).filter((t) => t.kind !== "whiteboard");
    this.draw(view || {});
    this.choices.choose(0);
    await afterPaint();
    report(`panel templates ${ms(performance.now() - since)} ms, the call ${ms(answered - asked)} ms, ` +
           `${this.templates.length} templates`);
  }

  draw(view) {
    const rows = [];
    let group = null;
    this.templates.forEach((t, i) => {
      if (t.group !== group) {
        group = t.group;
        if (group) {
          const head = document.createElement("li");
          head.className = "template-group";
          head.textContent = group;
          rows.push(head);
        }
      }
      const item = document.createElement("li");
      item.className = "template-item";
      item.dataset.index = String(i);
      item.setAttribute("role", "option");
      item.textContent = shownName(displayName(t));
      if (t.relPath === view.defaultNote) item.title = "The vault's template for new notes";
      rows.push(item);
    });
    fillList(this.list, rows, `No templates yet. Notes in the folder “${view.folder || view.firstFolder || "Templates"}” are templates.`);
    $("template-ok").disabled = this.templates.length === 0;
  }

  // Shows the chosen template as it would be filled here.
  async show(i) {
    const t = this.templates[i];
    $("template-preview").textContent = "";
    if (!t) return;
    const ticket = ++this.asked;
    try {
      const filled = await this.filled(t);
      if (ticket === this.asked) $("template-preview").textContent = filled.text;
    } catch (e) {
      if (ticket === this.asked) this.hooks.error(e);
    }
  }

  filled(t) {
    return this.mode === "insert" ? call("InsertTemplate", t.relPath, this.hooks.editor.path)
                                  : call("PreviewTemplate", t.relPath, this.folder);
  }

  async ok() {
    const t = this.templates[this.choices.chosen];
    if (!t) return;
    try {
      if (this.mode === "insert") {
        const filled = await call("InsertTemplate", t.relPath, this.hooks.editor.path);
        this.dialog.close();
        this.hooks.inserted(filled);
        return;
      }
      const made = await call("CreateFromTemplate", this.folder, $("template-name").value.trim(), t.relPath);
      this.dialog.close();
      this.hooks.created(made);
    } catch (e) {
      this.hooks.error(e);
    }
  }

  async newTemplate() {
    try {
      const path = await call("NewTemplate", "note");
      this.dialog.close();
      this.hooks.made(path, `A new template, ${path}`);
    } catch (e) {
      this.hooks.error(e);
    }
  }

  async saveAs() {
    const note = this.hooks.editor.path;
    if (!note) return;
    try {
      const path = await call("SaveAsTemplate", note);
      this.dialog.close();
      this.hooks.made(path, `Saved as the template ${path}`);
    } catch (e) {
      this.hooks.error(e);
    }
  }
}
