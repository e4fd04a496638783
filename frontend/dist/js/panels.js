// The panels and dialogs around a note, wired to the page: properties above the editor, the carry
// bar on today's note, what changed since the person last looked (a note's above the editor, a
// selected folder's in the right pane), the tree's head, the right pane's tabs (the assistant's
// among them), and the history, trash, templates, tidy and settings dialogs, with the keys that
// reach them. The page calls the answered object's methods when a note opens, when the note or
// the vault changes, and for every key.
import {AgentsDialog} from "./agents.js";
import {AssistPanel} from "./assist_panel.js";
import {TidyDialog} from "./assist_tidy.js";
import {seqCounter} from "./assist_words.js";
import {call, on} from "./bridge.js";
import {codePointOffset, utf8Offset} from "./caret_map.js";
import {CarryBar} from "./carry.js";
import {CatchupBanner, FolderCatchupPane} from "./catchup.js";
import {HistoryDialog} from "./history.js";
import {parseTasks} from "./note_syntax.js";
import {PinsAndRecent} from "./pins.js";
import {PlanPanel} from "./plan_panel.js";
import {PropertiesPanel} from "./properties.js";
import {SettingsDialog} from "./settings.js";
import {SidePanes} from "./side_panes.js";
import {clearError} from "./status.js";
import {TemplatesDialog} from "./templates.js";
import {applyTheme, setScheme} from "./theme.js";
import {TrashView} from "./trash_view.js";
import {ViewsDialog} from "./views/views.js";

const $ = (id) => document.getElementById(id);

