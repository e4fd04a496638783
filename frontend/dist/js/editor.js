// The Markdown editor in the middle pane, on the open note's live document. Each note opens into
// a fresh editor state (its own undo history); edits travel through a PushQueue.
import {
  Annotation, Compartment, EditorSelection, EditorState, EditorView, HighlightStyle, MatchDecorator, ViewPlugin,
  Decoration, defaultKeymap, drawSelection, highlightActiveLine, history, historyKeymap,
  indentWithTab, keymap, markdown, markdownLanguage, search, searchKeymap, syntaxHighlighting, tags,
} from "../vendor/codemirror.js";
import {call} from "./bridge.js";
import {afterPaint} from "./metrics.js";
import {codePointOffset, diffRegion, mapSelection, stringOffset} from "./caret_map.js";
import {PushQueue} from "./push_queue.js";
import {peerMarks} from "./presence.js";
import {threadMarks} from "./comment_marks.js";
import {LinkPicker} from "./link_picker.js";
import {kBold, kItalic, kUnderline, toggleMarkup} from "./markup.js";
import {kWikiLink, linkAt} from "./wikilink.js";
import {isTagName, parseTasks, tagAt, taskAt} from "./note_syntax.js";
import {heavyChange, heavyMarkdown} from "./markdown_weight.js";

// Marks a change that came from the service, so it is not pushed back as an edit.
const fromService = Annotation.define();

const kFileSettleMs = 500;

// A note longer than this (in UTF-16 units, about a megabyte of text) opens plain: without the
// Markdown parser, its highlighting and the link marks, which cost about a second a megabyte when
// such a note opens and on every edit after, so that any note the vault holds opens and takes
// keys at once. A shorter note whose Markdown is knotted past the parser's bounds opens plain too,
// and a note typed or pasted past them turns plain in the same change.
export const kPlainChars = 1 << 20;

const linkMarks = new MatchDecorator({regexp: kWikiLink, decoration: Decoration.mark({class: "wikilink"})});
const linkPlugin = ViewPlugin.define((view) => ({
  decorations: linkMarks.createDeco(view),
  update(u) { this.decorations = linkMarks.updateDeco(u, this.decorations); },
}), {decorations: (v) => v.decorations});

