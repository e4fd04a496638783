// The assistant's part of the settings dialog: the switch, the endpoints this vault can use (this
// device's and those members share) in the order they are tried, each switched on or off for
// the vault, moved up, changed or removed, and the form that adds or changes one of this
// device's endpoints with its key. A stored key never comes back to the page: the form says
// only that one is stored, and an empty key field keeps it.
import {call} from "./bridge.js";
import {el, fillList} from "./dom.js";
import {endpointFlags, kKinds, testedText} from "./assist_words.js";

const $ = (id) => document.getElementById(id);

export class AssistSettings {
  // hooks: error(e).
  constructor(hooks) {
    this.hooks = hooks;
    this.state = null;
    this.device = null;
    this.editing = "";  // the id of the endpoint in the form, "" for a new one
    this.refill = false;  // the form shows the stored endpoint again once read
    const kind = $("settings-assist-kind");
    kind.replaceChildren(...kKinds.map((k) => {
      const option = el("option", "", k.label);
      option.value = k.kind;
      return option;
    }));
    kind.addEventListener("change", () => this.kindChosen());
    $("settings-assist-on").addEventListener("change", () => this.run(
        () => call("SetAssistEnabled", $("settings-assist-on").checked)));
    $("settings-assist-remote").addEventListener("change", () => this.run(
        () => call("SetAssistAllowRemote", $("settings-assist-remote").checked)));
    $("settings-assist-form").addEventListener("submit", (e) => {
      e.preventDefault();
      this.run(() => this.save());
    });
    $("settings-assist-new").addEventListener("click", () => this.edit(null));
    $("settings-assist-test").addEventListener("click", () => this.test());
    $("settings-assist-rows").addEventListener("change", (e) => {
      const row = e.target.closest(".assist-endpoint");
      if (row && e.target.matches(".assist-endpoint-use")) {
        this.run(() => call("SetAssistUse", row.dataset.id, e.target.checked));
      }
    });
    $("settings-assist-rows").addEventListener("click", (e) => {
      const row = e.target.closest(".assist-endpoint");
      if (!row) return;
      const id = row.dataset.id;
      if (e.target.matches(".assist-endpoint-up")) this.run(() => this.moveUp(id));
      else if (e.target.matches(".assist-endpoint-edit")) this.edit(this.endpoint(id));
      else if (e.target.matches(".assist-endpoint-remove")) this.run(() => call("RemoveAssistEndpoint", id));
    });
  }

  // Reads the switch, the rows and the device's endpoints afresh.
  async read() {
    const [state, device] = await Promise.all([call("AssistState"), call("AssistDevice")]);
    this.state = state && typeof state === "object" ? state : {rows: []};
    this.device = device && typeof device === "object" ? device : {endpoints: []};
    $("settings-assist-on").checked = this.state.enabled !== false;
    $("settings-assist-remote").checked = this.state.allowRemote !== false;
    $("settings-assist-remote-row").hidden = this.state.isOwner !== true;
    $("settings-assist-reason").textContent = this.state.reason || "";
    this.drawRows(Array.isArray(this.state.rows) ? this.state.rows : []);
    if (this.editing && !this.endpoint(this.editing)) this.edit(null);
  }

  // The form, with its name field focused: set up the first endpoint, or add another.
  focusForm() {
    $("settings-assist-name").focus();
  }

  endpoint(id) {
    const list = Array.isArray(this.device && this.device.endpoints) ? this.device.endpoints : [];
    return list.find((e) => e && e.id === id) || null;
  }

  drawRows(rows) {
    const items = rows.map((r, i) => {
      const row = el("li", "assist-endpoint");
      row.dataset.id = String(r.id);
      const use = el("input", "assist-endpoint-use");
      use.type = "checkbox";
      use.checked = r.use !== false;
      use.setAttribute("aria-label", `Use ${r.name} in this vault`);
      const what = el("span", "assist-endpoint-name", r.name || r.id);
      const flags = el("span", "assist-endpoint-flags", endpointFlags(r));
      row.append(use, what, flags);
      if (i > 0) row.append(button("assist-endpoint-up", "↑", `Try ${r.name} earlier`));
      if (r.own) {
        row.append(button("assist-endpoint-edit", "Change", `Change ${r.name}`),
                   button("assist-endpoint-remove", "Remove", `Remove ${r.name} from this device`));
      }
      return row;
    });
    fillList($("settings-assist-rows"), items, "No endpoint yet: add one below.");
  }

