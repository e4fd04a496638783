// The vault's properties, from the switcher: its name (typing another renames the vault's
// folder), where it lies, what it holds, the node it syncs through and this device's name, and
// the "Plaintext files" switch. Flipping the switch
// first shows what it changes in the folder, from the service's survey; turning the files off
// removes them once the person confirms, and nothing changes before.
import {call, readError} from "./bridge.js";
import {exportLine} from "./import_words.js";
import {report} from "./metrics.js";
import {count, removalLine, turningOffLines, turningOnLines} from "./plain_files_plan.js";
import {nodeLine} from "./sync_mark.js";
import {showBoundVault} from "./vaults.js";

const el = (id) => document.getElementById(id);

// hooks: leave() and back() as the switcher's (a rename shows the vault at its new place),
// error(e) and protection() (opens the device's protection panel).
export class VaultProperties {
  constructor(dialog, hooks) {
    this.dialog = dialog;
    this.hooks = hooks;
    this.info = null;
    this.plain = false;
    this.pending = null;  // the value the switch is to take once confirmed
    el("vault-name").addEventListener("keydown", (e) => {
      if (e.key !== "Enter" || e.isComposing) return;
      e.preventDefault();
      this.rename();
    });
    el("vault-rename").addEventListener("click", () => this.rename());
    // The switch keeps its state until the change is confirmed.
    el("plain-files").addEventListener("click", (e) => {
      e.preventDefault();
      this.plan(!this.plain);
    });
    el("plain-files-confirm").addEventListener("click", () => this.confirm());
    el("plain-files-cancel").addEventListener("click", () => this.hidePlan(true));
    el("vault-move").addEventListener("click", () => this.move());
    el("vault-export").addEventListener("click", () => this.exportVault());
    el("vault-protection").addEventListener("click", () => {
      dialog.close();
      hooks.protection();
    });
    el("vault-properties-close").addEventListener("click", () => dialog.close());
  }

  async show() {
    this.hidePlan(false);
    this.say("");
    let plain = false;
    try {
      [this.info, plain] = await Promise.all([call("CurrentVault"), call("PlainFiles")]);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    if (!this.info || !this.info.path) {
      this.hooks.error(new Error("no vault is open"));
      return;
    }
    el("vault-name").value = this.info.name;
    el("vault-path").textContent = this.info.path;
    el("vault-stats").textContent = "";
    el("vault-node").textContent = "";
    el("vault-device").textContent = "";
    this.setPlain(plain === true);
    this.dialog.showModal();
    el("vault-name").focus();
    report("panel vault properties shown");
    // The counts wait for the vault's files; the dialog is usable meanwhile.
    call("VaultProperties").then((p) => {
      if (!p || p.path !== this.info.path) return;
      el("vault-stats").textContent = statsLine(p);
      el("vault-node").textContent = nodeLine(p);
      el("vault-device").textContent = deviceLine(p);
    }, () => {});
  }

  setPlain(on) {
    this.plain = on;
    el("plain-files").checked = on;
    el("plain-files").setAttribute("aria-checked", String(on));
  }

  say(text, error = false) {
    const line = el("vault-properties-status");
    line.textContent = text;
    line.classList.toggle("error", error);
  }

  fail(e) {
    this.say(readError(e).message, true);
  }

  async rename() {
    const name = el("vault-name").value.trim();
    if (!this.info || !name || name === this.info.name) return;
    this.say(`Renaming the vault to “${name}”…`);
    try {
      await this.hooks.leave();
      await call("RenameVault", name);
    } catch (e) {
      this.fail(e);
      await this.hooks.back();
      return;
    }
    await showBoundVault();
  }

  // The folder dialog, then the vault's folder renamed there in one step and the window on it;
  // a failed move leaves the vault where it was, open again.
  async move() {
    if (!this.info) return;
    this.say("Choose where the vault's folder goes…");
    try {
      await this.hooks.leave();
      const moved = await call("MoveVaultDialog");
      if (!moved || !moved.path || moved.path === this.info.path) {
        this.say("");
        await this.hooks.back();
        el("vault-move").focus();
        return;
      }
    } catch (e) {
      this.fail(e);
      await this.hooks.back();
      return;
    }
    await showBoundVault();
  }

  // A ZIP of the vault's notes and attachments wherever the person saves it.
  async exportVault() {
    const button = el("vault-export");
    button.disabled = true;
    this.say("Exporting the vault…");
    try {
      const r = await call("ExportVault");
      this.say(exportLine(r));
    } catch (e) {
      this.fail(e);
    } finally {
      button.disabled = false;
      button.focus();
    }
  }

  // Shows what turning the files on or off would do, and waits for the person's word.
  async plan(on) {
    if (this.pending !== null) return;
    this.pending = on;
    el("plain-files").disabled = true;
    this.say("Looking at the vault's folder…");
    let plan;
    try {
      plan = await call("PlanPlainFiles");
    } catch (e) {
      this.hidePlan(false);
      this.fail(e);
      return;
    }
    if (this.pending !== on) return;
    this.say("");
    const lines = on ? turningOnLines(plan, this.info.path) : turningOffLines(plan, this.info.path);
    const box = el("plain-files-plan-text");
    box.replaceChildren(...lines.map((text) => {
      const p = document.createElement("p");
      p.textContent = text;
      return p;
    }));
    el("plain-files-confirm").textContent = on ? "Turn them on" : "Turn off and remove the files";
    el("plain-files-confirm").classList.toggle("danger", !on);
    el("plain-files-plan").hidden = false;
    // Removing files is the step to be sure of; Enter alone does not take it.
    (on ? el("plain-files-confirm") : el("plain-files-cancel")).focus();
  }

  hidePlan(refocus) {
    this.pending = null;
    el("plain-files-plan").hidden = true;
    el("plain-files").disabled = false;
    if (refocus) el("plain-files").focus();
  }

  async confirm() {
    const on = this.pending;
    if (on === null) return;
    el("plain-files-confirm").disabled = true;
    this.say(on ? "Writing every note's file…" : "Removing the files…");
    try {
      await call("SetPlainFiles", on);
      this.setPlain(on);
      if (on) {
        this.say("Every note is kept as a Markdown file in the folder now.");
      } else {
        this.say(removalLine(await call("RemovePlainFiles")));
      }
    } catch (e) {
      this.fail(e);
    } finally {
      el("plain-files-confirm").disabled = false;
      this.hidePlan(true);
    }
  }
}

function statsLine(p) {
  const parts = [count(p.notes || 0, "note")];
  if (p.folders) parts.push(count(p.folders, "folder"));
  if (p.assets) parts.push(count(p.assets, "attachment"));
  if (p.trashed) parts.push(`${p.trashed} in the trash`);
  return parts.join(", ");
}

// The name this device goes by in the vault.
function deviceLine(p) {
  const self = Array.isArray(p.devices) ? p.devices.find((d) => d && d.isSelf) : null;
  return self && typeof self.name === "string" && self.name ? `This device: ${self.name}` : "";
}
