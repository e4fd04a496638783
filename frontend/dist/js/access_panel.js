// Who may do what with the tree's selected note or folder: one row per person, group, invitation
// or roster entry with its read, comment, write and manage switches; "Preview" lists the steps
// ApplyAccess would take, as text, and only then "Apply" carries them out. For a folder also its
// rules, the ceiling on what agents may do there, and the folder plan's action when one waits.
import {call} from "./bridge.js";
import {el, errorText, panelStatus} from "./dom.js";
import {report} from "./metrics.js";
import {outsideText} from "./organisation_words.js";
import {accessChanges, accessRowName, kRights, stepLines, switchRight} from "./people_words.js";

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);

export class AccessPanel {
  // hooks: done() once closed.
  constructor(hooks) {
    this.dialog = $("access-panel");
    Object.assign(this, panelStatus("access-status"));
    this.node = null;
    this.view = {rows: []};
    this.chosen = new Map();  // row id to the rights switched to
    this.dialog.addEventListener("close", () => hooks.done());
    $("access-close").addEventListener("click", () => this.dialog.close());
    $("access-preview").addEventListener("click", () => this.send(true));
    $("access-apply").addEventListener("click", () => this.send(false));
    $("access-ceiling").addEventListener("change", () => this.run(async () => {
      await call("SetAgentCeiling", this.node.relPath, $("access-ceiling").value);
      report(`access ceiling ${$("access-ceiling").value || "cleared"}`);
    }, "The ceiling for agents is set."));
    $("access-plan-apply").addEventListener("click", () => this.run(async () => {
      await call("ApplyFolderPlan", this.node.relPath);
      await this.load();
    }, "The folder's plan is carried out."));
  }

  // Shows the panel for `node` ({relPath, isDir, name}).
  async open(node) {
    if (!node) return;
    this.node = node;
    this.say("");
    $("access-title").textContent = `Access to “${outsideText(node.name)}”`;
    if (!this.dialog.open) this.dialog.showModal();
    await this.load();
    $("access-preview").focus();
  }

  unpreview() {
    $("access-apply").disabled = true;
    $("access-steps").replaceChildren();
  }

  async load() {
    const {relPath, isDir} = this.node;
    this.chosen = new Map();
    this.unpreview();
    try {
      this.view = (await call("Access", relPath, isDir)) || {rows: []};
    } catch (e) {
      this.view = {rows: []};
      this.say(errorText(e), true);
    }
    this.drawRows();
    $("access-folder").hidden = !isDir;
    if (isDir) await this.loadFolder();
    report(`panel access ${isDir ? "folder" : "note"} ${relPath}, ${list(this.view.rows).length} rows`);
  }

  drawRows() {
    const manage = Boolean(this.view.mayManage);
    const rows = list(this.view.rows).map((r) => {
      const id = String(r.id);
      const tr = el("tr", "access-row");
      tr.dataset.id = id;
      tr.append(el("td", "access-name", accessRowName(r)));
      for (const right of kRights) {
        const box = el("input", `access-${right}`);
        box.type = "checkbox";
        box.checked = Boolean(r[right]);
        box.disabled = !manage || Boolean(r.locked);
        box.setAttribute("aria-label", `${right}: ${accessRowName(r)}`);
        if (r.why) box.title = outsideText(r.why);
        box.addEventListener("change", () => this.flip(tr, r, right, box.checked));
        const td = el("td");
        td.append(box);
        tr.append(td);
      }
      return tr;
    });
    $("access-rows").replaceChildren(...rows);
    $("access-preview").disabled = !manage;
  }

  // A switch moved: the row's other switches follow, and the preview shown no longer holds.
  flip(tr, row, right, on) {
    const id = String(row.id);
    const rights = switchRight(this.chosen.get(id) || row, right, on);
    this.chosen.set(id, rights);
    for (const r of kRights) tr.querySelector(`.access-${r}`).checked = rights[r];
    this.unpreview();
  }

  async send(preview) {
    const {relPath, isDir} = this.node;
    const changes = accessChanges(this.view.rows, this.chosen);
    await this.run(async () => {
      const outcome = await call("ApplyAccess", relPath, isDir, changes, preview);
      const lines = stepLines(outcome);
      report(`access ${preview ? "preview" : "applied"} ${changes.length} changes, ${lines.length} steps`);
      if (!preview) {
        await this.load();
        this.say(lines.length ? "The changes are made." : "Nothing needed changing.");
        return;
      }
      $("access-steps").replaceChildren(...lines.map((s) => el("li", "access-step", s)));
      $("access-apply").disabled = !lines.length;
      this.say(lines.length ? "This is what the change does; apply it to go ahead." : "Nothing would change.");
    });
  }

  // The folder's rules as the plan reads them, its own ceiling for agents, and its waiting action.
  async loadFolder() {
    const {relPath} = this.node;
    let plan = {};
    try {
      plan = (await call("FolderPermissions")) || {};
      $("access-ceiling").value = (await call("AgentCeilingOf", relPath)) || "";
    } catch (e) {
      this.say(errorText(e), true);
    }
    const names = new Map(list(this.view.rows).map((r) => [String(r.id), accessRowName(r)]));
    const named = (id) => names.get(String(id)) || outsideText(String(id).slice(0, 8));
    const audience = list(plan.folders).find((f) => f.path === relPath) || {};
    const roles = audience.roles || {};
    const rules = [
      ...list(audience.allowed).map((id) => `${named(id)} may read it${roles[id] ? ` as ${outsideText(roles[id])}` : ""}`),
      ...list(audience.denied).map((id) => `${named(id)} may not read it`),
    ];
    const lines = rules.length ? rules : [audience.sameAsParent === false ? "Its own rules" : "The same as the folder above"];
    $("access-rules").replaceChildren(...lines.map((t) => el("li", "access-rule", t)));
    const action = list(plan.actions).find((a) => a.path === relPath);
    $("access-plan").hidden = !action;
    $("access-plan-why").textContent = action ? outsideText(action.why) || "The folder's keys do not match its rules yet." : "";
  }
}
