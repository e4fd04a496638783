// The right pane's organisation tab, for a vault claimed by a plan this person owns or
// administers: the plan's groups offered to the vault (admitted at which role, "Use at role",
// "Stop admitting"), the plan's people seen from the vault ("Add at role"), the plan's vaults
// ("Strike" for an owner) with each person's access to each (none, read, write), and the vault
// invitations plans left for this person ("Open", "Dismiss"). Whether the tab shows at all is
// asked again whenever the vault, its members or the person change.
import {call} from "./bridge.js";
import {button, el, fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {accessRole, accessWord, groupLine, invitationRows, invitationText, kAccessWords, kVaultRoles, personLine,
  startRole, vaultLine} from "./organisation_words.js";

const $ = (id) => document.getElementById(id);

function roleChoice(className, role, label) {
  const pick = el("select", className);
  for (const r of kVaultRoles) pick.append(new Option(r, r));
  pick.value = startRole(role);
  pick.setAttribute("aria-label", label);
  return pick;
}

export class OrganisationPane {
  // hooks: error(e), openVault(id, name) for an invitation into a vault this device has,
  // shown(claimed) when the tab is to be shown or hidden.
  constructor(hooks) {
    this.hooks = hooks;
    this.claimed = false;
  }

  // Whether the vault is one of a plan this person manages; with `lists`, the tab's lists are
  // drawn when so (they are read from the plan's home node, so only for a tab in view).
  async refresh(lists = true) {
    const since = performance.now();
    let realm = null;
    try {
      realm = await call("VaultRealm");
    } catch {
      // No vault is bound to the window.
    }
    this.claimed = Boolean(realm && typeof realm === "object" && realm.org);
    this.hooks.shown(this.claimed);
    if (!this.claimed || !lists) return this.claimed;
    this.org = String(realm.org);
    const [offers, found, invitations, register, access] = await Promise.all([
      call("RealmGroupOffers").catch((e) => (this.hooks.error(e), [])),
      call("VaultRealmPeople").catch((e) => (this.hooks.error(e), [])),
      call("RealmInvitations").catch(() => []),
      call("RealmVaults", this.org).catch((e) => (this.hooks.error(e), [])),
      call("RealmVaultAccess", this.org).catch((e) => (this.hooks.error(e), {})),
    ]);
    const people = Array.isArray(found) ? found : [];
    const answered = performance.now();
    const groups = Array.isArray(offers) ? offers : [];
    const rows = invitationRows(invitations);
    this.drawGroups(groups);
    this.drawPeople(people);
    this.drawInvitations(rows);
    const vaults = Array.isArray(register) ? register : [];
    const owner = Boolean(access && access.owner);
    this.drawVaults(vaults, owner);
    this.drawAccess(vaults, access && Array.isArray(access.people) ? access.people : []);
    await afterPaint();
    report(`panel organisation ${ms(performance.now() - since)} ms, the call ${ms(answered - since)} ms, ` +
           `${groups.length} groups (${this.admitted} admitted), ${people.length} people, ${rows.length} invitations, ` +
           `${vaults.length} vaults, ${this.given} given access`);
    return true;
  }

  drawGroups(offers) {
    this.admitted = 0;
    const rows = offers.map((offer) => {
      const line = groupLine(offer);
      const row = el("li", "org-group");
      row.dataset.id = String(offer.id);
      const role = roleChoice("org-group-role", offer.role, `The role ${line.name} admits at`);
      row.append(el("span", "org-group-name", line.name),
                 el("span", "org-group-state", line.plan ? `${line.plan} · ${line.state}` : line.state), role,
                 button("org-group-use", "Use at role", `Use ${line.name} at the chosen role`,
                        () => this.act("UseRealmGroup", offer.id, role.value)));
      if (line.admitted) {
        this.admitted++;
        row.append(button("org-group-stop", "Stop admitting", `Stop admitting ${line.name}`,
                          () => this.act("SetRealmGroupAccess", offer.id, "")));
      }
      return row;
    });
    fillList($("org-groups"), rows, "The plan has no groups.");
  }

  drawPeople(people) {
    const rows = people.map((person) => {
      const line = personLine(person);
      const row = el("li", "org-person");
      row.dataset.invite = String(person.invite);
      row.append(el("span", "org-person-name", line.name), el("span", "org-person-state", line.state));
      if (line.addable) {
        const role = roleChoice("org-person-role", "writer", `The role ${line.name} is added at`);
        row.append(role, button("org-person-add", "Add at role", `Add ${line.name} at the chosen role`,
                                () => this.act("AddRealmPersonToVault", person.invite, role.value)));
      }
      return row;
    });
    fillList($("org-people"), rows, "Nobody of the plan has joined yet.");
  }

  drawVaults(vaults, owner) {
    const rows = vaults.map((vault) => {
      const line = vaultLine(vault);
      const row = el("li", "org-vault");
      row.dataset.vault = String(vault.vault);
      row.append(el("span", "org-vault-name", line.name), el("span", "org-vault-state", line.state));
      if (owner) {
        row.append(button("org-vault-strike", "Strike", `Strike ${line.name} from the plan's vaults`,
                          () => this.act("StrikeRealmVault", this.org, vault.vault)));
      }
      return row;
    });
    fillList($("org-vaults"), rows, "The plan has no vaults registered yet.");
  }

  // One row per person, one choice per vault of the register.
  drawAccess(vaults, people) {
    this.given = 0;
    const rows = vaults.length === 0 ? [] : people.map((person) => {
      const name = personLine(person).name;
      const row = el("li", "org-access-person");
      row.dataset.invite = String(person.invite);
      row.append(el("span", "org-access-name", name));
      for (const vault of vaults) {
        const vaultName = vaultLine(vault).name;
        const pick = el("select", "org-access-role");
        for (const word of kAccessWords) pick.append(new Option(word, word));
        pick.value = accessWord(person, vault.vault);
        if (pick.value !== "none") this.given++;
        pick.dataset.vault = String(vault.vault);
        pick.setAttribute("aria-label", `${name}'s access to ${vaultName}`);
        pick.addEventListener("change", () => {
          const role = accessRole(pick.value);
          if (role !== null) this.act("SetRealmVaultAccess", this.org, person.invite, vault.vault, role);
        });
        const cell = el("label", "org-access-vault");
        cell.append(el("span", "org-access-vault-name", vaultName), pick);
        row.append(cell);
      }
      return row;
    });
    fillList($("org-access"), rows, "Nobody of the plan can be given access yet.");
  }

  drawInvitations(invitations) {
    const rows = invitations.map((inv) => {
      const row = el("li", "org-invitation");
      row.dataset.hash = inv.hash;
      const open = button("org-invitation-open", "Open", "", () => this.hooks.openVault(inv.vault, inv.vaultName));
      if (!inv.here) {
        open.disabled = true;
        open.title = "Joining a vault from its invitation is not offered on this device";
      }
      row.append(el("span", "org-invitation-text", invitationText(inv)), open,
                 button("org-invitation-dismiss", "Dismiss", "",
                        () => this.act("DismissRealmInvitation", inv.customer, inv.hash)));
      return row;
    });
    fillList($("org-invitations"), rows, "No plan has invited you to a vault.");
  }

  // Runs a change and draws the tab again; its failure is shown, the lists stay as they were.
  async act(method, ...args) {
    $("org-status").textContent = "";
    try {
      await call(method, ...args);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    await this.refresh();
    $("org-status").textContent = "Done.";
  }
}
