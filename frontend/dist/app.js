// The page: start-up, the three panes, the search box and the banner, wired to the service's
// methods and events.
import {call, emit, on} from "./js/bridge.js";
import {ask} from "./js/ask.js";
import {Attachments} from "./js/attach.js";
import {BacklinksPane} from "./js/backlinks.js";
import {BoardView} from "./js/board/board_view.js";
import {DevicesDialog, FirstRunPairing} from "./js/devices.js";
import {Dictation} from "./js/dictation.js";
import {noteEmbeds} from "./js/embeds.js";
import {setUpDrops} from "./js/drops.js";
import {AssetCache} from "./js/board/sources.js";
import {NoteEditor} from "./js/editor.js";
import {LivePresence} from "./js/presence.js";
import {ProtectionPanel} from "./js/protection.js";
import {followIndex} from "./js/index_progress.js";
import {followReading} from "./js/reading.js";
import {Inbox} from "./js/inbox.js";
import {setUpPanels, today} from "./js/panels.js";
import {isPageFault} from "./js/page_fault.js";
import {askReportQuestion} from "./js/report_question.js";
import {afterPaint, keyAnswered, ms, pushAnswered, report, reportPushes} from "./js/metrics.js";
import {firstNote} from "./js/first_note.js";
import {FirstRunRecovery} from "./js/recovery.js";
import {RelatedNotes} from "./js/related.js";
import {SearchBox} from "./js/search.js";
import {UnlinkedMentions} from "./js/unlinked.js";
import {setUpPeople} from "./js/people.js";
import {setUpSharing} from "./js/sharing.js";
import {shownName} from "./js/shown_name.js";
import {showError, showState} from "./js/status.js";
import {followFocus, SyncMark, SyncPanel} from "./js/sync_panel.js";
import {addressHue, applyTheme, followSystem} from "./js/theme.js";
import {displayName, folderOf, NoteTree} from "./js/tree.js";
import {VaultCheck} from "./js/vault_check.js";
import {VaultDelete} from "./js/vault_delete.js";
import {VaultProperties} from "./js/vault_properties.js";
import {goneFromAddress, openFolder, VaultSwitcher} from "./js/vaults.js";

const $ = (id) => document.getElementById(id);
const isBoard = (path) => /\.svg$/i.test(path);
// The note or whiteboard the middle pane shows.
const shownPath = () => board.path || editor.path;
const pageStart = performance.now();
let startReported = false;
// Set once a vault is shown; a window shows one vault for its life.
let entered = false;
// A note the program asked this window to open before the vault's first note was chosen; it is
// opened in place of the last one.
let askedNote = "";
let firstChosen = false;
// A vault opened for the first time may list its notes only once it has taken its folder in: the
// first note then opens as soon as the tree holds one, unless the person opened something first.
let firstAwaited = false;