// The local calendar's day as YYYY-MM-DD.
export function today() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// page: editor, tree, openNote(path, opener) (answers whether it opened), loadTree(),
// targetFolder(), followLink(target), error(e), state(text), cursorsShown(show), openInbox(),
// openKnownVault(id, name), openDevices().
export function setUpPanels(page) {
  const {editor, error} = page;
  const back = () => editor.focus();
  // The tag whose page is open, for the backlinks pane to list the tag's notes; `openingTag` while
  // its page is being opened.
  let tagPage = null;
  let openingTag = "";

  const properties = new PropertiesPanel($("properties"), {
    error, follow: page.followLink, done: back,
    settled: (message) => clearError(message, "Saved"),
  });
  const carry = new CarryBar({editor, error, carried: page.state});
  const catchup = new CatchupBanner({error});
  const folderCatchup = new FolderCatchupPane({error, open: (path) => page.openNote(path)});
  // Seen marks taken over from the person's other devices.
  on("personal:changed", (part) => {
    if (part === "seen" && !$("catchup").hidden) catchup.show(editor.path);
    if (part === "folders" && !$("folder-catchup").hidden) folderCatchup.show(folderCatchup.path);
  });
  const side = new SidePanes({
    error,
    openTag: (tag) => followTag(tag),
    open: (path) => page.openNote(path),
    toggled: (rel) => editor.noteChanged(rel),
    asking: () => assist.focus(),
    openVault: (id, name) => page.openKnownVault(id, name),
  }, editor);
  // The vault's store opening answers whether a plan claims it.
  on("vault:ready", () => side.plansChanged());
  on("members:changed", () => side.plansChanged());
  on("person:changed", () => side.plansChanged());
  const pins = new PinsAndRecent({
    error,
    open: (path) => page.openNote(path),
    name: (path) => page.tree.nameOf(path),
    pinned: () => showPinned(),
  });
  // The properties panel shows what a restore, or its undo or redo, set.
  const propertiesBack = (path) => {
    if (path === editor.path) properties.show(path);
  };
  const history = new HistoryDialog({
    editor, error, done: back,
    restored: (path, text) => {
      page.state(text);
      propertiesBack(path);
    },
    propertiesBack,
  });
  const trash = new TrashView({
    error, done: back,
    restored: async (path, text) => {
      await page.loadTree();
      page.state(text);
    },
    changed: () => pins.load(),
  });
  const templates = new TemplatesDialog({
    editor, error, done: back,
    inserted: (t) => editor.insertAtCaret(t.text, t.cursor >= 0 ? utf8Offset(t.text, t.cursor) : -1, true),
    created: async (made) => {
      await page.loadTree();
      if (!(await page.openNote(made.path))) return;
      const text = editor.text();
      if (made.cursor >= 0) editor.placeCaret(codePointOffset(text, utf8Offset(text, made.cursor)));
      else editor.caretToEnd();
    },
    made: async (path, text) => {
      await page.loadTree();
      await page.openNote(path);
      page.state(text);
    },
  });
  const settings = new SettingsDialog({
    error, done: back,
    recolour: (hue, own, scheme) => {
      setScheme(scheme);
      return applyTheme(hue, own);
    },
    folders: () => page.loadTree(),
    cursorsShown: (show) => page.cursorsShown(show),
    note: () => editor.path,
    openDevices: () => page.openDevices(),
  });

  const nextSeq = seqCounter();
  const assist = new AssistPanel({
    error, nextSeq,
    open: (rel) => (editor.path === rel ? true : page.openNote(rel)),
    // A whiteboard cited opens without a passage to choose.
    showPassage: (rel, start, end) => editor.path === rel && editor.choosePassage(start, end),
    setUp: () => settings.open(performance.now(), true),
  });
  const tidy = new TidyDialog({editor, nextSeq, started: () => assist.overtaken(), done: back});
  $("assist-tidy").addEventListener("click", () => tidy.open());

  $("note-pin").addEventListener("click", () => pins.toggle(editor.path));
  $("note-history").addEventListener("click", () => openHistory(false));
  $("new-from-template").addEventListener("click", () => templates.open("new", page.targetFolder()));
  $("open-trash").addEventListener("click", () => trash.open());
  $("open-settings").addEventListener("click", () => settings.open());
  const views = new ViewsDialog({error, done: back, open: (path) => page.openNote(path)});
  $("open-views").addEventListener("click", () => views.open());
  const agents = new AgentsDialog({error, done: back, changed: () => page.loadTree()});
  $("open-agents").addEventListener("click", () => agents.open());
  const plans = new PlanPanel({error, done: back});
  $("plans").addEventListener("click", () => plans.open());

  function showPinned() {
    const pinned = pins.isPinned(editor.path);
    $("note-pin").textContent = pinned ? "★ Pinned" : "☆ Pin";
    $("note-pin").setAttribute("aria-pressed", String(pinned));
  }

  async function followTag(tag) {
    openingTag = tag;
    try {
      await page.openNote(tag, () => call("OpenTagDoc", tag));
    } finally {
      openingTag = "";
    }
  }

  // The history of the open note, or with `selected` of the tree's selected row (a folder's
  // events for a folder).
  async function openHistory(selected) {
    const since = performance.now();
    const node = selected ? page.tree.selected() : null;
    if (node && node.isDir) return history.open(node.relPath, true, since);
    const path = node ? node.relPath : editor.path;
    if (!path) return;
    if (path !== editor.path && !(await page.openNote(path))) return;
    await history.open(editor.path, false, since);
  }

  async function toggleTask(task) {
    const path = editor.path;
    try {
      // The edits typed so far go first, so the task is named in the text the service has.
      await editor.settle();
      const now = editor.path === path ? editor.text() : "";
      const same = parseTasks(now).find((t) => t.line === task.line);
      if (!same) return;
      await call("SetTaskChecked", path, same.ordinal, same.text, !same.checked);
      editor.noteChanged(path);
    } catch (e) {
      error(e);
    }
  }

  const keys = {
    plain: {t: () => insertTemplate(), ",": () => settings.open(), e: () => pins.focus()},
    // Ctrl+; and Ctrl+. are the desktop's emoji chooser in every text field.
    shift: {
      p: () => properties.focus(), h: () => openHistory(true),
      t: () => templates.open("new", page.targetFolder()), delete: () => trash.open(),
      c: () => carry.carry(),
      y: () => tidy.open(),
      l: () => views.open(),
      a: () => agents.open(),
      b: () => page.openInbox(),
      g: () => plans.open(),
    },
    alt: {p: () => pins.toggle(editor.path), m: () => side.addComment(), s: () => catchup.markSeen()},
  };

  function insertTemplate() {
    if (editor.path) templates.open("insert");
  }

  return {
    editorHooks: {followTag, toggleTask, updated: (u) => history.editorUpdated(u)},

    // The vault's window shows its notes: the tree's head is read.
    entered() {
      pins.load();
      side.plansChanged();
    },

    // A note is being opened: its properties are asked for beside it.
    noteOpening(path) {
      properties.prefetch(path);
    },

    // A note opened; `since` is when it was asked for.
    noteOpened(path, since) {
      if (openingTag) tagPage = {tag: openingTag, path};
      else if (tagPage && tagPage.path !== path) tagPage = null;
      // A page not yet written (a day's note, a tag's page) has no properties until it is.
      properties.show(editor.ghost ? "" : path, since);
      showPinned();
      side.noteShown(path);
      carry.hide();
      folderCatchup.hide();
      catchup.show(editor.ghost ? "" : path);
      const day = today();
      if (path && !path.endsWith(".svg")) {
        call("DailyNotePath", day).then((p) => p === path && editor.path === path && carry.show(day))
            .catch(error);
      }
    },

    noteCleared() {
      side.noteShown("");
      properties.show("");
      carry.hide();
      catchup.hide();
    },

    // A row of the tree was selected: a folder's catch-up is shown, a note's hides it.
    treeSelected(node) {
      if (node && node.isDir) folderCatchup.show(node.relPath);
      else folderCatchup.hide();
    },

    noteChanged(rel) {
      if (rel !== editor.path) return;
      properties.show(rel);
      side.noteChanged();
    },

    // A burst of changes in the vault settled.
    vaultChanged() {
      properties.forgetKeys();
      // A page written into for the first time is a note now, with properties of its own.
      if (editor.path && properties.path !== editor.path) properties.show(editor.path);
      side.changed();
      pins.load();
    },

    // Asks the vault a question in the ask tab (from the search box), which takes the focus.
    async askNotes(question) {
      await side.show("ask");
      await assist.start(question);
    },

    // Shows a thread of the open note in the comments tab.
    async showThread(id) {
      await side.show("comments", false);
      side.comments.reveal(id);
    },

    tagOf(path) {
      return tagPage && tagPage.path === path ? tagPage.tag : "";
    },

    // The action of a key pressed anywhere outside a dialog, or null.
    key(e) {
      const mod = e.ctrlKey || e.metaKey;
      const key = e.key.length === 1 ? e.key.toLowerCase() : e.key.toLowerCase();
      if (e.altKey && !mod && !e.shiftKey && ["1", "2", "3", "4", "5", "6", "7"].includes(key)) {
        return () => side.show(["backlinks", "tags", "tasks", "graph", "comments", "ask", "organisation"][Number(key) - 1]);
      }
      if (!mod) return null;
      const table = e.altKey ? (e.shiftKey ? {} : keys.alt) : e.shiftKey ? keys.shift : keys.plain;
      return table[key] || null;
    },
  };
}
