// Sharing, wired to the page: the tree toolbar's `share` opens the sharing panel of the selected
// row (or Ctrl+Shift+E), `open-link` (or Ctrl+Shift+K) the dialog that opens a link somebody sent, and the tree's
// "Shared with me" section lists what others share; the toolbar's rename, move and trash act on a
// note picked there through the shared methods. A vault joined by a link opens in the window the
// link was opened from.
import {ask} from "./ask.js";
import {call} from "./bridge.js";
import {LinkDialog} from "./link_dialog.js";
import {SharePanel} from "./share_panel.js";
import {SharedSection} from "./shared_tree.js";
import {showBoundVault} from "./vaults.js";

const $ = (id) => document.getElementById(id);

// page: tree, error(e), done() (the focus back to the editor), openShared(note), loadTree(),
// closeShared(note) (the note leaves the editor when it was open).
export function setUpSharing(page) {
  const panel = new SharePanel({done: page.done});
  const links = new LinkDialog({
    done: page.done,
    accepted: () => page.loadTree(),
    // The join opened the vault for this window: the page starts again on it.
    joined: () => showBoundVault(),
  });
  const shared = new SharedSection({
    open: (note) => page.openShared(note),
    selected: () => {},
    error: page.error,
  });
  const openPanel = () => {
    const node = page.tree.selected();
    if (node) panel.open(node);
  };
  $("share").addEventListener("click", openPanel);
  $("open-link").addEventListener("click", () => links.open());

  async function rename(note) {
    const title = await ask(`New name of “${note.title}”`, note.title);
    if (title === null) return;
    await call("RenameSharedNote", note.id, title.trim());
  }

  async function move(note) {
    const targets = shared.moveTargets();
    const chosen = await ask(`Move “${note.title}” to the folder`, "", targets.map(([name]) => name));
    if (chosen === null) return;
    const target = targets.find(([name]) => name === chosen);
    if (!target) throw new Error("that folder is not part of what was shared with you");
    await call("MoveSharedNote", note.id, target[1]);
  }

  async function trash(note) {
    await page.closeShared(note);
    await call("TrashSharedNote", note.id);
  }

  const actions = {rename, move, trash};

  return {
    load: () => shared.load(),
    unpick: () => shared.unpick(),
    openLink: () => links.open(),
    openPanel,

    // Runs the toolbar's `action` on the note picked in "Shared with me": false when none is.
    async actOnPicked(action) {
      const note = shared.picked;
      if (!note) return false;
      await actions[action](note);
      await shared.load();
      return true;
    },
  };
}