const tree = new NoteTree($("tree"), {
  onOpen: (path) => openNote(path),
  onSelect: (node) => {
    sharing.unpick();
    panels.treeSelected(node);
  },
});
const assets = new AssetCache(showError);
const board = new BoardView({
  error: showError,
  state: showState,
  follow: (from, target) => followLink(target, from),
  answered: pushAnswered,
  assets,
  ask: (label) => ask(label),
});
const editor = new NoteEditor($("editor"), {
  // While a whiteboard is shown, the focus the editor would take goes to the board.
  focus: () => board.shown && (board.focus(), true),
  embeds: (path) => noteEmbeds({path, assets}),
  follow: (target) => followLink(target),
  error: showError,
  answered: pushAnswered,
  keyed: keyAnswered,
  notes: () => tree.notes(),
  state: (s) => { if (s !== "failed") showNoteState(s === "saved" ? "Saved" : "Editing…"); },
  followTag: (tag) => panels.editorHooks.followTag(tag),
  toggleTask: (task) => panels.editorHooks.toggleTask(task),
  updated: (u) => {
    panels.editorHooks.updated(u);
    presence.updated(u);
  },
  shown: (path) => {
    presence.shown(path);
    people.followCopy();
  },
});
const presence = new LivePresence(editor, {error: showError});
const backlinks = new BacklinksPane($("backlinks"), {
  open: (path) => openNote(path),
  error: showError,
  tagFor: (path) => panels.tagOf(path),
});
const dictation = new Dictation(editor, showError);
const related = new RelatedNotes($("related"), {open: (path) => openNote(path), error: showError});
const unlinked = new UnlinkedMentions($("unlinked-section"), $("unlinked"), {
  error: showError,
  linked: () => backlinks.show(shownPath()),
});
const searchBox = new SearchBox($("search"), $("search-results"), {
  open: (path) => openNote(path),
  done: () => editor.focus(),
  error: showError,
  ask: (question) => panels.askNotes(question),
});
const panels = setUpPanels({
  editor, tree, error: showError, state: showState,
  openNote: (path, opener) => openNote(path, opener),
  cursorsShown: (show) => presence.setShown(show),
  loadTree: () => loadTree(),
  targetFolder: () => targetFolder(),
  followLink: (target) => followLink(target),
  openInbox: () => inbox.open(),
  openKnownVault: (id, name) => switcher.run(() => switcher.openKnown(id, name)),
  openDevices: () => devices.open(),
});
const sharing = setUpSharing({
  tree, error: showError, done: () => editor.focus(),
  openShared: (note) => openShared(note),
  closeShared: async (note) => {
    if (editor.path !== sharedLabel(note)) return;
    await editor.clear();
    titleFor("");
  },
  loadTree: () => loadTree(),
});
const people = setUpPeople({tree, editor, done: () => editor.focus(), state: showState});
// What ShowingNote answered for the note opened last: where its news is.
let lastShown = null;
const inbox = new Inbox($("inbox-button"), $("inbox"), {
  open: (path) => openNote(path),
  shown: () => lastShown,
  mention: (start, end) => editor.selectPoints(start, end),
  thread: (id) => panels.showThread(id),
  error: showError,
  done: () => editor.focus(),
});
const attachments = new Attachments({
  editor, board, error: showError, state: showState,
  folder: () => targetFolder(),
  open: (path) => openNote(path),
  done: () => editor.focus(),
});
setUpDrops({
  editor, board, error: showError, state: showState,
  importDocument: (target, name) => attachments.importDocument(target, name),
});
const vaultHooks = {leave: leaveNote, back: backToNote, error: showError};
const protection = new ProtectionPanel({done: () => editor.focus()});
const vaultProperties = new VaultProperties($("vault-properties"),
                                            {...vaultHooks, protection: () => protection.open()});
new VaultCheck($("vault-check"), $("vault-menu"), {done: () => editor.focus()});
const syncPanel = new SyncPanel($("sync"), {error: showError, done: () => editor.focus()});
const syncMark = new SyncMark($("sync-mark"), {
  error: showError,
  changed: (record) => syncPanel.stateChanged(record),
});
$("sync-mark").addEventListener("click", () => syncPanel.open(syncMark.record));
const devices = new DevicesDialog($("devices"), {done: () => editor.focus()});
$("sync-pair").addEventListener("click", () => {
  $("sync").close();
  devices.open();
});
const firstRunPairing = new FirstRunPairing({enter: () => enterVault()});
const firstRunRecovery = new FirstRunRecovery({enter: () => enterVault()});
const vaultDelete = new VaultDelete($("vault-delete"), {
  ...vaultHooks,
  hold: (held) => switcher.hold(held),
});
const switcher = new VaultSwitcher($("vault-switcher"), $("vault-menu"), {
  ...vaultHooks,
  state: showState,
  properties: () => vaultProperties.show(),
  deletion: () => vaultDelete.show(),
});

// ---- Start ----

