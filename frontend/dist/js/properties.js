// The properties panel above the editor: the open note's front matter as typed fields, each
// edited, renamed, moved and removed on its own through the service, which leaves the file's other
// lines as they were. A field keeps what was typed until the service took it: a refused value or a
// failed call leaves the text in place, marked, to be corrected or sent again with Enter.
//
// Keys: Enter sends the field, Escape puts it back and returns to the editor, Alt+Up and
// Alt+Down move the property, Up and Down step a date by a day and a number by one, Ctrl+Enter
// in a link field opens the note it names.
import {call, readError} from "./bridge.js";
import {afterPaint, ms, report} from "./metrics.js";
import {convert, fieldText, kKindLabels, kKinds, listItem, parseField, sameValue, shownKind, stepDate,
  stepNumber} from "./property_value.js";
import {Suggestions} from "./suggest.js";

const kNotReady = "the vault is not ready yet";
// A page not stored yet (today's note before it is written in) has no properties to show.
const kNoNote = /(: file does not exist|no document for path)$/;

export class PropertiesPanel {
  // hooks: error(e), settled(message) once a field whose refusal `message` told is stored or put
  // back, follow(target) for a link field's note, done() to give the editor the focus.
  constructor(root, hooks) {
    this.root = root;
    this.list = root.querySelector("#property-list");
    this.suggestions = new Suggestions();
    this.keyNames = [];
    this.hooks = hooks;
    this.path = "";
    this.asked = 0;
    this.keysLoaded = false;
    this.failed = null;   // {row, message} of the last refusal shown
    root.querySelector("#property-add").addEventListener("click", () => this.add());
    root.addEventListener("keydown", (e) => this.key(e));
    root.addEventListener("change", (e) => this.changed(e));
    root.addEventListener("click", (e) => this.clicked(e));
    root.addEventListener("focusin", (e) => this.focused(e));
    root.addEventListener("focusout", (e) => this.left(e));
    root.addEventListener("input", () => this.suggestions.update());
  }

  // Asks for a note's properties while the note itself is being opened; show() takes the answer.
  prefetch(path) {
    const promise = call("NoteProperties", path);
    promise.catch(() => {});  // show() reports a failure; a prefetch never shown drops it
    this.early = {path, promise, asked: performance.now()};
  }

  // Shows the note's properties ("" for none); `since` is when the note was asked for, for the
  // timing line. Shown again for the same note, the row being edited is left as it is.
  async show(path, since = 0) {
    const ticket = ++this.asked;
    const samePath = path === this.path;
    this.path = path;
    if (!samePath) this.list.replaceChildren();
    this.root.hidden = !path;
    const early = this.early && this.early.path === path ? this.early : null;
    this.early = null;
    if (!path) return;
    const asked = early ? early.asked : performance.now();
    let props;
    try {
      props = await (early ? early.promise : call("NoteProperties", path));
    } catch (e) {
      if (ticket !== this.asked) return;
      // While the vault opens, or the note is not stored yet, the panel waits quietly; the
      // note's next change shows it.
      const {message} = readError(e);
      if (message !== kNotReady && !kNoNote.test(message)) this.hooks.error(e);
      this.root.hidden = true;
      this.path = "";  // asked again at the vault's next change
      return;
    }
    if (ticket !== this.asked) return;
    const answered = performance.now();
    this.draw(Array.isArray(props) ? props : []);
    if (!since) return;
    await afterPaint();
    report(`panel properties ${ms(performance.now() - since)} ms, the call ${ms(answered - asked)} ms, ` +
           `${this.list.children.length} properties, ${path}`);
  }

  // Focuses the first field, else the add button.
  focus() {
    const first = this.list.querySelector(".prop-value") || this.list.querySelector(".prop-key");
    (first || this.root.querySelector("#property-add")).focus();
  }

  draw(props) {
    const kept = new Map();
    for (const row of this.list.children) {
      if (row.contains(document.activeElement) || row.dataset.state || row.dataset.new) {
        kept.set(row.dataset.new ? `\u0000${kept.size}` : row.dataset.key, row);
      }
    }
    const rows = props.filter((p) => p && typeof p.key === "string").map((p) => {
      const old = kept.get(p.key);
      if (!old) return this.row(p);
      kept.delete(p.key);
      if (!old.dataset.state) old.prop = p;
      return old;
    });
    // Rows not yet stored (a property being added) stay at the end.
    for (const row of kept.values()) if (row.dataset.new) rows.push(row);
    this.list.replaceChildren(...rows);
  }

