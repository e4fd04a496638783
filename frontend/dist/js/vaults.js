// The vault switcher at the bottom left of the note tree: the window's vault by name, and a menu
// of the vaults this device and the person's other devices hold, with opening a folder as a vault
// and creating one. Opening a folder that already holds notes asks first whether to keep them as
// Markdown files, which is the only way such a folder becomes a vault.
//
// A window shows one vault for its life as a page: once the service has bound the window to
// another vault the page starts again, so nothing of the old vault (an editor handle, a pending
// push) can reach the new one. Before any call that may rebind the window the open note is pushed
// and let go (hooks.leave); when the window stays where it was after all, the note opens again
// (hooks.back).
import {call, on, readError} from "./bridge.js";
import {askInDialog} from "./confirm.js";
import {goneLine} from "./deletion_words.js";
import {report} from "./metrics.js";
import {baseName, vaultChoices} from "./vault_list.js";

const el = (id) => document.getElementById(id);

// The page starts again on the vault the window is bound to now, in that vault's colours. `gone`,
// a vault that left this device (its name and why), is told once the page has started again.
export async function showBoundVault(gone = null) {
  let hue = null;
  try {
    hue = await call("VaultHue");
  } catch {
    // The address's hue is kept; the page asks for the vault's own again as it starts.
  }
  const params = new URLSearchParams();
  const kept = new URLSearchParams(location.search).get("hue");
  if (hue && Number.isFinite(hue.hue)) params.set("hue", String(Math.round(hue.hue)));
  else if (kept !== null) params.set("hue", kept);
  if (gone) params.set("gone", goneLine(gone));
  location.replace(`/?${params}`);
}

// What the page is to tell as it starts of a vault that left the window, or "".
export function goneFromAddress() {
  return new URLSearchParams(location.search).get("gone") || "";
}

// The folder check's own words for a folder of notes that is not yet a vault, with what keeping
// them writes: an "id:" line in the front matter of each of the `unstamped` notes without one
// (which a version-control checkout then shows as changed).
export function holdsNotesText(path, unstamped) {
  const n = Number(unstamped) || 0;
  const stamped = n === 0 ? "" : ` Keeping them adds an "id:" line to the front matter of the ` +
      `${n.toLocaleString("en-US")} ${n === 1 ? "note that has" : "notes that have"} none, so ` +
      `that each note keeps its history when it is renamed or moved; a version-control checkout ` +
      `shows ${n === 1 ? "it" : "them"} as changed.`;
  return `${path} already holds notes. Tavry can open them only by keeping them as Markdown ` +
      `files on this device, which are unencrypted copies of your notes.${stamped} Nothing in ` +
      "the folder was changed.";
}

// Puts a question about the folder in the `vault-question` dialog, its answer `yes` focused;
// resolves to true for yes. Escape and "Cancel" answer no.
export function askVaultQuestion(text, yes) {
  return askInDialog("vault-question", text, yes, "yes");
}

// What a copy of a vault that has just come to this device by pairing, recovery or a join link
// asks once: whether this device keeps it as the first-run panel says a vault is, a folder of
// Markdown files. Yes records it as the copy's own choice and writes every note that is here, and
// every one that arrives, as its file; no leaves the copy without files. `say(text, error)` tells
// a failure. Resolves once the answer is taken.
export const kKeepFilesText = "Keep this vault as a folder of Markdown files on this device? " +
    "They are unencrypted copies of your notes that other programs can read; the vault syncs " +
    "either way.";

export async function askPlainFiles(say) {
  const asked = askVaultQuestion(kKeepFilesText, "Keep them as Markdown files");
  report("plain files asked");
  const keep = await asked;
  if (keep) {
    try {
      await call("SetPlainFiles", true);
    } catch (e) {
      say(readError(e).message, true);
    }
  }
  report(`plain files ${keep ? "kept" : "not kept"}`);
}

