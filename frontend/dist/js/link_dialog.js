// The dialog that opens a link somebody sent: the pasted address (or only what follows its "#")
// and its password are looked at first, and the preview names what the link offers (its name,
// the role, the notes already here and its kind); then the name to be known by and, for a link
// that opens as a vault, the folder (the proposed one, or one chosen) before accepting, joining
// or declining it. A failure is worded by its kind. The fragment and the password are secrets:
// neither is ever written to the log, and both leave the dialog when it closes.
import {call} from "./bridge.js";
import {el, fillList} from "./dom.js";
import {report} from "./metrics.js";
import {askPlainFiles} from "./vaults.js";
import {linkErrorWords, linkFragment, previewFacts} from "./share_words.js";

const $ = (id) => document.getElementById(id);

export class LinkDialog {
  // hooks: accepted() once notes were shared into this vault, joined(info) once a vault was
  // joined (the window shows it now), done() once closed.
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("link-dialog");
    this.fragment = "";
    this.dialog.addEventListener("close", () => {
      this.reset();
      hooks.done();
    });
    $("link-close").addEventListener("click", () => this.dialog.close());
    $("link-preview").addEventListener("click", () => this.preview());
    for (const id of ["link-address", "link-password"]) {
      $(id).addEventListener("keydown", (e) => {
        if (e.key === "Enter") (e.preventDefault(), this.preview());
      });
    }
    // Enter in the name takes the link the way the preview offers it.
    $("link-self-name").addEventListener("keydown", (e) => {
      if (e.key !== "Enter" || !this.fragment) return;
      e.preventDefault();
      if (this.kind === "share") this.accept();
      else this.join();
    });
    $("link-accept").addEventListener("click", () => this.accept());
    $("link-join").addEventListener("click", () => this.join());
    $("link-decline").addEventListener("click", () => this.decline());
    $("link-choose").addEventListener("click", () => this.chooseFolder());
  }

  open() {
    this.reset();
    if (!this.dialog.open) this.dialog.showModal();
    $("link-address").focus();
  }

  reset() {
    this.fragment = "";
    this.kind = "";
    $("link-address").value = "";
    $("link-password").value = "";
    $("link-offer").hidden = true;
    this.say("");
  }

  say(text, kind = "") {
    $("link-status").textContent = text;
    $("link-status").dataset.kind = kind;
    $("link-status").classList.toggle("error", kind !== "");
  }

  // The failure in words by its kind; the kind in `data-kind` for scripts.
  async fail(e) {
    const text = e && e.message ? e.message : String(e);
    const kind = await call("ShareLinkErrorKind", text).catch(() => "other");
    this.say(linkErrorWords(kind, text), kind);
    report(`link failed ${kind}`);
  }

  async preview() {
    const fragment = linkFragment($("link-address").value);
    if (!fragment) return this.say("Paste the address of the link first.", "malformed");
    this.say("Looking at the link…");
    $("link-offer").hidden = true;
    try {
      const invitation = await call("PreviewShareLink", fragment, $("link-password").value);
      this.fragment = fragment;
      this.show(invitation);
      this.say("");
      report(`link preview ${this.kind} ${$("link-role").textContent} ${$("link-name").textContent}`);
    } catch (e) {
      await this.fail(e);
    }
  }

  show(invitation) {
    const facts = previewFacts(invitation);
    this.kind = facts.kind;
    $("link-name").textContent = facts.name;
    $("link-role").textContent = facts.role;
    $("link-kind").textContent = facts.kindWords;
    $("link-offer").dataset.kind = facts.kind;
    fillList($("link-notes"), facts.notes.map((t) => el("li", "link-note", t)),
             facts.kind === "share" ? "Nothing it shares has arrived yet." : "The notes arrive once you join.");
    const ownVault = facts.kind !== "share";
    $("link-folder-row").hidden = !ownVault;
    $("link-folder").value = ownVault ? String(invitation.proposedPath || "") : "";
    $("link-choose").hidden = !invitation.pathChoosable;
    $("link-accept").hidden = ownVault;
    $("link-join").hidden = !ownVault;
    $("link-offer").hidden = false;
    $("link-self-name").focus();
  }

  async chooseFolder() {
    try {
      const folder = await call("ChooseVaultFolder");
      if (folder) $("link-folder").value = folder;
    } catch (e) {
      await this.fail(e);
    }
  }

  // One of the calls that take the previewed link; the link must be looked at again after it.
  async take(step) {
    const fragment = this.fragment;
    this.fragment = "";
    $("link-offer").hidden = true;
    try {
      await step(fragment);
    } catch (e) {
      await this.fail(e);
    }
  }

  async accept() {
    const name = $("link-self-name").value;
    await this.take(async (fragment) => {
      const notes = await call("AcceptShareLink", fragment, name);
      const n = Array.isArray(notes) ? notes.length : 0;
      this.say(n === 1 ? "1 note is shared with you." : `${n} notes are shared with you.`);
      report(`link accepted ${n} notes`);
      this.hooks.accepted();
    });
  }

  async join() {
    const name = $("link-self-name").value;
    const folder = $("link-folder").value;
    const method = this.kind === "vault" ? "JoinVaultLink" : "JoinShareLink";
    await this.take(async (fragment) => {
      const info = await call(method, fragment, name, folder);
      report(`link joined ${this.kind}`);
      this.dialog.close();
      if (this.kind === "vault") await askPlainFiles((text) => this.say(text));
      this.hooks.joined(info);
    });
  }

  async decline() {
    await this.take(async (fragment) => {
      await call("DeclineShareLink", fragment);
      report("link declined");
      this.dialog.close();
    });
  }
}
