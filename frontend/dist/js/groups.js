// The vault's groups in the people panel: each group with its people and "Edit"; one form makes a
// new group, renames one, sets its people or deletes it, always previewed first: "Preview" lists
// the steps as text and only then "Apply" carries out the change previewed.
import {call} from "./bridge.js";
import {button, el, fillList} from "./dom.js";
import {report} from "./metrics.js";
import {outsideText} from "./organisation_words.js";
import {groupArgs, groupCandidates, stepLines} from "./people_words.js";

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);
const personName = (p) => outsideText(p.name) || outsideText(p.fingerprint) || "Somebody";

export class GroupsSection {
  // hooks: run(step, done), the panel's way of running a call and saying how it went.
  constructor(hooks) {
    this.hooks = hooks;
    this.view = {groups: [], candidates: []};
    this.editing = "";  // the id of the group in the form; "" for a new one
    this.previewed = null;  // the arguments last previewed
    $("group-new").addEventListener("click", () => this.edit(null));
    $("group-preview").addEventListener("click", () => this.preview());
    $("group-apply").addEventListener("click", () => this.apply());
    for (const id of ["group-name", "group-delete"]) $(id).addEventListener("input", () => this.unpreview());
  }

  async load() {
    try {
      this.view = (await call("VaultGroups")) || {};
    } catch {
      this.view = {};
    }
    $("groups").hidden = !this.view.mayManage && !list(this.view.groups).length;
    this.drawGroups();
    this.edit(list(this.view.groups).find((g) => g.id === this.editing) || null);
  }

  drawGroups() {
    const rows = list(this.view.groups).map((g) => {
      const row = el("li", "group");
      row.dataset.id = String(g.id);
      const people = list(g.people).map(personName).join(", ");
      row.append(el("span", "group-title", outsideText(g.name) || "A group without a name"),
                 el("span", "group-members", people || "nobody yet"));
      if (this.view.mayManage) row.append(button("group-edit", "Edit", `Edit ${outsideText(g.name)}`, () => this.edit(g)));
      return row;
    });
    fillList($("groups-list"), rows, "This vault has no groups.");
  }

  // Puts `group` (null: a new one) into the form, its people ticked among the candidates.
  edit(group) {
    this.editing = group ? String(group.id) : "";
    $("group-name").value = group ? outsideText(group.name) : "";
    $("group-delete").checked = false;
    $("group-delete").disabled = !group;
    const inGroup = new Set(list(group && group.people).map((p) => String(p.id)));
    const rows = groupCandidates(this.view.candidates).map((p) => {
      const row = el("li", "group-person");
      const box = el("input", "group-person-in");
      box.type = "checkbox";
      box.value = String(p.id);
      box.checked = inGroup.has(String(p.id));
      box.addEventListener("change", () => this.unpreview());
      const label = el("label", "", "");
      label.append(box, document.createTextNode(` ${personName(p)}${p.self ? " (you)" : ""}`));
      row.append(label);
      return row;
    });
    fillList($("group-people"), rows, "Nobody can be put into a group yet.");
    this.unpreview();
  }

  unpreview() {
    this.previewed = null;
    $("group-apply").disabled = true;
    $("group-steps").replaceChildren();
  }

  formArgs(preview) {
    const people = [...document.querySelectorAll("#group-people .group-person-in")]
      .filter((b) => b.checked).map((b) => b.value);
    return groupArgs(preview, {id: this.editing, name: $("group-name").value, people,
                               remove: $("group-delete").checked});
  }

  async preview() {
    const args = this.formArgs(true);
    await this.hooks.run(async () => {
      const outcome = await call("ApplyGroup", ...args);
      const lines = stepLines(outcome);
      $("group-steps").replaceChildren(...lines.map((s) => el("li", "group-step", s)));
      this.previewed = args;
      $("group-apply").disabled = false;
      report(`groups preview ${lines.length} steps`);
      return lines;
    }, (lines) => (lines.length ? "This is what the change does; apply it to go ahead." : "The change does nothing."));
    // The form ends the panel: its steps, once the status line above has its text, would
    // otherwise lie below what the panel shows.
    $("group-steps").scrollIntoView({block: "nearest"});
  }

  async apply() {
    if (!this.previewed) return;
    const args = [false, ...this.previewed.slice(1)];
    await this.hooks.run(async () => {
      const outcome = await call("ApplyGroup", ...args);
      this.editing = args[4] ? "" : String(outcome.id || args[1]);
      report(`groups applied ${stepLines(outcome).length} steps`);
      await this.load();
    }, "The group is changed.");
  }
}
