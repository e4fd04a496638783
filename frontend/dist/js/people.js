// Who may do what, wired to the page: the tree toolbar's `people` opens the vault's people panel
// (or Ctrl+Shift+J), `access` the access panel of the selected row (or Ctrl+Shift+X); and the
// editor follows what the copy allows, asked again whenever the vault changes: a copy held to
// read takes no typing, and one where this person may not comment offers no comment buttons.
import {call, on} from "./bridge.js";
import {AccessPanel} from "./access_panel.js";
import {PeoplePanel} from "./people_panel.js";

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

  let readOnly = false;
  async function followCopy() {
    let locked = false, mayComment = true;
    try {
      [locked, mayComment] = await Promise.all([call("VaultReadOnly"), call("VaultMayComment")]);
    } catch {
      return;
    }
    // Without a coordinator both answer false: only a copy that says it is read-only locks.
    page.editor.setVaultReadOnly(Boolean(locked));
    for (const id of kCommentButtons) {
      const b = $(id);
      if (b) b.disabled = Boolean(locked) && !mayComment;
    }
    if (Boolean(locked) !== readOnly) {
      readOnly = Boolean(locked);
      if (readOnly) page.state(mayComment ? "Shared with you to comment on" : "Shared with you to read");
    }
  }
  on("vault:changed", followCopy);

  return {openPeople: () => people.open(), openAccess, followCopy};
}