async function start() {
  listen();
  // Events sent before now went unheard; the program holds a note it is to open until this.
  emit("page:ready");
  try {
    await applyTheme(addressHue(), false);
  } catch (e) {
    showError(e);
  }
  followSystem(showError);
  // A locked device opens nothing before the person unlocks it.
  await protection.untilUnlocked();
  let info;
  try {
    info = await call("StartupVault");
  } catch (e) {
    showError(e);
    return;
  }
  if (info && info.firstRun) {
    await showFirstRun();
  } else if (info && info.path) {
    await enterVault();
  } else {
    showState("No vault is open");
  }
  tellGone();
  try {
    const link = await call("TakePendingDeepLink");
    if (link) deepLink(link);
  } catch (e) {
    showError(e);
  }
}

// A vault that left the window before the page started again is told of once.
function tellGone() {
  const text = goneFromAddress();
  if (!text) return;
  $("vault-gone-text").textContent = text;
  $("vault-gone").showModal();
  $("vault-gone-ok").focus();
  report(`panel gone ${ms(performance.now() - pageStart)} ms, ${text}`);
}

async function showFirstRun() {
  $("workspace").hidden = true;
  $("first-run").hidden = false;
  $("start-fresh").focus();
  firstRunRecovery.show();
  await afterPaint();
  report(`panel first run ${ms(performance.now() - pageStart)} ms`);
}

// A folder of notes the person already has becomes the vault.
$("open-notes").addEventListener("click", async () => {
  $("open-notes").disabled = true;
  try {
    const path = await call("PickOpenVaultFolder");
    if (path) await openFolder(path, {show: enterVault});
  } catch (e) {
    showError(e);
  } finally {
    $("open-notes").disabled = false;
    // The button was disabled while the question was open, so the dialog had nowhere to give
    // the focus back: Tab and Enter would reach nothing.
    if (!$("first-run").hidden && !document.querySelector("dialog[open]")) $("open-notes").focus();
  }
});

$("start-fresh").addEventListener("click", async () => {
  $("start-fresh").disabled = true;
  try {
    await call("StartFresh");
    await enterVault();
  } catch (e) {
    showError(e);
  } finally {
    $("start-fresh").disabled = false;
  }
});

async function enterVault() {
  if (entered) return;
  entered = true;
  $("first-run").hidden = true;
  $("workspace").hidden = false;
  // The trash and the settings are a vault's: the first run shows neither.
  $("topbar-tools").hidden = false;
  try {
    const hue = await call("VaultHue");
    if (hue) await applyTheme(hue.hue, hue.own);
  } catch (e) {
    showError(e);
  }
  syncMark.follow();
  inbox.follow();
  people.followCopy();
  followFocus(showError);
  // The search index is built in the background, so the first search does not wait for it.
  call("PrewarmSearch").catch(showError);
  switcher.show().catch(showError);
  await loadTree();
  let last = "";
  try {
    const settings = await call("GetSettings");
    last = (settings && settings.lastOpenNote) || "";
  } catch (e) {
    showError(e);
  }
  panels.entered();
  if (askedNote) last = askedNote;
  else if (!last || !tree.has(last)) last = firstNote(tree.nodes);
  firstChosen = true;
  if (last) {
    await openNote(last);
  } else {
    showState("This vault has no notes yet");
    // The window may still carry the title of the vault it showed before.
    titleFor("");
    firstAwaited = true;
  }
  showMissing(0);
  try {
    await askReportQuestion();
  } catch (e) {
    showError(e);
  }
  // A focus the person moved while the question was asked for stays where they put it.
  if (!document.activeElement || document.activeElement === document.body) editor.focus();
}

// ---- Tree ----

let treeRefresh = null;