  row(prop) {
    const row = document.createElement("li");
    row.className = "property";
    row.dataset.key = prop.key;
    row.prop = prop;
    const key = document.createElement("input");
    key.className = "prop-key";
    key.value = prop.key;
    key.setAttribute("aria-label", "Property name");
    key.spellcheck = false;
    const kind = document.createElement("select");
    kind.className = "prop-kind";
    kind.setAttribute("aria-label", "Kind of value");
    for (const k of kKinds) kind.append(new Option(kKindLabels[k], k));
    kind.value = shownKind(prop.value);
    kind.disabled = Boolean(prop.opaque);
    const remove = document.createElement("button");
    remove.type = "button";
    remove.className = "prop-remove";
    remove.textContent = "×";
    remove.title = "Remove the property";
    remove.setAttribute("aria-label", `Remove ${prop.key}`);
    row.append(key, kind, this.field(prop), remove);
    return row;
  }

  // The value's field for its kind: a box, a list of items with a field for the next one, or a
  // line of text (read-only for an entry the service keeps as written).
  field(prop) {
    const value = prop.value || {kind: "", text: ""};
    const kind = shownKind(value);
    if (kind === "bool") {
      const box = document.createElement("input");
      box.type = "checkbox";
      box.className = "prop-value";
      box.checked = value.text === "true";
      box.setAttribute("aria-label", prop.key);
      return box;
    }
    if (kind === "list") {
      const list = document.createElement("span");
      list.className = "prop-list";
      list.items = [...(value.items || [])];
      this.drawItems(list, prop.key);
      return list;
    }
    const input = document.createElement("input");
    input.className = `prop-value kind-${kind}`;
    input.spellcheck = false;
    input.setAttribute("aria-label", prop.key);
    input.value = prop.opaque ? (prop.raw || "").replace(/^[^:]*:\s*/, "") : fieldText(value);
    input.readOnly = Boolean(prop.opaque);
    if (kind === "date") input.placeholder = "YYYY-MM-DD";
    if (kind === "datetime") input.placeholder = "YYYY-MM-DD HH:MM";
    return input;
  }

  drawItems(list, key) {
    const chips = list.items.map((item, i) => {
      const chip = document.createElement("span");
      chip.className = "prop-item";
      chip.textContent = fieldText(item);
      const drop = document.createElement("button");
      drop.type = "button";
      drop.className = "prop-item-remove";
      drop.dataset.index = String(i);
      drop.textContent = "×";
      drop.setAttribute("aria-label", `Remove ${fieldText(item)}`);
      chip.append(drop);
      return chip;
    });
    const next = document.createElement("input");
    next.className = "prop-value prop-next";
    next.placeholder = list.items.length ? "" : "Add an item";
    next.spellcheck = false;
    next.setAttribute("aria-label", `Add to ${key}`);
    list.replaceChildren(...chips, next);
  }

  // Adds a row for a new property, its name field focused; it is stored once it has a name.
  add() {
    if (!this.path) return;
    this.root.hidden = false;
    const row = this.row({key: "", value: {kind: "", text: ""}});
    row.dataset.new = "1";
    row.dataset.key = "";
    this.list.append(row);
    row.querySelector(".prop-key").focus();
  }

  rowOf(el) {
    return el && el.closest ? el.closest(".property") : null;
  }

