// The agents panel: the agent door, the pairing with its code and the grant the person gives,
// the connected agents with pause, grant changes and removal, and each agent's runs with their
// notes, what a note said before and after, and the revert of a run or of one note. Everything
// an agent named itself is shown as plain text.
import {call, on} from "./bridge.js";
import {confirmStep} from "./confirm.js";
import {fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {whenText} from "./when.js";

const $ = (id) => document.getElementById(id);
const ROLES = ["reader", "commenter", "writer"];
const RANK = {reader: 1, commenter: 2, writer: 3, admin: 4, maintainer: 5, owner: 6};

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// One row per folder the person may share: its path and a choice of the roles up to their own.
export function grantRows(folders, chosen) {
  return folders.map((f) => {
    const row = el("tr", "agent-folder");
    row.dataset.id = f.id;
    row.append(el("td", "", f.path || "The whole vault"));
    const pick = el("select", "agent-role");
    pick.append(new Option("Nothing", ""));
    for (const r of ROLES) {
      if (RANK[r] <= (RANK[f.own] || 0)) pick.append(new Option(r[0].toUpperCase() + r.slice(1), r));
    }
    pick.value = chosen[f.id] || "";
    const cell = el("td");
    cell.append(pick);
    row.append(cell);
    return row;
  });
}

// The grant a table of grantRows holds: folder id to role, without the folders given nothing.
export function chosenGrant(table) {
  const grant = {};
  for (const row of table.querySelectorAll(".agent-folder")) {
    const role = row.querySelector(".agent-role").value;
    if (role) grant[row.dataset.id] = role;
  }
  return grant;
}

export function runCounts(run) {
  const parts = [];
  if (run.created) parts.push(`${run.created} created`);
  if (run.changed) parts.push(`${run.changed} changed`);
  if (run.trashed) parts.push(`${run.trashed} trashed`);
  if (run.comments) parts.push(`${run.comments} comments`);
  if (run.suggestions) parts.push(`${run.suggestions} suggestions`);
  return parts.join(", ") || "nothing written";
}

export class AgentsDialog {
  // hooks: error(e), changed() after a revert wrote to the vault, done() once closed.
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("agents");
    this.conns = [];
    this.chosen = "";
    this.dialog.addEventListener("close", () => hooks.done());
    $("agents-close").addEventListener("click", () => this.dialog.close());
    $("agents-pair-start").addEventListener("click", () => this.run(() => call("StartAgentPairing")));
    $("agents-pair-stop").addEventListener("click", () => this.run(() => call("StopAgentPairing")));
    $("agents-approve").addEventListener("click", () => this.approve());
    $("agents-deny").addEventListener("click", () => this.run(() => call("DenyAgentPairing")));
    // Enter in the name or on a folder's role approves, as the button does.
    $("agents-pending").addEventListener("keydown", (e) => {
      if (e.key !== "Enter" || e.target.tagName === "BUTTON") return;
      e.preventDefault();
      this.approve();
    });
    $("agents-pause").addEventListener("click", () => this.pause());
    $("agents-grant-save").addEventListener("click", () => this.saveGrant());
    $("agents-remove").addEventListener("click", () => this.remove());
    on("agents:changed", () => this.dialog.open && this.load());
    on("agents:pair", (request) => this.dialog.open && this.showPending(request));
    on("agents:active", (a) => this.showActive(a));
  }

  async open(since = performance.now()) {
    if (!this.dialog.open) this.dialog.showModal();
    $("agents-close").focus();
    await this.load();
    await afterPaint();
    report(`panel agents ${ms(performance.now() - since)} ms, ${this.conns.length} agents`);
  }

  status(text) {
    $("agents-status").textContent = text;
  }

  async run(fn) {
    try {
      await fn();
      await this.load();
    } catch (e) {
      this.status(String(e && e.message ? e.message : e));
    }
  }

  async load() {
    try {
      const [door, conns, pending] = await Promise.all([
        call("AgentDoor"), call("AgentConnections"), call("PendingAgentPairing")]);
      this.showDoor(door);
      this.conns = Array.isArray(conns) ? conns : [];
      this.drawList();
      await this.showPending(pending);
      await this.showChosen();
      report(`panel agents shown ${this.conns.length} agents, ${$("agents-runs").querySelectorAll(".agent-run").length} runs`);
    } catch (e) {
      this.hooks.error(e);
    }
  }

  showDoor(door) {
    const where = door && door.here ? (door.open ? `Open for agents at ${door.socket}` : "Closed: no agent is connected") : "Agents cannot connect on this computer";
    $("agents-door").textContent = where;
    $("agents-pair-stop").hidden = !(door && door.pairing);
  }

  async showPending(request) {
    const box = $("agents-pending");
    if (!request) {
      box.hidden = true;
      this.pendingCode = "";
      return;
    }
    if (this.pendingCode === request.code && !box.hidden) return;
    this.pendingCode = request.code;
    $("agents-pending-code").textContent = request.code;
    $("agents-pending-name").textContent = request.name;
    $("agents-pending-client").textContent = request.client || "an agent";
    $("agents-pending-rename").value = request.name;
    const folders = await call("AgentFolders", "");
    $("agents-grant").replaceChildren(...grantRows(folders, {}));
    box.hidden = false;
    $("agents-pending-rename").focus();
    report(`panel agents pending ${request.code}, ${folders.length} folders`);
  }

  async approve() {
    await this.run(() => call("ApproveAgentPairing", this.pendingCode, $("agents-pending-rename").value,
      chosenGrant($("agents-grant")), 0, $("agents-trash").checked, 0));
    this.status("");
  }

  drawList() {
    if (!this.conns.some((c) => c.id === this.chosen)) this.chosen = this.conns.length ? this.conns[0].id : "";
    fillList($("agents-list"), this.conns.map((c) => {
      const item = el("li", "agent-conn" + (c.id === this.chosen ? " chosen" : ""));
      item.dataset.id = c.id;
      item.append(el("span", "agent-name", c.name), el("span", "agent-client", c.client));
      const state = c.paused ? "paused" : c.vaultOpen ? c.vaultName : `${c.vaultName} (not open)`;
      item.append(el("span", "agent-state", state));
      item.addEventListener("click", () => {
        this.chosen = c.id;
        this.drawList();
        this.showChosen().catch((e) => this.hooks.error(e));
      });
      return item;
    }), "No agent is connected.");
  }

  current() {
    return this.conns.find((c) => c.id === this.chosen);
  }

  async showChosen() {
    const c = this.current();
    $("agents-detail").hidden = !c;
    if (!c) return;
    $("agents-detail-name").textContent = c.name;
    $("agents-detail-client").textContent = c.client;
    $("agents-pause").textContent = c.paused ? "Resume" : "Pause";
    const granted = Object.fromEntries(c.folders.map((f) => [f.id, f.role]));
    let folders = c.folders.map((f) => ({id: f.id, path: f.path, own: f.role}));
    if (c.vaultOpen) {
      try {
        folders = await call("AgentFolders", c.id);
      } catch (e) {
        this.status(String(e && e.message ? e.message : e));
      }
    }
    $("agents-conn-grant").replaceChildren(...grantRows(folders, granted));
    $("agents-grant-save").disabled = !c.vaultOpen;
    await this.showRuns(c);
  }

  async showRuns(c) {
    const runs = await call("AgentRuns", c.id);
    fillList($("agents-runs"), runs.map((r) => {
      const item = el("li", "agent-run");
      const head = el("div", "agent-run-head");
      head.append(el("span", "agent-run-when", whenText(r.started)), el("span", "agent-run-label", r.label || ""),
        el("span", "agent-run-counts", runCounts(r) + (r.reverted ? " · reverted" : "")));
      const undo = el("button", "agent-run-revert", "Revert run");
      undo.type = "button";
      undo.addEventListener("click", () => this.revert(c, r, ""));
      head.append(undo);
      item.append(head);
      const notes = el("ul", "agent-run-notes");
      for (const n of r.notes) {
        const note = el("li", "agent-run-note");
        const kind = n.created ? "created" : n.trashed ? "trashed" : "changed";
        note.append(el("span", "agent-note-path", n.path), el("span", "agent-note-kind", kind));
        const back = el("button", "agent-note-revert", "Revert");
        back.type = "button";
        back.addEventListener("click", (e) => {
          e.stopPropagation();
          this.revert(c, r, n.id);
        });
        note.append(back);
        note.addEventListener("click", () => this.showNote(c, r, n));
        notes.append(note);
      }
      item.append(notes);
      return item;
    }), "No runs yet.");
  }

  async showNote(c, r, n) {
    try {
      const change = await call("AgentRunNote", c.id, r.id, n.id);
      $("agents-diff-path").textContent = change.path;
      $("agents-before").textContent = change.before;
      $("agents-after").textContent = change.after;
      $("agents-diff").hidden = false;
    } catch (e) {
      this.status(String(e && e.message ? e.message : e));
    }
  }

  async revert(c, r, note) {
    const what = note ? "this note's changes" : "everything this run did";
    if (!(await confirmStep(`Revert ${what}? Changes made since stay.`, "Revert"))) return;
    try {
      const out = await call("RevertAgentRun", c.id, r.id, note);
      const failed = out.filter((o) => o.result === "error");
      const partly = out.filter((o) => o.result === "partly");
      let text = `Reverted ${out.length - failed.length} of ${out.length} notes`;
      if (partly.length) text += `; ${partly.length} only in part, edited since`;
      if (failed.length) text += `; ${failed[0].path}: ${failed[0].error}`;
      this.status(text);
      this.hooks.changed();
      await this.showRuns(c);
      report(`panel agents reverted ${out.map((o) => o.result).join(" ")}`);
    } catch (e) {
      this.status(String(e && e.message ? e.message : e));
    }
  }

  async pause() {
    const c = this.current();
    if (c) await this.run(() => call("PauseAgent", c.id, !c.paused));
  }

  async saveGrant() {
    const c = this.current();
    if (c) await this.run(() => call("SetAgentGrant", c.id, chosenGrant($("agents-conn-grant"))));
  }

  async remove() {
    const c = this.current();
    if (!c) return;
    if (!(await confirmStep(`Remove ${c.name}? It can no longer reach this vault.`, "Remove"))) return;
    await this.run(() => call("RemoveAgent", c.id));
  }

  showActive(a) {
    if (!a) return;
    const item = document.querySelector(`#agents-list .agent-conn[data-id="${CSS.escape(a.id)}"]`);
    if (item) item.classList.toggle("busy", !!a.busy);
  }
}