async function loadTree() {
  const asked = performance.now();
  let nodes;
  try {
    nodes = await call("Tree");
  } catch (e) {
    showError(e);
    return;
  }
  const answered = performance.now();
  const count = tree.set(nodes);
  sharing.load();
  if (firstAwaited && count > 0 && !shownPath()) openNote(firstNote(tree.nodes));
  if (shownPath()) {
    tree.reveal(shownPath());
    titleFor(shownPath());
  }
  await afterPaint();
  const now = performance.now();
  report(`tree ${ms(now - asked)} ms, ${count} notes, drawn in ${ms(now - answered)} ms`);
}

// Many changes arrive in bursts (a folder moved, a sync round): one reload for the burst.
function refreshSoon() {
  clearTimeout(treeRefresh);
  treeRefresh = setTimeout(() => {
    loadTree();
    backlinks.show(shownPath());
    unlinked.show(shownPath());
    panels.vaultChanged();
  }, 250);
}

// The folder new items go into: the selected folder, else the folder of the selected note.
function targetFolder() {
  const node = tree.selected();
  if (!node) return folderOf(shownPath());
  return node.isDir ? node.relPath : folderOf(node.relPath);
}

$("new-note").addEventListener("click", () => act(async () => {
  const title = await ask("Name of the new note");
  if (title === null) return;
  const path = await call("CreateNote", targetFolder(), title.trim());
  await loadTree();
  // A new note holds only its heading: writing goes on below it.
  if (await openNote(path)) editor.caretToEnd();
}));

$("new-board").addEventListener("click", () => act(async () => {
  const title = await ask("Name of the new whiteboard");
  if (title === null) return;
  const made = await call("CreateWhiteboardIn", targetFolder(), title.trim());
  await loadTree();
  await openNote(made.path);
}));

$("new-folder").addEventListener("click", () => act(async () => {
  const name = await ask("Name of the new folder");
  if (name === null) return;
  const path = await call("CreateFolder", targetFolder(), name.trim());
  tree.expanded.add(path);
  await loadTree();
  tree.select(path, true);
}));

$("rename").addEventListener("click", () => act(async () => {
  if (await sharing.actOnPicked("rename")) return;
  const node = tree.selected();
  if (!node) return;
  const name = await ask(`New name of “${node.isDir ? node.name : displayName(node)}”`,
                         node.isDir ? node.name : displayName(node));
  if (name === null) return;
  const to = node.isDir ? await call("RenameFolder", node.relPath, name.trim())
                        : await call("RenameNote", node.relPath, name.trim());
  moved(node.relPath, to);
  await loadTree();
  tree.select(to);
}));

$("move").addEventListener("click", () => act(async () => {
  if (await sharing.actOnPicked("move")) return;
  const node = tree.selected();
  if (!node) return;
  const folders = tree.folders().filter((f) => f !== node.relPath && !f.startsWith(node.relPath + "/"));
  const label = node.isDir ? node.name : displayName(node);
  const folder = await ask(`Move “${label}” to the folder`, folderOf(node.relPath), folders,
                           "(the vault's top)");
  if (folder === null) return;
  const to = await call("Move", node.relPath, folder);
  moved(node.relPath, to);
  await loadTree();
  tree.select(to);
}));

$("trash").addEventListener("click", () => act(async () => {
  if (await sharing.actOnPicked("trash")) return;
  const node = tree.selected();
  if (!node) return;
  const open = shownPath();
  if (open === node.relPath || open.startsWith(node.relPath + "/")) {
    await editor.clear();
    await board.close();
    showEditor();
  }
  await call("MoveToTrash", node.relPath);
  await loadTree();
  if (!shownPath()) {
    backlinks.show("");
    unlinked.show("");
    related.show("");
    titleFor("");
    panels.noteCleared();
  }
}));

// A toolbar action; the editor has the focus again once it is done.
async function act(fn) {
  firstAwaited = false;
  try {
    await fn();
  } catch (e) {
    showError(e);
  }
  editor.focus();
}

// ---- Notes ----

let opening = 0;

