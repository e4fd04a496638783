// Deleting the window's vault, from the vault menu: what the deletion reaches (as whom, how many
// members, whether other devices follow), the vault's name to type, whether the notes go from
// every device too, and the deletion itself, which the service makes only for the right name.
// Once the vault is gone the window starts again on whatever vault it is bound to.
import {call, readError} from "./bridge.js";
import {deletionLines, sameName} from "./deletion_words.js";
import {afterPaint, ms, report} from "./metrics.js";
import {showBoundVault} from "./vaults.js";

const el = (id) => document.getElementById(id);

// hooks: leave() and back() as the switcher's, hold(held) to keep the window where it is while
// the deletion runs, and error(e).
export class VaultDelete {
  constructor(dialog, hooks) {
    this.dialog = dialog;
    this.hooks = hooks;
    this.name = "";
    this.busy = false;
    el("vault-delete-name").addEventListener("input", () => this.say(""));
    el("vault-delete-name").addEventListener("keydown", (e) => {
      if (e.key !== "Enter" || e.isComposing) return;
      e.preventDefault();
      this.confirm();
    });
    el("vault-delete-confirm").addEventListener("click", () => this.confirm());
    el("vault-delete-cancel").addEventListener("click", () => dialog.close());
    // A deletion under way finishes in the service; the dialog stays until it answers.
    dialog.addEventListener("cancel", (e) => {
      if (this.busy) e.preventDefault();
    });
  }

  async show() {
    const asked = performance.now();
    let status;
    try {
      status = await call("DeleteVaultStatus");
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    const answered = performance.now();
    this.name = (status && status.name) || "";
    const {may, lines} = deletionLines(status);
    el("vault-delete-title").textContent = `Delete “${this.name}”`;
    el("vault-delete-facts").replaceChildren(...lines.map((text) => {
      const p = document.createElement("p");
      p.textContent = text;
      return p;
    }));
    el("vault-delete-form").hidden = !may;
    el("vault-delete-confirm").hidden = !may;
    el("vault-delete-label").textContent = `Type the vault's name, “${this.name}”, to delete it`;
    el("vault-delete-name").value = "";
    el("vault-delete-files").checked = false;
    this.say("");
    this.dialog.showModal();
    (may ? el("vault-delete-name") : el("vault-delete-cancel")).focus();
    await afterPaint();
    const shown = may ? `as ${status.as || "owner"}, ${status.members} members` : "not allowed";
    report(`panel delete ${ms(performance.now() - asked)} ms, the call ${ms(answered - asked)} ms, ` +
        shown);
  }

  say(text, error = false) {
    const line = el("vault-delete-status");
    line.textContent = text;
    line.classList.toggle("error", error);
  }

  setBusy(busy) {
    this.busy = busy;
    for (const id of ["vault-delete-name", "vault-delete-files", "vault-delete-confirm",
      "vault-delete-cancel"]) {
      el(id).disabled = busy;
    }
  }

  async confirm() {
    if (this.busy || el("vault-delete-confirm").hidden) return;
    const typed = el("vault-delete-name").value;
    // A mistyped name leaves the open note where it is; the service checks the name again.
    if (!sameName(typed, this.name)) {
      this.say("the name typed is not the vault's name", true);
      el("vault-delete-name").select();
      return;
    }
    this.setBusy(true);
    this.say(`Deleting “${this.name}”…`);
    // The note is let go first, so nothing of it reaches the vault the window shows next.
    this.hooks.hold(true);
    try {
      await this.hooks.leave();
      await call("DeleteVault", typed, el("vault-delete-files").checked);
    } catch (e) {
      this.hooks.hold(false);
      this.setBusy(false);
      this.say(readError(e).message, true);
      el("vault-delete-name").focus();
      await this.hooks.back();
      return;
    }
    await showBoundVault({name: this.name, reason: "deleted-here"});
  }
}