// Inline tags read as links to their tag's page.
const tagMarks = new MatchDecorator({
  regexp: /(^|[\s(])(#[\p{L}\p{Nd}_-][\p{L}\p{Nd}\p{M}_-]*)/gu,
  decorate: (add, from, to, m) => {
    if (isTagName(m[2])) add(from + m[1].length, to, Decoration.mark({class: "tag"}));
  },
});
const tagPlugin = ViewPlugin.define((view) => ({
  decorations: tagMarks.createDeco(view),
  update(u) { this.decorations = tagMarks.updateDeco(u, this.decorations); },
}), {decorations: (v) => v.decorations});

// A task's "[ ]" or "[x]" drawn as a box that a click ticks; the characters stay text, so the
// caret moves through them as through any other.
const boxOpen = Decoration.mark({class: "task-box", attributes: {role: "checkbox", "aria-checked": "false"}});
const boxDone = Decoration.mark({class: "task-box done", attributes: {role: "checkbox", "aria-checked": "true"}});
function taskBoxes(state) {
  const text = state.doc.toString();
  return Decoration.set(parseTasks(text).map((t) => (t.checked ? boxDone : boxOpen).range(t.box - 1, t.box + 2)));
}
const taskPlugin = ViewPlugin.define((view) => ({
  decorations: taskBoxes(view.state),
  update(u) { if (u.docChanged) this.decorations = taskBoxes(u.state); },
}), {decorations: (v) => v.decorations});

const markdownStyle = HighlightStyle.define([
  {tag: tags.heading1, fontSize: "1.6em", fontWeight: "700"},
  {tag: tags.heading2, fontSize: "1.35em", fontWeight: "700"},
  {tag: tags.heading3, fontSize: "1.15em", fontWeight: "700"},
  {tag: [tags.heading4, tags.heading5, tags.heading6], fontWeight: "700"},
  {tag: tags.strong, fontWeight: "700"},
  {tag: tags.emphasis, fontStyle: "italic"},
  {tag: tags.strikethrough, textDecoration: "line-through"},
  {tag: [tags.link, tags.url], color: "var(--accent)"},
  {tag: tags.monospace, fontFamily: "ui-monospace, 'DejaVu Sans Mono', monospace", fontSize: "0.92em"},
  {tag: [tags.processingInstruction, tags.meta, tags.quote, tags.contentSeparator], color: "var(--muted)"},
]);

// Bold, italic or underline over the main selection; a read-only editor is left alone.
function toggle(view, style) {
  if (view.state.readOnly) return false;
  const {from, to} = view.state.selection.main;
  const t = toggleMarkup(view.state.doc.toString(), from, to, style);
  view.dispatch({changes: t.changes, selection: EditorSelection.single(t.anchor, t.head), scrollIntoView: true});
  return true;
}

export class NoteEditor {
  // hooks: follow(target) for a followed link, followTag(tag) for a followed tag, toggleTask(task)
  // for a task's box clicked or Ctrl+L on its line (a task of parseTasks), state(text) for the
  // status line, error(e), answered(ms) for each push's round trip, keyed(ms) from each key to its
  // change painted, notes() for the notes a typed link may name, updated(update) after every
  // change of the editor's state, focus() answering true when it put the focus elsewhere itself,
  // embeds(path) for the extension that draws what the note embeds, shown(path) once a note is
  // shown and shown("") once it is let go.
  constructor(el, hooks) {
    this.hooks = hooks;
    this.path = "";
    this.handle = "";
    this.queue = null;
    this.opening = 0;
    this.openCallMs = 0;  // how long the last OpenDoc took, for the open timing
    this.ghost = false;
    this.keyAt = 0;  // when the key being handled was pressed
    // A copy of the vault shared with this person to read: its notes show, but take no typing.
    this.vaultReadOnly = false;
    this.lock = new Compartment();
    this.syntax = new Compartment();
    this.picker = new LinkPicker(() => hooks.notes?.() || []);
    this.view = new EditorView({parent: el, state: this.state("")});
    this.view.contentDOM.setAttribute("aria-label", "Note text");
  }

  // The vault copy, or the open note's folder, is held to read (or no longer is); the open note
  // follows at once.
  setVaultReadOnly(on) {
    if (this.vaultReadOnly === on) return;
    this.vaultReadOnly = on;
    this.view.dispatch({effects: this.lock.reconfigure(EditorState.readOnly.of(!this.path || on))});
  }

  state(doc) {
    const plain = doc.length > kPlainChars || heavyMarkdown(doc);
    const markdownViews = [markdown({base: markdownLanguage}), syntaxHighlighting(markdownStyle), linkPlugin,
                           tagPlugin, taskPlugin, this.hooks.embeds?.(() => this.path) ?? []];
    return EditorState.create({
      doc,
      extensions: [
        history(),
        drawSelection(),
        highlightActiveLine(),
        EditorView.lineWrapping,
        this.syntax.of(plain ? [] : markdownViews),
        EditorState.transactionExtender.of((tr) => this.plainAfter(tr)),
        search({top: true}),
        keymap.of([
          ...["ArrowDown", "ArrowUp", "Enter", "Tab", "Escape"].map((key) => ({key, run: (view) => this.picker.key(view, key)})),
          {key: "Mod-Enter", run: (view) => this.followAtCaret(view)},
          {key: "Mod-l", run: (view) => this.toggleAtCaret(view)},
          {key: "Mod-b", run: (view) => toggle(view, kBold)},
          {key: "Mod-i", run: (view) => toggle(view, kItalic)},
          {key: "Mod-u", run: (view) => toggle(view, kUnderline)},
          ...searchKeymap, ...historyKeymap, ...defaultKeymap, indentWithTab,
        ]),
        EditorView.domEventHandlers({
          keydown: () => {
            this.keyAt = performance.now();
            return false;
          },
          mousedown: (e, view) => this.clicked(e, view),
          blur: () => this.picker.close(),
        }),
        EditorView.updateListener.of((u) => {
          this.hooks.updated?.(u);
          if (u.docChanged || u.selectionSet || u.focusChanged) this.picker.update(u.view);
          if (u.docChanged && this.keyAt) this.timeKey();
          if (!u.docChanged || !this.queue) return;
          if (u.transactions.some((t) => t.annotation(fromService))) return;
          this.queue.edited();
        }),
        this.lock.of(EditorState.readOnly.of(!this.path || this.vaultReadOnly)),
        peerMarks,
        threadMarks,
      ],
    });
  }

  // The effect that turns the note plain when `tr` takes a paragraph past the parser's bounds, or
  // null; it rides the same transaction, so the parser never reads the knotted text.
  plainAfter(tr) {
    if (!tr.docChanged) return null;
    const views = this.syntax.get(tr.startState);
    if (Array.isArray(views) && views.length === 0) return null;
    return heavyChange(tr.newDoc, tr.changes) ? {effects: this.syntax.reconfigure([])} : null;
  }

  timeKey() {
    const at = this.keyAt;
    this.keyAt = 0;
    afterPaint().then(() => this.hooks.keyed?.(performance.now() - at));
  }

  // Opens `path`, pushing and closing the note open before; `opener` asks for its document (the
  // day's note opens through its own call) and `reopener` for it again once its handle was lost
  // (a note shared with this person is named by its id there). Answers false when a later open
  // overtook this one.
  async open(path, opener = () => call("OpenDoc", path),
             reopener = (rel, shown) => call("ReopenDoc", rel, shown)) {
    const ticket = ++this.opening;
    await this.close();
    if (ticket !== this.opening) return false;
    const asked = performance.now();
    const doc = await opener();
    this.openCallMs = performance.now() - asked;
    if (ticket !== this.opening) {
      if (doc.handle) call("CloseDoc", doc.handle).catch(() => {});
      return false;
    }
    // A tag's page names its path only in the answer.
    this.path = doc.rel || path;
    this.handle = doc.handle;
    this.reopener = reopener;
    this.ghost = doc.ghost === true;  // a day's note stored only once something is typed into it
    this.view.setState(this.state(doc.body));
    this.queue = new PushQueue({handle: doc.handle, version: doc.version, path: this.path},
                               this.io(doc.handle !== ""));
    this.hooks.shown?.(this.path);
    this.view.focus();
    return true;
  }

  // The queue's connection to the service: the live document, or, for a note the vault keeps no
  // document of, whole-text saves.
  io(live) {
    const push = live
      ? (handle, version, text, anchor, head) => call("PushEdit", handle, version, text, anchor, head)
      : async (handle, version, text) => {
        await call("SaveNote", this.path, text);
        return {body: text, version: "", changed: false};
      };
    return {
      push,
      reopen: async (path, shown) => {
        const doc = await this.reopener(path, shown);
        this.handle = doc.handle;
        return doc;
      },
      read: () => this.read(),
      replace: (text, caret) => this.replace(text, caret),
      answered: (ms) => this.hooks.answered?.(ms),
      failed: (e) => this.hooks.error(e),
      settled: (state) => this.hooks.state?.(state),
    };
  }

  read() {
    const text = this.view.state.doc.toString();
    const {anchor, head} = this.view.state.selection.main;
    return {text, anchor: codePointOffset(text, anchor), head: codePointOffset(text, head)};
  }

  // Shows the service's text, changing only the stretch that differs and keeping the caret, or
  // putting it at `caret` ({anchor, head} in code points) when the service placed it.
  replace(text, caret = null) {
    if (this.text() === text) return;
    const extra = {annotations: fromService.of(true)};
    if (caret) {
      extra.selection = EditorSelection.single(stringOffset(text, caret.anchor),
                                               stringOffset(text, caret.head));
    }
    this.changeTo(text, extra);
  }

  // Turns the text into `text` by changing only the stretch that differs, the caret kept in
  // place; `extra` adds to the transaction.
  changeTo(text, extra) {
    const before = this.text();
    const region = diffRegion(before, text);
    const {anchor, head} = mapSelection(this.view.state.selection.main, before, text);
    this.view.dispatch({
      changes: {from: region.from, to: region.toBefore, insert: region.insert},
      selection: EditorSelection.single(anchor, head),
      ...extra,
    });
  }

  // The note changed outside this editor: pushing the unchanged text answers the merged body.
  // The engine takes the file in on its own queue, so a second push a moment later collects a
  // merge the first one came too early for.
  noteChanged(rel) {
    if (rel !== this.path || !this.queue) return;
    const queue = this.queue;
    queue.pushNow();
    setTimeout(() => queue === this.queue && queue.pushNow(), kFileSettleMs);
  }

  moved(from, to) {
    if (this.path === from) {
      this.path = to;
      if (this.queue) this.queue.path = to;
      return true;
    }
    if (this.path.startsWith(from + "/")) {
      this.path = to + this.path.slice(from.length);
      if (this.queue) this.queue.path = this.path;
      return true;
    }
    return false;
  }

  // Pushes what is pending and lets the handle go; with `released`, answers only once the
  // service let it go (the window is about to show another vault, which knows no such handle).
  async close(released = false) {
    this.hooks.shown?.("");
    const queue = this.queue;
    let handle = this.handle;
    this.queue = null;
    this.handle = "";
    if (queue) {
      await queue.close();
      handle = queue.handle;
    }
    const closing = handle ? call("CloseDoc", handle).catch(() => {}) : null;
    if (released) await closing;
  }

  // Pending edits pushed now, for a window going away.
  flush() {
    if (this.queue) this.queue.pushNow();
  }

  // Resolves once the edits made so far have been pushed and answered, so that a change the
  // service makes to the note next starts from what the editor shows.
  settle() {
    const queue = this.queue;
    if (!queue) return Promise.resolve();
    if (queue.timer !== null) queue.pushNow();
    return queue.idle();
  }

  text() {
    return this.view.state.doc.toString();
  }

  // Replaces the whole text as the person's own edit: pushed like typing, and one step for undo.
  // The caret keeps its place in what did not change.
  replaceAll(text) {
    if (this.view.state.readOnly) return false;
    if (this.text() !== text) this.changeTo(text, {userEvent: "input.replace", scrollIntoView: true});
    return true;
  }

  // Inserts text at the caret as the person's own edit; the caret ends at `caret` within it (a
  // UTF-16 offset), else after it. With `ownLine` text begun mid-line starts a line of its own.
  insertAtCaret(text, caret = -1, ownLine = false) {
    if (this.view.state.readOnly) return false;
    const {from, to} = this.view.state.selection.main;
    if (ownLine && from > 0 && this.view.state.doc.sliceString(from - 1, from) !== "\n") {
      text = `\n${text}`;
      if (caret >= 0) caret++;
    }
    const at = caret >= 0 && caret <= text.length ? from + caret : from + text.length;
    this.view.dispatch({
      changes: {from, to, insert: text},
      selection: EditorSelection.cursor(at),
      userEvent: "input.paste",
      scrollIntoView: true,
    });
    this.view.focus();
    return true;
  }

  // Forget the note (it was trashed); nothing more is pushed to it.
  async clear(released = false) {
    await this.close(released);
    this.opening++;
    this.path = "";
    this.view.setState(this.state(""));
  }

  // Lets the note go before the window may show another vault, once the service let its handle
  // go; its text stays in view, read-only, until a note opens.
  async release() {
    const text = this.view.state.doc.toString();
    await this.clear(true);
    this.view.setState(this.state(text));
  }

  focus() {
    if (this.hooks.focus?.()) return;
    this.view.focus();
  }

  caretToEnd() {
    this.view.dispatch({selection: EditorSelection.cursor(this.view.state.doc.length), scrollIntoView: true});
    this.view.focus();
  }

  // Selects code points [from, to) of the text, as the service counts places.
  selectPoints(from, to) {
    const text = this.view.state.doc.toString();
    const range = EditorSelection.range(stringOffset(text, from), stringOffset(text, to));
    this.view.dispatch({selection: EditorSelection.create([range]), scrollIntoView: true});
    this.view.focus();
  }

  // Moves the caret to a code-point offset of the text, as the service counts places.
  placeCaret(points) {
    const i = stringOffset(this.view.state.doc.toString(), points);
    this.view.dispatch({selection: EditorSelection.cursor(i), scrollIntoView: true});
    this.view.focus();
  }

  // Chooses the stretch [start, end) of the text, in code points as the service counts places,
  // and scrolls it into view.
  choosePassage(start, end) {
    const text = this.view.state.doc.toString();
    const from = stringOffset(text, start);
    this.view.dispatch({selection: EditorSelection.range(from, Math.max(from, stringOffset(text, end))),
                        scrollIntoView: true});
    this.view.focus();
  }

  // The chosen stretch, {from, to} in UTF-16 units (equal when nothing is chosen).
  chosen() {
    const {from, to} = this.view.state.selection.main;
    return {from, to};
  }

  clicked(e, view) {
    if (e.button !== 0) return false;
    const box = e.target.closest?.(".task-box");
    if (box && !(e.ctrlKey || e.metaKey || e.shiftKey) && !view.state.readOnly) {
      e.preventDefault();
      const task = taskAt(view.state.doc.toString(), view.posAtDOM(box));
      if (task) this.hooks.toggleTask?.(task);
      return true;
    }
    if (!(e.ctrlKey || e.metaKey)) return false;
    const pos = view.posAtCoords({x: e.clientX, y: e.clientY});
    if (pos === null) return false;
    e.preventDefault();
    return this.followAt(view, pos);
  }

  followAtCaret(view) {
    return this.followAt(view, view.state.selection.main.head);
  }

  // Follows the link, else the tag, at a position; whether there was one.
  followAt(view, pos) {
    const line = view.state.doc.lineAt(pos);
    const target = linkAt(line.text, pos - line.from);
    if (target) {
      this.hooks.follow(target);
      return true;
    }
    const tag = tagAt(line.text, pos - line.from);
    if (!tag || !this.hooks.followTag) return false;
    this.hooks.followTag(tag);
    return true;
  }

  // Ctrl+L on a task's line ticks or unticks it; elsewhere the key keeps its own meaning.
  toggleAtCaret(view) {
    if (view.state.readOnly || !this.hooks.toggleTask) return false;
    const task = taskAt(view.state.doc.toString(), view.state.selection.main.head);
    if (!task) return false;
    this.hooks.toggleTask(task);
    return true;
  }
}