async function openNote(path, opener) {
  firstAwaited = false;
  const ticket = ++opening;
  const asked = performance.now();
  if (!opener) panels.noteOpening(path);
  let opened;
  try {
    opened = !opener && isBoard(path) ? await openBoard(path, asked) : await openText(path, opener);
  } catch (e) {
    showError(e);
    return false;
  }
  if (!opened || ticket !== opening) return false;
  // A tag's page is known by its path only once opened.
  path = shownPath();
  panels.noteOpened(path, asked);
  tree.reveal(path);
  titleFor(path);
  showNoteState("Saved");
  await afterPaint();
  const painted = performance.now();
  if (!board.path) report(`open ${ms(painted - asked)} ms, the call ${ms(editor.openCallMs)} ms, ${path}`);
  if (!startReported) {
    startReported = true;
    report(`start ${ms(painted - pageStart)} ms`);
  }
  backlinks.show(path);
  unlinked.show(path);
  related.show(path);
  // The note's notices are cleared, and no more come for it while it is in front.
  lastShown = null;
  try {
    lastShown = await call("ShowingNote", path);
  } catch (e) {
    showError(e);
  }
  // A day's note not yet written to is not a note to come back to.
  if (board.path || !editor.ghost) call("SetLastOpenNote", path).catch(showError);
  return true;
}

// A whiteboard takes the editor's place; the note open before is let go.
async function openBoard(path, asked) {
  await editor.clear();
  $("editor").hidden = true;
  return board.open(path, asked);
}

async function openText(path, opener, reopener) {
  if (board.path) await board.close();
  showEditor();
  return editor.open(path, opener, reopener);
}

// The editor's name for a note shared with this person, which has no path in this vault.
function sharedLabel(note) {
  return `Shared with me/${note.title}`;
}

// A note shared with this person opens by its id; its attachments are fetched beside it.
async function openShared(note) {
  firstAwaited = false;
  ++opening;
  try {
    const label = sharedLabel(note);
    if (!(await openText(label, () => call("OpenSharedDoc", note.id),
                         (rel, shown) => call("ReopenSharedDoc", note.id, shown)))) return;
    $("note-title").textContent = shownName(label);
    call("FetchSharedAssets", note.id, note.scope).catch(showError);
  } catch (e) {
    showError(e);
  }
}

function showEditor() {
  $("editor").hidden = false;
}

// Before the window may show another vault, the open note is pushed and let go; it opens again
// when the window stays on this vault after all.
let leftNote = "";

async function leaveNote() {
  leftNote = shownPath();
  await editor.release();
  await board.close();
}

async function backToNote() {
  if (leftNote && !shownPath()) await openNote(leftNote);
  else editor.focus();
}

// Today's daily note, by the local calendar; made only once something is typed into it.
async function openToday() {
  const day = today();
  const path = await call("DailyNotePath", day);
  if (await openNote(path, () => call("OpenDailyDoc", day))) editor.caretToEnd();
}

let shownTitle = null;

// The open note's path above the editor and its name in the window title; the title is set
// again whenever the name changes (a rename, or a tree that lists the note only now).
// How the open note stands; a note this person may not change says why instead.
function showNoteState(text) {
  showState(people.lockedWhy() || text);
}

function titleFor(path) {
  $("note-title").textContent = shownName(path);
  const title = path ? shownName(tree.nameOf(path)) : "";
  if (title === shownTitle) return;
  shownTitle = title;
  call("TitleWindow", title).catch(showError);
}

function moved(from, to) {
  if (!to || from === to) return;
  if (editor.moved(from, to) || board.moved(from, to)) {
    titleFor(shownPath());
    call("SetLastOpenNote", shownPath()).catch(showError);
  }
  if (tree.expanded.delete(from)) tree.expanded.add(to);
}