// Opens the folder as the window's vault with `how` ("OpenVault" or "CreateVault"), asking first
// what the folder's state needs; `leave` runs before the first call that may rebind the window,
// `show` once it shows the vault. Answers true once it does; false when the person said no. Other
// failures are thrown.
export async function openFolder(path, options = {}) {
  const {how = "OpenVault", leave = async () => {}, show = showBoundVault} = options;
  await leave();
  try {
    await call(how, path);
  } catch (e) {
    const {code} = readError(e);
    if (code === "vault.holds-notes") {
      const unstamped = await call("FolderNotesWithoutID", path).catch(() => 0);
      const text = holdsNotesText(path, unstamped);
      if (!await askVaultQuestion(text, "Keep them as Markdown files")) return false;
      await call("ChoosePlainFilesForFolder", path);
      await call(how, path);
    } else if (code === "vault.needs-reattach") {
      const text = `The vault's keys in ${path} belong to a device that is gone. Tavry can ` +
          "reattach the vault to this device from your account.";
      if (!await askVaultQuestion(text, "Reattach it")) return false;
      await call("ReattachVaultFolder", path);
    } else {
      throw e;
    }
  }
  await show();
  return true;
}

// hooks: leave() and back() as above, error(e), state(text), properties(), deletion().
export class VaultSwitcher {
  constructor(button, menu, hooks) {
    this.button = button;
    this.menu = menu;
    this.hooks = hooks;
    this.path = "";
    this.awaiting = false;
    this.held = false;
    this.left = false;
    this.leave = async () => {
      this.left = true;
      await hooks.leave();
    };
    button.addEventListener("click", () => this.openMenu());
    // The same menu from the top bar, dropping down from there.
    el("open-vault-menu").addEventListener("click", (e) => this.openMenu(e.currentTarget));
    menu.addEventListener("keydown", (e) => this.key(e));
    // A click on the backdrop lands on the dialog itself; its contents fill it.
    menu.addEventListener("click", (e) => {
      if (e.target === menu) menu.close();
    });
    this.opener = button;
    menu.addEventListener("close", () => {
      if (!document.querySelector("dialog[open]")) this.opener.focus();
    });
    el("vault-menu-vaults").addEventListener("click", (e) => {
      const item = e.target.closest(".vault-choice");
      if (item) this.choose(item);
    });
    el("open-folder").addEventListener("click", () => this.run(() => this.openPicked()));
    el("create-vault").addEventListener("click", () => this.run(() => this.createPicked()));
    // A second window on the same vault, for two notes or two whiteboards side by side.
    el("open-window").addEventListener("click", () => {
      menu.close();
      if (this.path) call("OpenVaultInWindow", this.path).catch(hooks.error);
    });
    el("open-properties").addEventListener("click", () => {
      menu.close();
      hooks.properties();
    });
    el("delete-vault").addEventListener("click", () => {
      menu.close();
      hooks.deletion();
    });
    window.addEventListener("keydown", (e) => {
      if ((e.ctrlKey || e.metaKey) && e.shiftKey && !e.altKey && e.key.toLowerCase() === "o" &&
          !button.closest("[hidden]") && !document.querySelector("dialog[open]")) {
        e.preventDefault();
        this.openMenu();
      }
    }, true);
    // The vault a window waited for, whose keys came from another device, is this window's now.
    on("vault:arrived", () => {
      if (this.awaiting) showBoundVault();
    });
    // The window's vault moved, or closed and the window was given another.
    for (const name of ["vault:moved", "vault:closed"]) on(name, () => this.followBinding());
    // The vault left this device (deleted by its owners, or no longer shared): the window already
    // shows the next one at the service, so the open note is dropped rather than pushed there.
    on("vault:revoked", (record) => {
      this.held = true;
      showBoundVault(record || {});
    });
  }

  // Shows the window's vault; answers its record.
  async show() {
    const info = await call("CurrentVault");
    this.path = (info && info.path) || "";
    const name = (info && info.name) || (this.path ? baseName(this.path) : "No vault");
    el("vault-switcher-name").textContent = name;
    this.button.title = this.path;
    return info;
  }

  // While held (the window's own deletion of its vault is under way), a change of binding is
  // left to whoever holds it.
  hold(held) {
    this.held = held;
  }

  async followBinding() {
    if (this.held) return;
    try {
      const info = await call("CurrentVault");
      if (((info && info.path) || "") !== this.path) await showBoundVault();
    } catch (e) {
      this.hooks.error(e);
    }
  }

