// The plans panel: the plans this person is in (with "Leave"), joining a plan by an invitation
// link (its preview names the plan and the role first), and for a plan they own or administer its
// people (role, remove, withdraw), inviting somebody (with access to the plan's vaults, the link
// to copy and the vaults this device cannot bring them into), its groups, its vaults and its
// directory (plan_directory.js). While a managed plan is shown its people are read again every
// few seconds, so that a join or a removal carried to the nodes shows without a click; a list is
// drawn again only when it changed.
import {call, on} from "./bridge.js";
import {confirmStep} from "./confirm.js";
import {button, el, fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {outsideText, vaultLine} from "./organisation_words.js";
import {PlanDirectory} from "./plan_directory.js";
import {askPlanVaultDelete} from "./plan_vault_delete.js";
import {chosenGrants, elsewhereText, kGrantChoices, kPlanRoles, membershipLine, personRow, planName, previewText,
  stateCounts} from "./plan_words.js";

const $ = (id) => document.getElementById(id);
const kPeopleEvery = 4000;

function choice(className, options, value, label) {
  const pick = el("select", className);
  for (const [text, v] of options) pick.append(new Option(text, v));
  pick.value = value;
  pick.setAttribute("aria-label", label);
  return pick;
}

const list = (value) => (Array.isArray(value) ? value : []);

export class PlanPanel {
  // hooks: error(e), done() once closed.
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("plan-panel");
    this.org = "";
    this.drawn = {};  // each list's last drawn answer, as JSON
    this.roles = new Map();  // managed plan to this person's role in it
    this.vaults = [];
    this.dialog.addEventListener("close", () => {
      clearInterval(this.timer);
      this.timer = 0;
      hooks.done();
    });
    $("plan-close").addEventListener("click", () => this.dialog.close());
    $("plan-join-preview").addEventListener("click", () => this.preview());
    $("plan-join-go").addEventListener("click", () => this.join());
    $("plan-join-link").addEventListener("keydown", (e) => {
      if (e.key === "Enter") (e.preventDefault(), this.preview());
    });
    $("plan-managed").addEventListener("change", () => this.showPlan($("plan-managed").value));
    $("plan-invite-send").addEventListener("click", () => this.invite());
    $("plan-invite-name").addEventListener("keydown", (e) => {
      if (e.key === "Enter") (e.preventDefault(), this.invite());
    });
    $("plan-invite-copy").addEventListener("click", () => this.copyLink());
    $("plan-group-add").addEventListener("click", () => this.addGroup());
    this.directory = new PlanDirectory((text, failed) => this.say(text, failed));
    on("person:changed", () => this.dialog.open && this.load());
  }

  // The focus starts where the person most likely acts: inviting into a plan they manage, else
  // joining one.
  async open() {
    this.say("");
    // A link made earlier is a key to the plan; it is not left lying in the panel.
    $("plan-invite-made").hidden = true;
    $("plan-invite-link").value = "";
    if (!this.dialog.open) this.dialog.showModal();
    $("plan-join-link").focus();
    await this.load();
    if (!$("plan-manage").hidden) $("plan-invite-name").focus();
  }

  say(text, failed = false) {
    $("plan-status").textContent = text;
    $("plan-status").classList.toggle("error", failed);
  }

  fail(e) {
    this.say(e && e.message ? e.message : String(e), true);
  }

  async run(step, done) {
    try {
      await step();
      if (done) this.say(done);
    } catch (e) {
      this.fail(e);
    }
  }

  // The memberships and the managed plans, then the chosen managed plan.
  async load() {
    const since = performance.now();
    const [memberships, managed] = await Promise.all([
      call("Memberships").catch(() => []), call("ManagedRealms").catch(() => []),
    ]);
    this.drawMemberships(list(memberships));
    const plans = list(managed);
    this.roles = new Map(plans.map((p) => [String(p.customer), p.role]));
    const pick = $("plan-managed");
    pick.replaceChildren(...plans.map((p) => new Option(planName(p), String(p.customer))));
    $("plan-manage").hidden = plans.length === 0;
    if (!plans.some((p) => p.customer === this.org)) this.org = plans.length ? String(plans[0].customer) : "";
    pick.value = this.org;
    if (this.org) await this.showPlan(this.org, true);
    await afterPaint();
    const deletable = this.org ? this.vaults.filter((v) => v.deletable).length : 0;
    report(`panel plan ${ms(performance.now() - since)} ms, ${list(memberships).length} memberships, ` +
           `${plans.length} managed, ${deletable} deletable`);
  }

  drawMemberships(memberships) {
    const rows = memberships.map((m) => {
      const line = membershipLine(m);
      const row = el("li", "plan-membership");
      row.dataset.plan = String(m.customer);
      row.append(el("span", "plan-membership-name", line.name), el("span", "plan-membership-role", line.role),
                 button("plan-leave", "Leave", `Leave ${line.name}`, () => this.leave(m, line.name)));
      return row;
    });
    fillList($("plan-memberships"), rows, "You are in no plan.");
  }

  async leave(m, name) {
    if (!(await confirmStep(`Leave ${name}? Its vaults stop syncing for you.`, "Leave the plan"))) return;
    await this.run(() => call("LeaveRealm", m.customer), `You left ${name}.`);
  }

  async preview() {
    const link = $("plan-join-link").value.trim();
    $("plan-join-go").disabled = true;
    $("plan-join-facts").textContent = "";
    if (!link) return;
    try {
      const p = await call("PreviewRealmInvite", link, $("plan-join-password").value);
      $("plan-join-facts").textContent = previewText(p);
      $("plan-join-go").disabled = Boolean(p.member);
      report(`plan preview ${previewText(p)}`);
      if (!p.member) $("plan-join-go").focus();
    } catch (e) {
      this.fail(e);
    }
  }

  async join() {
    await this.run(async () => {
      const m = await call("JoinRealm", $("plan-join-link").value.trim(), $("plan-join-password").value);
      $("plan-join-link").value = "";
      $("plan-join-password").value = "";
      $("plan-join-facts").textContent = "";
      $("plan-join-go").disabled = true;
      this.say(`You joined ${planName(m)}.`);
      await this.load();
    });
  }

  // The managed plan's people, groups and vaults; `quiet` keeps the status line.
  async showPlan(org, quiet = false) {
    this.org = org;
    if (!quiet) this.say("");
    clearInterval(this.timer);
    this.timer = setInterval(() => this.drawPeople(), kPeopleEvery);
    const [groups, vaults] = await Promise.all([
      call("RealmGroups", org).catch((e) => (this.fail(e), [])),
      call("RealmVaults", org).catch((e) => (this.fail(e), [])),
      this.drawPeople(),
      this.directory.show(org, this.roles.get(org) === "owner"),
    ]);
    this.vaults = list(vaults);
    this.drawGroups(list(groups));
    this.drawVaults(this.vaults);
    this.drawGrants(this.vaults);
  }

  // Whether the answer differs from the one `key` last drew; remembers it.
  changed(key, answer) {
    const text = JSON.stringify(answer);
    if (this.drawn[key] === `${this.org}\n${text}`) return false;
    this.drawn[key] = `${this.org}\n${text}`;
    return true;
  }

  async drawPeople() {
    if (!this.org || !this.dialog.open) return;
    const org = this.org;
    let view;
    try {
      view = await call("RealmPeople", org);
    } catch (e) {
      this.fail(e);
      return;
    }
    if (org !== this.org || !this.changed("people", view)) return;
    this.people = list(view.people);
    const rows = this.people.map((p) => this.personItem(p));
    fillList($("plan-people"), rows, "Nobody is on the plan yet.");
    const c = stateCounts(this.people);
    await afterPaint();
    report(`panel plan people ${this.people.length} people, ${c.active} active, ${c.invited} invited, ` +
           `${c.removing} removing, ${c.othersListed} others listed`);
  }

  personItem(p) {
    const line = personRow(p);
    const row = el("li", "plan-person");
    row.dataset.invite = String(p.invite || "");
    row.dataset.state = String(p.state);
    row.append(el("span", "plan-person-name", line.name), el("span", "plan-person-state", line.state));
    if (line.canRole) {
      const role = choice("plan-person-role", kPlanRoles.map((r) => [r, r]), line.role, `The role of ${line.name}`);
      role.addEventListener("change", () =>
        this.run(() => call("SetRealmRole", this.org, p.invite, role.value), `${line.name} is ${role.value} now.`));
      row.append(role);
    } else {
      row.append(el("span", "plan-person-role", line.role));
    }
    if (line.canRemove) {
      row.append(button("plan-person-remove", "Remove", `Remove ${line.name} from the plan`, () => this.remove(p, line.name)));
    }
    if (line.canWithdraw) {
      row.append(button("plan-person-withdraw", "Withdraw", `Withdraw the invitation of ${line.name}`,
                        () => this.run(() => call("WithdrawRealmInvite", this.org, p.invite).then(() => this.drawPeople()),
                                       `The invitation of ${line.name} is withdrawn.`)));
    }
    return row;
  }

  async remove(p, name) {
    if (!(await confirmStep(`Remove ${name} from the plan? They lose its vaults.`, "Remove"))) return;
    await this.run(() => call("RemoveFromRealm", this.org, p.member).then(() => this.drawPeople()),
                   `${name} is being removed.`);
  }

  // One access choice per vault of the plan for the invitation.
  drawGrants(vaults) {
    const rows = vaults.map((v) => {
      const name = vaultLine(v).name;
      const row = el("li", "plan-invite-vault");
      row.dataset.vault = String(v.vault);
      row.append(el("span", "plan-invite-vault-name", name),
                 choice("plan-invite-access", kGrantChoices, "", `Access to ${name}`));
      return row;
    });
    fillList($("plan-invite-vaults"), rows, "The plan has no vaults yet.");
  }

  async invite() {
    const grants = chosenGrants([...$("plan-invite-vaults").querySelectorAll(".plan-invite-vault")]
      .map((row) => [row.dataset.vault, row.querySelector(".plan-invite-access").value]));
    const days = Number($("plan-invite-days").value || 0);
    await this.run(async () => {
      const made = await call("InviteToRealm", this.org, $("plan-invite-name").value, $("plan-invite-email").value,
                              $("plan-invite-role").value, grants, $("plan-invite-password").value, days);
      $("plan-invite-password").value = "";
      $("plan-invite-link").value = String(made.link || "");
      $("plan-invite-made").hidden = false;
      const elsewhere = elsewhereText(made.elsewhere, this.vaults);
      $("plan-invite-elsewhere").textContent = elsewhere;
      $("plan-invite-elsewhere").hidden = !elsewhere;
      this.say(`${outsideText($("plan-invite-name").value.trim())} is invited; copy the link to them.`);
      $("plan-invite-name").value = "";
      $("plan-invite-email").value = "";
      $("plan-invite-copy").focus();
      report(`plan invited, ${made.elsewhere.length} vaults elsewhere`);
      await this.drawPeople();
    });
  }

  async copyLink() {
    await this.run(() => call("CopySecret", $("plan-invite-link").value), "The link is copied.");
    report("plan link copied");
  }

  drawGroups(groups) {
    const rows = groups.map((g) => {
      const name = outsideText(g.name) || "A group without a name";
      const row = el("li", "plan-group");
      row.dataset.id = String(g.id);
      const n = list(g.people).length;
      row.append(el("span", "plan-group-name", name), el("span", "plan-group-count", n === 1 ? "1 person" : `${n} people`),
                 button("plan-group-delete", "Delete", `Delete the group ${name}`, () => this.deleteGroup(g, name)));
      return row;
    });
    fillList($("plan-groups"), rows, "The plan has no groups.");
  }

  async addGroup() {
    const name = $("plan-group-name").value;
    await this.run(async () => {
      await call("ApplyRealmGroup", this.org, "", name, [], false);
      $("plan-group-name").value = "";
      await this.showPlan(this.org, true);
    }, `The group ${outsideText(name.trim())} is made.`);
  }

  async deleteGroup(g, name) {
    if (!(await confirmStep(`Delete the group ${name}? Vaults that admit it stop admitting it.`, "Delete group"))) return;
    await this.run(async () => {
      await call("ApplyRealmGroup", this.org, g.id, "", [], true);
      await this.showPlan(this.org, true);
    }, `The group ${name} is deleted.`);
  }

  async deleteVault(v, name) {
    if (!(await askPlanVaultDelete(this.org, v.vault, name))) return;
    this.say(`${name} is deleted.`);
    await this.showPlan(this.org, true);
  }

  drawVaults(vaults) {
    const owner = this.roles.get(this.org) === "owner";
    const rows = vaults.map((v) => {
      const line = vaultLine(v);
      const row = el("li", "plan-vault");
      row.dataset.vault = String(v.vault);
      row.append(el("span", "plan-vault-name", line.name), el("span", "plan-vault-state", line.state));
      if (owner) {
        row.append(button("plan-vault-strike", "Strike", `Strike ${line.name} from the plan's list`, () =>
          this.run(async () => {
            await call("StrikeRealmVault", this.org, v.vault);
            await this.showPlan(this.org, true);
          }, `${line.name} is struck from the plan's list.`)));
      }
      if (v.deletable) {
        row.append(button("plan-vault-delete", "Delete", `Delete ${line.name} at its node`, () => this.deleteVault(v, line.name)));
      }
      return row;
    });
    fillList($("plan-vaults"), rows, "The plan has no vaults yet.");
  }
}