async function followLink(target, from = shownPath()) {
  try {
    const link = await call("ResolveLink", from, target);
    if (!link || !link.relPath) {
      showError(new Error(`No note is named “${target}”`));
      return;
    }
    await openNote(link.relPath);
    if (link.place && link.relPath === editor.path) editor.placeCaret(link.place.start);
  } catch (e) {
    showError(e);
  }
}

// A "tavry://" link that reached the program. A note link opens its note when it is in this vault;
// otherwise the line says where the note is. The link itself is never shown: a pairing link
// carries its one-time code, which a device without a vault offers to pair with.
async function deepLink(link) {
  if (typeof link !== "string") return;
  if (!entered && !$("first-run").hidden && /^tavry:\/\/pair\//i.test(link)) {
    firstRunPairing.offer(link);
    return;
  }
  if (!/^tavry:\/\/note\//i.test(link)) {
    showState(/^tavry:\/\/pair\//i.test(link) ? "A pairing link was received" : "A link was received");
    return;
  }
  let where;
  try {
    where = await call("LocateNoteLink", link);
  } catch (e) {
    showError(e);
    return;
  }
  const texts = {
    trashed: "The linked note is in the trash",
    missing: "The linked note is not in this vault",
    switch: `The linked note is in the vault “${where.vaultName}”`,
    elsewhere: `The linked note is in “${where.vaultName}”, a vault on another of your devices`,
  };
  if (where.status === "found") await openNote(where.rel);
  else showState(texts[where.status] || "The link names no note this device knows");
}

// ---- Missing files ----

// The engine holds back the removal of many note files that vanished at once and tells how many
// it holds; the banner names them and offers to write them back or to trash the notes.
async function showMissing(held) {
  let paths = [];
  try {
    paths = (await call("MissingNoteFiles")) || [];
  } catch (e) {
    showError(e);
  }
  const count = paths.length || (Number.isInteger(held) ? held : 0);
  $("banner").hidden = count === 0;
  if (!count) return;
  const named = paths.slice(0, 3).join(", ");
  const more = paths.length > 3 ? ` and ${paths.length - 3} more` : "";
  $("banner-text").textContent = (count === 1 ? "A note's file vanished from disk" :
      `${count} notes' files vanished from disk`) + (named ? `: ${named}${more}` : "");
}

async function resolveMissing(trash) {
  for (const b of ["banner-restore", "banner-trash"]) $(b).disabled = true;
  try {
    await call("ResolveMissingNoteFiles", trash);
    $("banner").hidden = true;
    refreshSoon();
  } catch (e) {
    showError(e);
  } finally {
    for (const b of ["banner-restore", "banner-trash"]) $(b).disabled = false;
  }
}
$("banner-restore").addEventListener("click", () => resolveMissing(false));
$("banner-trash").addEventListener("click", () => resolveMissing(true));

// ---- Events and keys ----

function listen() {
  followReading($("tree-reading"), showState, () => {
    refreshSoon();
    if (searchBox.input.value.trim()) searchBox.run();
  });
  on("vault:ready", () => refreshSoon());
  on("vault:changed", () => refreshSoon());
  on("note:changed", (rel) => {
    editor.noteChanged(rel);
    board.noteChanged(rel);
    panels.noteChanged(rel);
    refreshSoon();
  });
  // Another window of this vault changed a whiteboard.
  on("canvas:changed", (rel) => board.noteChanged(rel));
  on("note:moved", (m) => {
    if (m && typeof m.from === "string") moved(m.from, m.to);
    refreshSoon();
  });
  on("vault:missingFiles", (held) => showMissing(held));
  followIndex($("index-progress"), () => related.refresh());
  // Only the first-run panel waits for a vault to appear; a shown vault just refreshes.
  on("vaults:changed", async () => {
    if (entered) return refreshSoon();
    try {
      const info = await call("StartupVault");
      if (info && info.path && !info.firstRun) await enterVault();
    } catch (e) {
      showError(e);
    }
  });
  on("deeplink:url", (link) => deepLink(link));
  // A clicked notification or tray row names a note of this window's vault.
  on("capture:open", (path) => {
    if (typeof path !== "string" || !path) return;
    if (firstChosen) openNote(path);
    else askedNote = path;
  });
}

// The keys the welcome note promises. Ctrl-Alt-N makes a note too, for a browser that keeps
// Ctrl-N for a new window.
function shortcut(e) {
  if (!entered || document.querySelector("dialog[open]")) return null;
  const panel = panels.key(e);
  if (panel) return panel;
  const mod = e.ctrlKey || e.metaKey;
  if (mod && e.shiftKey && !e.altKey && e.key.toLowerCase() === "s") {
    return () => syncPanel.open(syncMark.record);
  }
  if (mod && e.shiftKey && !e.altKey && e.key.toLowerCase() === "d") return () => devices.open();
  if (mod && e.shiftKey && !e.altKey && e.key.toLowerCase() === "m") return () => dictation.toggle();
  if (mod && e.shiftKey && !e.altKey && e.key.toLowerCase() === "f") return () => attachments.pick();
  if (mod && e.shiftKey && !e.altKey && e.key.toLowerCase() === "k") return () => sharing.openLink();
  if (mod && e.shiftKey && !e.altKey && e.key.toLowerCase() === "e") return () => sharing.openPanel();
  if (mod && e.shiftKey && !e.altKey && e.key.toLowerCase() === "j") return () => people.openPeople();
  if (mod && e.shiftKey && !e.altKey && e.key.toLowerCase() === "x") return () => people.openAccess();
  if (!mod || e.shiftKey) return null;
  if (e.key === "n") return () => $("new-note").click();
  if (e.altKey) return e.key === "b" ? () => $("new-board").click() : null;
  if (e.key === "k" || e.key === "p") return () => searchBox.focus();
  if (e.key === "d") return () => act(openToday);
  return null;
}

window.addEventListener("keydown", (e) => {
  const run = shortcut(e);
  if (run) {
    e.preventDefault();
    run();
  } else if (e.key === "Escape" && !document.querySelector("dialog[open]") &&
             !$("editor").contains(document.activeElement) &&
             document.activeElement !== $("search") && !e.target.closest?.("[data-own-escape]")) {
    editor.focus();
  }
}, true);

// Edits still waiting for their debounce go out when the window is hidden or the page goes.
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState !== "hidden") return;
  editor.flush();
  reportPushes();
});
window.addEventListener("pagehide", () => editor.flush());