  // Opens the menu at `from`: above the switcher, or below a button of the top bar.
  async openMenu(from = this.button) {
    if (this.menu.open) return;
    this.opener = from;
    const quiet = (p) => p.catch(() => null);
    const [recent, here, removed, known] = await Promise.all([
      quiet(call("RecentVaults")), quiet(call("VaultsHere")), quiet(call("RemovedVaultPaths")),
      quiet(call("KnownVaults"))]);
    this.draw(vaultChoices({current: this.path, recent, here, removed, known}));
    const rect = from.getBoundingClientRect();
    this.menu.style.left = `${Math.round(rect.left)}px`;
    if (from === this.button) {
      this.menu.style.top = "";
      this.menu.style.bottom = `${Math.round(window.innerHeight - rect.top + 4)}px`;
    } else {
      this.menu.style.bottom = "";
      this.menu.style.top = `${Math.round(rect.bottom + 4)}px`;
    }
    this.menu.showModal();
    (this.menu.querySelector(".vault-choice.current") || this.items()[0])?.focus();
  }

  draw(choices) {
    const fragment = document.createDocumentFragment();
    let heading = false;
    for (const c of choices) {
      if (c.kind === "known" && !heading) {
        heading = true;
        const h = document.createElement("div");
        h.className = "vault-menu-heading";
        h.textContent = "On your other devices";
        fragment.append(h);
      }
      const item = document.createElement("button");
      item.type = "button";
      item.className = "vault-choice";
      item.setAttribute("role", "menuitemradio");
      item.setAttribute("aria-checked", String(Boolean(c.current)));
      if (c.current) item.classList.add("current");
      if (c.kind === "local") item.dataset.path = c.path;
      else item.dataset.id = c.id;
      const name = document.createElement("span");
      name.className = "vault-choice-name";
      name.textContent = c.name;
      const note = document.createElement("span");
      note.className = "vault-choice-note";
      note.textContent = c.kind === "local" ? c.path : c.note;
      item.title = note.textContent;
      item.append(name, note);
      fragment.append(item);
    }
    el("vault-menu-vaults").replaceChildren(fragment);
  }

  items() {
    return [...this.menu.querySelectorAll("button:not([disabled])")];
  }

  // Up and Down move through the menu, Home and End to its ends; a letter moves to the next item
  // whose name begins with it.
  key(e) {
    const items = this.items();
    const at = items.indexOf(document.activeElement);
    let next = -1;
    if (e.key === "ArrowDown") next = (at + 1) % items.length;
    else if (e.key === "ArrowUp") next = (at - 1 + items.length) % items.length;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = items.length - 1;
    else if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && e.key.trim()) {
      const letter = e.key.toLowerCase();
      for (let step = 1; step <= items.length && next < 0; step++) {
        const i = (at + step) % items.length;
        if (labelOf(items[i]).startsWith(letter)) next = i;
      }
    }
    if (next < 0 || !items.length) return;
    e.preventDefault();
    items[next].focus();
  }

  choose(item) {
    if (item.classList.contains("current")) {
      this.menu.close();
      return;
    }
    if (item.dataset.path) this.run(() => openFolder(item.dataset.path, {leave: this.leave}));
    else if (item.dataset.id) this.run(() => this.openKnown(item.dataset.id, labelOf(item)));
  }

  async openPicked() {
    const path = await call("PickOpenVaultFolder");
    return path ? openFolder(path, {leave: this.leave}) : false;
  }

  async createPicked() {
    const path = await call("PickCreateVaultFolder");
    return path ? openFolder(path, {how: "CreateVault", leave: this.leave}) : false;
  }

  async openKnown(id, name) {
    await this.leave();
    const info = await call("OpenKnownVault", id);
    if (info && info.path) {
      await showBoundVault();
      return true;
    }
    // Its keys have not reached this device yet; the vault opens here once they do.
    this.awaiting = true;
    this.hooks.state(`${name} opens here once its keys arrive from your other devices`);
    return false;
  }

  // Runs an action that may show another vault in the window; the note it let go (this.leave)
  // opens again when the window stays where it was.
  async run(action) {
    this.menu.close();
    this.left = false;
    let moved = false;
    try {
      moved = await action();
    } catch (e) {
      this.hooks.error(e);
    }
    if (!moved && this.left) await this.hooks.back();
  }
}

function labelOf(item) {
  const name = item.querySelector(".vault-choice-name");
  return (name ? name.textContent : item.textContent).trim().toLowerCase();
}