  async moveUp(id) {
    const ids = (this.state.rows || []).map((r) => r.id);
    const i = ids.indexOf(id);
    if (i < 1) return;
    [ids[i - 1], ids[i]] = [ids[i], ids[i - 1]];
    await call("SetAssistOrder", ids);
  }

  // Puts an endpoint of this device into the form, or empties it for a new one.
  edit(endpoint) {
    const e = endpoint || {};
    this.editing = e.id || "";
    $("settings-assist-name").value = e.name || "";
    $("settings-assist-kind").value = kKinds.some((k) => k.kind === (e.kind || "")) ? e.kind || "" : "";
    $("settings-assist-url").value = e.baseURL || "";
    $("settings-assist-model").value = e.model || "";
    $("settings-assist-key").value = "";
    $("settings-assist-key").placeholder = e.hasKey ? "a key is stored; type to replace it" : "none";
    $("settings-assist-share").checked = this.sharedHere(e.id);
    $("settings-assist-save").textContent = this.editing ? "Save the endpoint" : "Add the endpoint";
    if (endpoint) this.focusForm();
  }

  sharedHere(id) {
    const row = id && (this.state.rows || []).find((r) => r.id === id);
    return Boolean(row && row.shared);
  }

  // A kind chosen with an empty address proposes the address that kind is usually found at.
  kindChosen() {
    const kind = kKinds.find((k) => k.kind === $("settings-assist-kind").value);
    if (kind && kind.url && !$("settings-assist-url").value.trim()) $("settings-assist-url").value = kind.url;
  }

  // The endpoint as the form has it, on top of the stored one it changes.
  formEndpoint() {
    const old = this.endpoint(this.editing) || {};
    const endpoint = {
      ...old,
      id: this.editing,
      name: $("settings-assist-name").value.trim() || $("settings-assist-model").value.trim(),
      kind: $("settings-assist-kind").value,
      baseURL: $("settings-assist-url").value.trim(),
      model: $("settings-assist-model").value.trim(),
      shared: $("settings-assist-share").checked,
    };
    delete endpoint.hasKey;
    if (!endpoint.baseURL) throw new Error("The endpoint needs its address");
    return endpoint;
  }

  async save() {
    const endpoint = this.formEndpoint();
    const id = await call("SaveAssistEndpoint", endpoint, $("settings-assist-key").value);
    this.editing = typeof id === "string" ? id : "";
    this.refill = true;
    $("settings-assist-key").value = "";
    $("settings-assist-state").textContent = `Saved ${endpoint.name || endpoint.baseURL}.`;
  }

  // Asks the endpoint in the form two fixed questions before anyone relies on it; nothing is
  // stored. An empty key field tests with the stored key, which the service sends only to the
  // address it was stored for.
  async test() {
    const state = $("settings-assist-state");
    try {
      const endpoint = this.formEndpoint();
      state.textContent = "Testing the endpoint…";
      state.textContent = testedText(
          await call("TestAssistEndpoint", endpoint, $("settings-assist-key").value));
    } catch (e) {
      state.textContent = "";
      this.hooks.error(e);
    }
  }

  // A change; the section shows what is stored afterwards, also when the change was refused.
  async run(fn) {
    $("settings-assist-state").textContent = "";
    try {
      await fn();
    } catch (e) {
      this.hooks.error(e);
    }
    try {
      await this.read();
      if (this.refill) this.edit(this.endpoint(this.editing));
      this.refill = false;
    } catch (e) {
      this.hooks.error(e);
    }
  }
}

function button(className, text, title) {
  const b = el("button", className, text);
  b.type = "button";
  b.title = title;
  return b;
}
