// How this device's keys are protected at rest, from the vault properties: the mode (the desktop's
// keyring, a passphrase, both, or none), changed at once with every protected file sealed again,
// and "Lock now". A locked device asks for its passphrase (or its keyring) before anything opens,
// at start and whenever it locks. Passphrases leave their fields once used and never reach the log.
import {call, on, readError} from "./bridge.js";
import {confirmStep} from "./confirm.js";
import {report} from "./metrics.js";
import {needsPassphrase, passphraseProblem, protectionChoices, protectionLine} from "./protection_words.js";

const $ = (id) => document.getElementById(id);

// hooks: done() once the panel closed.
export class ProtectionPanel {
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("protection");
    this.status = null;
    this.busy = false;
    $("protection-mode").addEventListener("change", () => this.showPassphrase());
    $("protection-apply").addEventListener("click", () => this.apply());
    $("protection-lock").addEventListener("click", () => this.lock());
    $("protection-close").addEventListener("click", () => this.dialog.close());
    this.dialog.addEventListener("cancel", (e) => {
      if (this.busy) e.preventDefault();
    });
    this.dialog.addEventListener("close", () => {
      this.forget();
      hooks.done();
    });
    // The device locked itself (the away lock) or from another window: nothing opens until the
    // person unlocks it, and the page starts again on the vault.
    on("device:locked", () => this.untilUnlocked().then(() => location.reload()));
  }

  say(text, error = false) {
    const line = $("protection-status");
    line.textContent = text;
    line.classList.toggle("error", error);
  }

  forget() {
    $("protection-passphrase").value = "";
    $("protection-passphrase-again").value = "";
  }

  async open() {
    this.say("");
    this.forget();
    try {
      this.status = await call("ProtectionStatus");
    } catch (e) {
      this.say(readError(e).message, true);
    }
    this.draw();
    if (!this.dialog.open) this.dialog.showModal();
    $("protection-mode").focus();
    report(`panel protection shown, ${(this.status && this.status.mode) || "none"}`);
  }

  draw() {
    const s = this.status || {};
    $("protection-state").textContent = protectionLine(s);
    const select = $("protection-mode");
    select.replaceChildren(...protectionChoices(s).map((c) => {
      const option = document.createElement("option");
      option.value = c.mode;
      option.textContent = c.disabled ? `${c.label} — ${c.why}` : c.label;
      option.disabled = c.disabled;
      return option;
    }));
    select.value = typeof s.mode === "string" ? s.mode : "none";
    $("protection-lock").disabled = !s.mode || s.mode === "none";
    this.showPassphrase();
  }

  showPassphrase() {
    $("protection-passphrases").hidden = !needsPassphrase($("protection-mode").value);
  }

  async apply() {
    const mode = $("protection-mode").value;
    const current = (this.status && this.status.mode) || "none";
    const first = $("protection-passphrase").value;
    const problem = passphraseProblem(mode, first, $("protection-passphrase-again").value);
    if (problem) {
      this.say(problem, true);
      $("protection-passphrase").focus();
      return;
    }
    if (mode === current && !needsPassphrase(mode)) {
      this.say("The device is protected this way already.");
      return;
    }
    if (mode === "none" && !await confirmStep("Remove the protection? This device's keys are then " +
        "kept on the disk as they are, for anything that can read your home folder.", "Remove protection")) {
      $("protection-mode").focus();
      return;
    }
    this.busy = true;
    $("protection-apply").disabled = true;
    this.say("Sealing this device's files again…");
    try {
      await call("SetProtection", mode, needsPassphrase(mode) ? first : "");
      this.forget();
      this.status = await call("ProtectionStatus");
      this.draw();
      this.say("Done: " + protectionLine(this.status));
      report(`panel protection ${mode} set`);
    } catch (e) {
      this.say(readError(e).message, true);
      report(`panel protection ${mode} refused`);
    } finally {
      this.busy = false;
      $("protection-apply").disabled = false;
      $("protection-apply").focus();
    }
  }

  async lock() {
    this.dialog.close();
    try {
      await call("Lock");
    } catch (e) {
      this.say(readError(e).message, true);
    }
  }

  // Resolves once the device is unlocked; at once when it is not locked.
  async untilUnlocked() {
    let status;
    try {
      status = await call("ProtectionStatus");
    } catch {
      return;
    }
    if (!status || !status.locked) return;
    for (const d of document.querySelectorAll("dialog[open]")) {
      if (d.id !== "unlock") d.close();
    }
    await askUnlock(status);
  }
}

function askUnlock(status) {
  const dialog = $("unlock");
  const asks = needsPassphrase(status.mode);
  $("unlock-text").textContent = protectionLine(status);
  $("unlock-form").hidden = !asks;
  $("unlock-status").textContent = "";
  return new Promise((resolve) => {
    const go = async () => {
      $("unlock-go").disabled = true;
      $("unlock-status").textContent = "Unlocking…";
      try {
        await call("Unlock", asks ? $("unlock-passphrase").value : "");
        $("unlock-passphrase").value = "";
        dialog.removeEventListener("cancel", hold);
        $("unlock-go").removeEventListener("click", go);
        $("unlock-passphrase").removeEventListener("keydown", enter);
        dialog.close();
        report("unlock done");
        resolve();
      } catch (e) {
        $("unlock-status").textContent = readError(e).message;
        report("unlock refused");
        (asks ? $("unlock-passphrase") : $("unlock-go")).focus();
      } finally {
        $("unlock-go").disabled = false;
      }
    };
    const enter = (e) => {
      if (e.key === "Enter" && !e.isComposing) {
        e.preventDefault();
        go();
      }
    };
    // Nothing in the window can be used while the device is locked.
    const hold = (e) => e.preventDefault();
    dialog.addEventListener("cancel", hold);
    $("unlock-go").addEventListener("click", go);
    $("unlock-passphrase").addEventListener("keydown", enter);
    if (!dialog.open) dialog.showModal();
    (asks ? $("unlock-passphrase") : $("unlock-go")).focus();
    report(`unlock asked, ${asks ? "a passphrase" : "the keyring"}`);
  });
}
