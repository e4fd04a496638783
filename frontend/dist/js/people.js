// Who may do what, wired to the page: the tree toolbar's `people` opens the vault's people panel
// (or Ctrl+Shift+J), `access` the access panel of the selected row (or Ctrl+Shift+X); and the
// editor follows what this person may do, asked again whenever the vault changes and a note
// opens: a copy held to read, or a folder they may not write in, takes no typing, and a copy where
// they may not comment offers no comment buttons.
import {call, on} from "./bridge.js";
import {AccessPanel} from "./access_panel.js";
import {PeoplePanel} from "./people_panel.js";
import {report} from "./metrics.js";
import {lockReason} from "./people_words.js";

const $ = (id) => document.getElementById(id);
const kCommentButtons = ["comment-add", "comment-note", "suggest"];

// page: tree, editor, done() (the focus back to the editor), state(text).
export function setUpPeople(page) {
  const people = new PeoplePanel({done: page.done});
  const access = new AccessPanel({done: page.done});
  const openAccess = () => {
    const node = page.tree.selected();
    if (node) access.open(node);
  };
  $("people").addEventListener("click", () => people.open());
  $("access").addEventListener("click", openAccess);

  // Whether the editor is locked, and why; told once each time it turns.
  let locked = "";
  async function followCopy() {
    const path = page.editor.path || "";
    const folder = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
    let readOnly = false, mayComment = true, mayWrite = true;
    try {
      [readOnly, mayComment, mayWrite] = await Promise.all([
        call("VaultReadOnly"), call("VaultMayComment"), path ? call("MayWriteFolder", folder) : true]);
    } catch {
      return;
    }
    // Without a coordinator both copy questions answer false: only a copy that says it is
    // read-only locks, and a folder this person may not write in.
    const why = lockReason({readOnly, mayComment, mayWrite, folder});
    page.editor.setVaultReadOnly(Boolean(why));
    for (const id of kCommentButtons) {
      const b = $(id);
      if (b) b.disabled = Boolean(readOnly) && !mayComment;
    }
    if (why === locked) return;
    locked = why;
    if (why || path) page.state(why || "Saved");
    report(`copy ${why ? `locked: ${why}` : "open"}`);
  }
  on("vault:changed", followCopy);

  // Why the open note takes no typing ("" when it does): what the status line says in place of
  // "Saved", which a locked note never is by this person's hand.
  const lockedWhy = () => locked;

  return {openPeople: () => people.open(), openAccess, followCopy, lockedWhy};
}