// A fault of the page itself is shown like any failure, written to the program's log and kept
// among the problems a report may one day carry (only after the person agreed to send it).
function pageFault(error) {
  showError(error);
  call("Debug", `error ${error && error.stack ? error.stack : error}`).catch(() => {});
  const message = error && error.message ? `${error.name || "Error"}: ${error.message}` : String(error);
  call("RecordProblem", "error", message, (error && error.stack) || "").catch(() => {});
}
window.addEventListener("error", (e) => {
  if (isPageFault(e.message, e.error)) {
    pageFault(e.error || e.message);
  } else {
    call("Debug", `page: ${e.message}`).catch(() => {});
  }
});
window.addEventListener("unhandledrejection", (e) => pageFault(e.reason));

// The window reloads the page when the process drawing it ended, "restarted" in its address;
// the page starts again on the note it showed last and says so once it stands, so that its start
// does not write over the notice.
function tellRestart() {
  const address = new URL(location.href);
  const why = address.searchParams.get("restarted");
  if (!why) return;
  address.searchParams.delete("restarted");
  history.replaceState(null, "", address);
  const notice = why === "memory" ?
    "The page ran out of memory and was reloaded; edits not yet saved may be lost" :
    "The page stopped unexpectedly and was reloaded; edits not yet saved may be lost";
  showError(notice);
  call("Debug", `told: ${notice}`).catch(() => {});
}

start().finally(tellRestart);
