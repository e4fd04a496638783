// The vault's people: each member with their name, role (a choice, for everybody but oneself),
// devices, a mark and "Confirm" for a member not yet confirmed, and "Remove"; the whole-vault
// invitations still waiting, with "Cancel"; everybody the vault has known; an invitation to the
// whole vault at a role, with a password when one is given, whose address is shown with "Copy";
// and the name this person gives themselves. The address and the password are secrets: they never
// reach the log, and leave the panel when it closes.
import {call} from "./bridge.js";
import {confirmStep} from "./confirm.js";
import {button, el, errorText, fillList, panelStatus} from "./dom.js";
import {GroupsSection} from "./groups.js";
import {report} from "./metrics.js";
import {outsideText} from "./organisation_words.js";
import {memberRow} from "./people_words.js";
import {inviteRow, kRoles, roleWord} from "./share_words.js";

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);

// A <select> of the roles, at `role`.
export function roleChoice(className, role, label, roles = kRoles) {
  const select = el("select", className);
  select.setAttribute("aria-label", label);
  for (const r of roles) select.append(Object.assign(el("option", "", r), {value: r}));
  select.value = roleWord(role);
  return select;
}

export class PeoplePanel {
  // hooks: done() once closed.
  constructor(hooks) {
    this.dialog = $("people-panel");
    // A refused change is read again, so that a choice the service refused snaps back.
    const status = panelStatus("people-status");
    this.say = status.say;
    this.run = (step, done) => status.run(step, done, () => this.load());
    this.groups = new GroupsSection({run: (step, done) => this.run(step, done)});
    this.dialog.addEventListener("close", () => {
      this.forgetLink();
      hooks.done();
    });
    $("people-close").addEventListener("click", () => this.dialog.close());
    $("people-invite").addEventListener("click", () => this.invite());
    $("people-invite-copy").addEventListener("click", () => this.run(async () => {
      await call("CopySecret", $("people-invite-link").value);
      report("people invitation copied");
    }, "The link is copied."));
    $("people-self-save").addEventListener("click", () => this.saveName());
    $("people-self-name").addEventListener("keydown", (e) => {
      if (e.key === "Enter") this.saveName();
    });
    const roles = $("people-invite-role");
    for (const r of kRoles) roles.append(Object.assign(el("option", "", r), {value: r}));
    roles.value = "writer";
  }

  async open() {
    this.forgetLink();
    this.say("");
    if (!this.dialog.open) this.dialog.showModal();
    await this.load();
    // The first role that can be changed has the focus, so that the keyboard reaches somebody
    // else's role at once; with nobody else, the invitation's.
    const role = this.dialog.querySelector(".people-member-role:not(:disabled)");
    (role || $("people-invite-role")).focus();
  }

  forgetLink() {
    $("people-invite-made").hidden = true;
    $("people-invite-link").value = "";
    $("people-invite-password").value = "";
  }

  async load() {
    let view = {};
    try {
      view = (await call("VaultPeople")) || {};
      $("people-self-name").value = (await call("SelfName")) || "";
    } catch (e) {
      this.say(errorText(e), true);
    }
    const members = list(view.members).filter((m) => !memberRow(m).removed);
    this.drawMembers(members, Boolean(view.mayManage), list(view.roles).length ? view.roles : kRoles);
    this.drawInvites(list(view.invites));
    this.drawRoster(list(view.roster));
    $("people-invite").disabled = !view.mayManage;
    await this.groups.load();
    report(`panel people ${members.length} members, ${list(view.invites).length} invites, ` +
           `${list(view.roster).length} roster: ${members.map((m) => memberRow(m).name).join(", ")}`);
  }

  drawMembers(members, mayManage, roles) {
    const rows = members.map((m) => {
      const shown = memberRow(m);
      const row = el("li", "people-member");
      row.dataset.id = String(m.id);
      const role = roleChoice("people-member-role", m.role, `The role of ${shown.name}`, roles);
      role.disabled = shown.self || !mayManage;
      role.addEventListener("change", () => this.run(async () => {
        await call("SetVaultMemberRole", String(m.id), role.value);
        report(`people role ${role.value}`);
      }, `${shown.name} is ${role.value} now.`));
      row.append(el("span", "people-member-name", shown.name), role,
                 el("span", "people-member-devices", shown.devices));
      if (shown.provisional) {
        row.append(el("span", "people-member-provisional", "not confirmed"),
                   button("people-member-confirm", "Confirm", `Confirm ${shown.name}`, () => this.run(async () => {
                     await call("ConfirmMember", String(m.id));
                     await this.load();
                   }, `${shown.name} is confirmed.`)));
      }
      if (!shown.self && mayManage) {
        row.append(button("people-member-remove", "Remove", `Remove ${shown.name}`, async () => {
          if (!(await confirmStep(`Remove ${shown.name} from this vault? Its key is changed so they read nothing written after.`, "Remove"))) return;
          await this.run(async () => {
            await call("RemoveVaultMember", String(m.id));
            report("people member removed");
            await this.load();
          }, `${shown.name} is no longer in this vault.`);
        }));
      }
      return row;
    });
    fillList($("people-members"), rows, "Nobody is in this vault yet.");
  }

  drawInvites(invites) {
    const rows = invites.map((i) => {
      const shown = inviteRow(i);
      const row = el("li", "people-invite");
      row.append(el("span", "people-invite-name", shown.name), el("span", "people-invite-role", shown.role),
                 button("people-invite-cancel", "Cancel", `Cancel the invitation for ${shown.name}`,
                        () => this.run(async () => {
                          await call("CancelVaultInvite", String(i.link || i.id));
                          await this.load();
                        }, "The invitation is cancelled.")));
      return row;
    });
    fillList($("people-invites"), rows, "No invitation is waiting.");
  }

  drawRoster(roster) {
    const rows = roster.map((r) => {
      const row = el("li", "people-roster-entry");
      const state = r.pending ? "expected" : Number(r.leftAt) > 0 ? "left" : roleWord(r.role);
      row.append(el("span", "people-roster-name", outsideText(r.name) || "Somebody"),
                 el("span", "people-roster-state", r.self ? `${state} · you` : state));
      return row;
    });
    fillList($("people-roster"), rows, "Nobody else is on the roster.");
  }

  async invite() {
    const role = $("people-invite-role").value;
    const password = $("people-invite-password").value;
    await this.run(async () => {
      const made = await call("CreateVaultJoinLink", "", password, role, 0);
      $("people-invite-password").value = "";
      $("people-invite-link").value = String(made.url || `#${made.fragment || ""}`);
      $("people-invite-made").hidden = false;
      $("people-invite-copy").focus();
      report(`people invitation made ${role}`);
      await this.load();
    }, `A link to join as ${role} is made; copy it to them.`);
  }

  async saveName() {
    await this.run(async () => {
      await call("SetSelfName", $("people-self-name").value);
      $("people-self-name").value = (await call("SelfName")) || "";
      report("people own name set");
    }, "Your name is saved.");
  }
}