  key(e) {
    const row = this.rowOf(e.target);
    if (!row) return;
    if (this.suggestions.key(e)) {
      e.preventDefault();
      return;
    }
    if (e.altKey && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      e.preventDefault();
      this.move(row, e.key === "ArrowUp" ? -1 : 1);
    } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey) && e.target.classList.contains("kind-link")) {
      e.preventDefault();
      const target = e.target.value.trim();
      if (target) this.hooks.follow(target);
    } else if (e.key === "Enter" && e.target.matches("input")) {
      e.preventDefault();
      if (e.target.type === "checkbox") {
        e.target.checked = !e.target.checked;
        this.sendValue(row);
      } else if (e.target.classList.contains("prop-key")) {
        this.sendKey(row);
      } else {
        this.sendValue(row);
      }
    } else if (e.key === "Escape") {
      e.preventDefault();
      this.putBack(row);
      this.hooks.done();
    } else if ((e.key === "ArrowUp" || e.key === "ArrowDown") && !e.altKey &&
               e.target.classList.contains("prop-value")) {
      const by = e.key === "ArrowUp" ? 1 : -1;
      const stepped = e.target.classList.contains("kind-date") ? stepDate(e.target.value, by)
          : e.target.classList.contains("kind-number") ? stepNumber(e.target.value, by) : null;
      if (stepped !== null) {
        e.preventDefault();
        e.target.value = stepped;
      }
    } else if (e.key === "Backspace" && e.target.classList.contains("prop-next") && !e.target.value) {
      const list = e.target.closest(".prop-list");
      if (list.items.length) {
        e.preventDefault();
        this.dropItem(row, list.items.length - 1);
      }
    }
  }

  changed(e) {
    const row = this.rowOf(e.target);
    if (!row) return;
    if (e.target.classList.contains("prop-kind")) this.changeKind(row, e.target.value);
    else if (e.target.type === "checkbox") this.sendValue(row);
  }

  clicked(e) {
    const row = this.rowOf(e.target);
    if (!row) return;
    if (e.target.classList.contains("prop-remove")) this.remove(row);
    else if (e.target.classList.contains("prop-item-remove")) this.dropItem(row, Number(e.target.dataset.index));
  }

  // A field left for another part of the page sends what it holds, so nothing typed is dropped.
  left(e) {
    if (!this.root.contains(e.relatedTarget)) this.suggestions.close();
    const row = this.rowOf(e.target);
    // A row put back with Escape is no longer in the page: what it held is not sent.
    if (row && !row.isConnected) return;
    if (!row || row.contains(e.relatedTarget)) {
      if (row && e.target.classList.contains("prop-key") && !row.dataset.new) this.sendKey(row);
      return;
    }
    if (e.target.classList.contains("prop-key")) this.sendKey(row);
    else if (e.target.matches("input.prop-value:not([type=checkbox])")) this.sendValue(row);
  }

  // Suggestions: the names in use across the vault for a name field, the values the name takes
  // for a text, link or list field.
  async focused(e) {
    const row = this.rowOf(e.target);
    const field = e.target;
    if (!row) return;
    this.suggestions.close();
    try {
      if (field.classList.contains("prop-key")) {
        if (!this.keysLoaded) {
          this.keysLoaded = true;
          const keys = (await call("PropertyKeys")) || [];
          this.knownKinds = new Map(keys.map((k) => [k.key.toLowerCase(), k.kind]));
          this.keyNames = keys.map((k) => k.key);
        }
        this.suggestions.show(field, this.keyNames);
      } else if (field.matches(".kind-text, .kind-link, .prop-next") && row.dataset.key) {
        const values = (await call("PropertyValues", row.dataset.key)) || [];
        this.suggestions.show(field, values);
      }
    } catch (err) {
      this.hooks.error(err);
    }
  }

  // The vault's names changed; the list is read again when next needed.
  forgetKeys() {
    this.keysLoaded = false;
  }

  // The value the row's field holds now: {value} or {error}.
  fieldValue(row) {
    const kind = row.querySelector(".prop-kind").value;
    if (kind === "bool") return parseField("bool", "", {checked: row.querySelector(".prop-value").checked});
    if (kind === "list") {
      const list = row.querySelector(".prop-list");
      const next = list.querySelector(".prop-next");
      const items = [...list.items];
      if (next.value.trim()) items.push(listItem(next.value));
      return parseField("list", "", {items});
    }
    return parseField(kind, row.querySelector(".prop-value").value);
  }

  async sendValue(row) {
    if (row.prop.opaque) return;
    if (row.dataset.new) {
      await this.sendKey(row);
      return;
    }
    const got = this.fieldValue(row);
    if (got.error) {
      this.mark(row, "invalid");
      this.fail(row, new Error(got.error));
      return;
    }
    const listed = row.querySelector(".prop-list");
    if (sameValue(got.value, row.prop.value) && !(listed && listed.querySelector(".prop-next").value)) {
      this.mark(row, "");
      return;
    }
    await this.send(row, () => call("SetNoteProperty", this.path, row.dataset.key, got.value), () => {
      row.prop = {...row.prop, value: got.value};
      if (listed) {
        listed.items = [...got.value.items];
        this.drawItems(listed, row.dataset.key);
        listed.querySelector(".prop-next").focus();
      }
    }, () => this.resend(row));
  }

  // What the row's fields hold now, sent where it differs from what is stored: its name first.
  async resend(row) {
    await this.sendKey(row);
    if (!row.dataset.state && !row.dataset.new) await this.sendValue(row);
  }

  // A new row is stored under its name with the value it holds; an existing one is renamed.
  async sendKey(row) {
    const input = row.querySelector(".prop-key");
    const name = input.value.trim();
    if (row.dataset.new) {
      if (!name) return;
      if (this.keyTaken(name, row)) {
        this.mark(row, "invalid");
        this.fail(row, new Error("this note already has a property by that name"));
        return;
      }
      this.guessKind(row, name);
      const got = this.fieldValue(row);
      if (got.error) {
        this.mark(row, "invalid");
        this.fail(row, new Error(got.error));
        return;
      }
      await this.send(row, () => call("SetNoteProperty", this.path, name, got.value), () => {
        delete row.dataset.new;
        row.dataset.key = name;
        row.prop = {key: name, value: got.value};
      }, () => this.resend(row));
      return;
    }
    if (!name || name === row.dataset.key) {
      if (!name) input.value = row.dataset.key;
      return;
    }
    await this.send(row, () => call("RenameNoteProperty", this.path, row.dataset.key, name), () => {
      row.dataset.key = name;
      row.prop = {...row.prop, key: name};
    }, () => this.resend(row));
  }

  keyTaken(name, self) {
    return [...this.list.children].some((r) => r !== self && !r.dataset.new &&
                                              r.dataset.key.toLowerCase() === name.toLowerCase());
  }

  // A new property takes the kind its name holds most often across the vault, unless one was
  // chosen.
  guessKind(row, name) {
    const select = row.querySelector(".prop-kind");
    const known = this.knownKinds && this.knownKinds.get(name.toLowerCase());
    if (select.dataset.chosen || !known || !kKinds.includes(known) || known === select.value) return;
    this.changeKind(row, known, false);
  }

  // The row's value drawn as another kind; stored at once for a property the note has.
  async changeKind(row, kind, chosen = true) {
    const select = row.querySelector(".prop-kind");
    if (chosen) select.dataset.chosen = "1";
    const was = this.fieldValue(row);
    const got = convert(was.value || row.prop.value, kind);
    if (got.error) {
      select.value = shownKind(row.prop.value);
      this.fail(row, new Error(got.error));
      return;
    }
    select.value = kind;
    const old = row.querySelector(".prop-value:not(.prop-next), .prop-list");
    const field = this.field({key: row.dataset.key, value: got.value});
    old.replaceWith(field);
    if (row.dataset.new) return;
    await this.send(row, () => call("SetNoteProperty", this.path, row.dataset.key, got.value), () => {
      row.prop = {...row.prop, value: got.value};
    });
  }

  async dropItem(row, index) {
    const list = row.querySelector(".prop-list");
    list.items.splice(index, 1);
    this.drawItems(list, row.dataset.key);
    list.querySelector(".prop-next").focus();
    if (!row.dataset.new) await this.sendValue(row);
  }

  async remove(row) {
    const next = row.nextElementSibling || row.previousElementSibling;
    // The focus goes on to the value of the row that takes its place (a selector list would find
    // that row's name first).
    const gone = () => {
      row.remove();
      (next ? next.querySelector(".prop-value") || next.querySelector(".prop-key")
            : this.root.querySelector("#property-add")).focus();
    };
    if (row.dataset.new) return gone();
    await this.send(row, () => call("RemoveNoteProperty", this.path, row.dataset.key), gone);
  }

  async move(row, by) {
    if (row.dataset.new) return;
    // Alt+Down right after Enter finds the rename or the value still on its way: the move waits
    // for it, then goes by what is stored, rather than being dropped.
    if (row.dataset.state === "sending") {
      row.moveBy = (row.moveBy || 0) + by;
      return;
    }
    const rows = [...this.list.children].filter((r) => !r.dataset.new);
    const i = rows.indexOf(row);
    const to = i + by;
    if (to < 0 || to >= rows.length) return;
    // The property goes before the row that will follow it; past the last it goes to the end.
    const after = by < 0 ? rows[to] : rows[to + 1];
    const focused = document.activeElement;
    await this.send(row, () => call("MoveNoteProperty", this.path, row.dataset.key, after ? after.dataset.key : ""), () => {
      this.list.insertBefore(row, after || null);
      if (row.contains(focused)) focused.focus();
    });
  }

  // Runs one call for the row; on success `then`, on failure the row keeps what it shows,
  // marked, and the status line says why. A field sent again while its last call is still on its
  // way (Enter, Up, Enter typed quickly) is sent by `again` once that call is answered: dropping it
  // would lose the later edit while the field shows it as made.
  async send(row, fn, then, again = null) {
    if (row.dataset.state === "sending") {
      if (again) row.again = again;
      return;
    }
    const path = this.path;
    this.mark(row, "sending");
    try {
      await fn();
    } catch (e) {
      delete row.again;
      delete row.moveBy;
      this.mark(row, "failed");
      this.fail(row, e);
      return;
    }
    const next = row.again;
    delete row.again;
    if (path !== this.path) return;
    this.mark(row, "");
    this.settled(row);
    then();
    if (next) await next();
    const moveBy = row.moveBy;
    delete row.moveBy;
    if (moveBy) await this.move(row, moveBy);
  }

  // A row's refusal in the status line; it stays there until that row is stored or put back.
  fail(row, e) {
    this.failed = {row, message: readError(e).message};
    this.hooks.error(e);
  }

  settled(row) {
    if (!this.failed || this.failed.row !== row) return;
    this.hooks.settled(this.failed.message);
    this.failed = null;
  }

  mark(row, state) {
    if (state) row.dataset.state = state;
    else delete row.dataset.state;
  }

  // Escape: the row shows the stored property again (a new row goes).
  putBack(row) {
    this.mark(row, "");
    this.settled(row);
    if (row.dataset.new) {
      row.remove();
      return;
    }
    const fresh = this.row(row.prop);
    row.replaceWith(fresh);
  }
}
