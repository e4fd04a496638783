// The sharing panel of the tree's selected note or folder: who has it (name, role, and "Remove"
// for everybody but oneself), the invitations still waiting (with "Cancel"), and making a link to
// it, for reading or for writing and with a password when one is given, whose address is shown
// with "Copy". The address and the password are secrets: they are never written to the log, and
// the address leaves the panel when it closes.
import {call} from "./bridge.js";
import {button, el, errorText, fillList, panelStatus} from "./dom.js";
import {report} from "./metrics.js";
import {inviteRow, personRow} from "./share_words.js";
import {shownName} from "./shown_name.js";

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);

export class SharePanel {
  // hooks: done() once closed.
  constructor(hooks) {
    this.dialog = $("share-panel");
    Object.assign(this, panelStatus("share-status"));
    this.node = null;
    this.dialog.addEventListener("close", () => {
      this.forgetLink();
      hooks.done();
    });
    $("share-close").addEventListener("click", () => this.dialog.close());
    $("share-make").addEventListener("click", () => this.makeLink());
    $("share-copy").addEventListener("click", () => this.run(async () => {
      await call("CopySecret", $("share-link").value);
      report("share link copied");
    }, "The link is copied."));
  }

  // Shows the panel for `node` ({relPath, isDir, name}), the tree's selected row.
  async open(node) {
    if (!node) return;
    this.node = node;
    this.forgetLink();
    this.say("");
    $("share-title").textContent = `Share “${shownName(node.name)}”`;
    if (!this.dialog.open) this.dialog.showModal();
    $("share-writable").focus();
    await this.load();
  }

  forgetLink() {
    $("share-made").hidden = true;
    $("share-link").value = "";
    $("share-password").value = "";
  }

  async load() {
    const {relPath, isDir} = this.node;
    let audience = {};
    try {
      audience = await call(isDir ? "FolderAudience" : "NoteAudience", relPath);
    } catch (e) {
      this.say(errorText(e), true);
    }
    const people = list(audience.people), invites = list(audience.invites);
    this.drawPeople(people);
    this.drawInvites(invites);
    report(`panel share ${isDir ? "folder" : "note"} ${relPath}, ${people.length} people, ${invites.length} invites`);
  }

  drawPeople(people) {
    const rows = people.map((p) => {
      const shown = personRow(p);
      const row = el("li", "share-person");
      row.dataset.id = String(p.id);
      row.append(el("span", "share-person-name", shown.name), el("span", "share-person-role", shown.role));
      if (shown.canRemove) {
        row.append(button("share-person-remove", "Remove", `Remove ${shown.name}`,
                          () => this.run(async () => {
                            await call("RemoveShareMember", String(p.scope), String(p.id));
                            await this.load();
                          }, `${shown.name} no longer has this.`)));
      }
      return row;
    });
    fillList($("share-people"), rows, "Nobody else has this yet.");
  }

  drawInvites(invites) {
    const rows = invites.map((i) => {
      const shown = inviteRow(i);
      const row = el("li", "share-invite");
      row.append(el("span", "share-invite-name", shown.name), el("span", "share-invite-role", shown.role),
                 button("share-invite-cancel", "Cancel", `Cancel the invitation for ${shown.name}`,
                        () => this.run(async () => {
                          await call("CancelShareInvite", String(i.scope), String(i.link));
                          await this.load();
                        }, "The invitation is cancelled.")));
      return row;
    });
    fillList($("share-invites"), rows, "No invitation is waiting.");
  }

  async makeLink() {
    const {relPath, isDir} = this.node;
    const writable = $("share-writable").checked;
    const password = $("share-password").value;
    await this.run(async () => {
      const made = await call(isDir ? "CreateFolderShareLink" : "CreateShareLink", relPath, "", password, writable, 0);
      $("share-password").value = "";
      // Without a web origin for the node the bare fragment still opens in the link dialog.
      $("share-link").value = String(made.url || `#${made.fragment || ""}`);
      $("share-made").hidden = false;
      $("share-copy").focus();
      report(`share link made ${writable ? "writer" : "reader"}`);
      await this.load();
    }, writable ? "A link for writing is made; copy it to them." : "A link for reading is made; copy it to them.");
  }
}
