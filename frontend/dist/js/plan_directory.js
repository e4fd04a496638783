// The directory part of the plans panel for a plan this person manages: a people directory read
// from CSV text or a Nextcloud server (or the reading the plan's connector published), the rules
// of a pass (a directory group as its scope, plan groups named after directory groups, whether it
// may remove people), the plan's rows grouped by what the directory asks, and the pass previewed
// or applied; then the connector: its settings, the removals it held back for a manager and the
// people it proposes. A suggested binding is confirmed by ticking it, and somebody the directory
// should leave alone is marked so, before the next preview or apply.
//
// The app password is sent with the read only and its field is cleared once the read returns.
import {call} from "./bridge.js";
import {button, el, fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {outsideText} from "./organisation_words.js";
import {directorySource, groupRules, groupRulesText, heldRemovals, proposedLine, rowGroups, rowLine}
  from "./plan_directory_words.js";

const $ = (id) => document.getElementById(id);

export class PlanDirectory {
  // say(text, failed) writes the panel's status line.
  constructor(say) {
    this.say = say;
    this.org = "";
    this.token = "";
    $("plan-dir-kind").addEventListener("change", () => this.showKind());
    $("plan-dir-read").addEventListener("click", () => this.read());
    $("plan-dir-published").addEventListener("click", () => this.readPublished());
    $("plan-dir-preview").addEventListener("click", () => this.pass(true));
    $("plan-dir-apply").addEventListener("click", () => this.pass(false));
    $("plan-dir-connector-add").addEventListener("click", () => this.addConnector());
    $("plan-dir-connector-save").addEventListener("click", () => this.saveConnector());
    $("plan-dir-held-approve").addEventListener("click", () => this.approve());
    this.showKind();
  }

  async run(step, done) {
    try {
      await step();
      if (done) this.say(done);
    } catch (e) {
      this.say(e && e.message ? e.message : String(e), true);
    }
  }

  // Shows the directory part of `org`; `owner` may name a connector.
  async show(org, owner) {
    if (org !== this.org) {
      this.org = org;
      this.token = "";
      $("plan-dir-token").textContent = "No directory read yet.";
      $("plan-dir-rows").replaceChildren();
      $("plan-dir-steps").replaceChildren();
      $("plan-dir-blocked").textContent = "";
    }
    $("plan-dir-connector-new").hidden = !owner;
    const [setup] = await Promise.all([
      call("RealmDirectorySetup", org).catch(() => null),
      this.drawConnector(),
    ]);
    if (setup && setup.known && org === this.org) this.fillRules(setup);
  }

  fillRules(setup) {
    if (setup.kind === "nextcloud") {
      $("plan-dir-kind").value = "nextcloud";
      $("plan-dir-url").value = String(setup.url || "");
      $("plan-dir-user").value = String(setup.user || "");
      this.showKind();
    }
    const rules = setup.rules || {};
    $("plan-dir-scope").value = String(rules.scope || "");
    $("plan-dir-groups").value = groupRulesText(rules.groups);
    $("plan-dir-removals").checked = Boolean(rules.removals);
  }

  showKind() {
    const csv = $("plan-dir-kind").value !== "nextcloud";
    $("plan-dir-csv-fields").hidden = !csv;
    $("plan-dir-nextcloud-fields").hidden = csv;
  }

  source() {
    return directorySource($("plan-dir-kind").value, {
      csv: $("plan-dir-csv").value, url: $("plan-dir-url").value, user: $("plan-dir-user").value,
      password: $("plan-dir-password").value,
    });
  }

  took(read, from) {
    this.token = String(read.token || "");
    const people = Array.isArray(read.people) ? read.people.length : 0;
    const groups = Array.isArray(read.groups) ? read.groups.length : 0;
    $("plan-dir-token").textContent = `${from}: ${people === 1 ? "1 person" : `${people} people`}, ` +
      `${groups === 1 ? "1 group" : `${groups} groups`}. Preview the pass next.`;
    report(`plan directory read ${people} people, ${groups} groups`);
  }

  async read() {
    const since = performance.now();
    try {
      await this.run(async () => this.took(await call("ReadRealmDirectory", this.source()), "Read"));
    } finally {
      $("plan-dir-password").value = "";
    }
    report(`plan directory read in ${ms(performance.now() - since)} ms`);
  }

  async readPublished() {
    await this.run(async () => this.took(await call("ReadPublishedDirectory", this.org), "The connector's reading"));
  }

  rules() {
    return {scope: $("plan-dir-scope").value.trim(), groups: groupRules($("plan-dir-groups").value),
            removals: $("plan-dir-removals").checked};
  }

  // The bindings and exemptions ticked on the rows shown.
  choices() {
    const bindings = [...$("plan-dir-rows").querySelectorAll(".plan-dir-bind:checked")]
      .map((box) => ({person: box.dataset.person, directory: box.dataset.directory}));
    const exempt = [...$("plan-dir-rows").querySelectorAll(".plan-dir-exempt:checked")].map((box) => box.dataset.person);
    return {bindings, exempt};
  }

  async pass(preview) {
    if (!this.token) {
      this.say("Read the directory first.", true);
      return;
    }
    const since = performance.now();
    await this.run(async () => {
      const {bindings, exempt} = this.choices();
      const out = await call("ApplyRealmDirectory", this.org, this.token, this.source(), this.rules(), bindings,
                             exempt, preview);
      this.drawOutcome(out);
      const problems = Array.isArray(out.problems) ? out.problems.length : 0;
      this.say(preview ? "This is what the pass would do." :
        problems ? `The pass is done, with ${problems === 1 ? "1 problem" : `${problems} problems`}.` : "The pass is done.",
               problems > 0);
      await afterPaint();
      report(`plan directory ${preview ? "preview" : "apply"} ${ms(performance.now() - since)} ms, ` +
             `${Array.isArray(out.rows) ? out.rows.length : 0} rows, ${problems} problems`);
      await this.drawConnector();
    });
  }

  drawOutcome(out) {
    $("plan-dir-blocked").textContent = outsideText(out.blocked);
    const steps = [...(Array.isArray(out.steps) ? out.steps : []), ...(Array.isArray(out.problems) ? out.problems : [])];
    fillList($("plan-dir-steps"), steps.map((s, i) =>
      el("li", i < (out.steps || []).length ? "plan-dir-step" : "plan-dir-problem", outsideText(s))),
             "Nothing to do.");
    const items = [];
    for (const group of rowGroups(out.rows)) {
      items.push(el("li", "plan-dir-kind", `${group.heading} (${group.rows.length})`));
      for (const row of group.rows) items.push(this.rowItem(row));
    }
    fillList($("plan-dir-rows"), items, "The directory and the plan hold nobody.");
  }

  rowItem(row) {
    const line = rowLine(row);
    const item = el("li", "plan-dir-row");
    item.dataset.kind = String(row.kind);
    item.append(el("span", "plan-dir-name", line.name));
    if (line.facts) item.append(el("span", "plan-dir-facts", line.facts));
    if (line.why) item.append(el("span", "plan-dir-why", line.why));
    if (row.kind === "suggest") item.append(this.tick("plan-dir-bind", `Bind ${line.name}`, row));
    if (row.kind === "suggest" || row.kind === "unbound") {
      item.append(this.tick("plan-dir-exempt", `Leave ${line.name} alone`, row));
    }
    return item;
  }

  tick(className, text, row) {
    const box = el("input", className);
    box.type = "checkbox";
    box.dataset.person = String(row.person || "");
    box.dataset.directory = String(row.directory || "");
    const label = el("label", `${className}-label`, text);
    label.prepend(box);
    return label;
  }

  async drawConnector() {
    const org = this.org;
    let view;
    try {
      view = await call("DirectoryConnector", org);
    } catch (e) {
      this.say(e && e.message ? e.message : String(e), true);
      return;
    }
    if (org !== this.org) return;
    this.connector = view;
    const named = Boolean(view.invite);
    $("plan-dir-connector-settings").hidden = !named;
    $("plan-dir-connector-state").textContent = !named ? "No connector runs this plan's directory." :
      `${outsideText(view.name) || "The connector"} ${view.joined ? "has joined" : "has not joined yet"}.`;
    $("plan-dir-connector-link").value = view.joined ? "" : String(view.link || "");
    $("plan-dir-connector-link").hidden = view.joined || !view.link;
    if (named) {
      const s = view.settings || {};
      $("plan-dir-every").value = String(s.every || 15);
      $("plan-dir-admissions").value = s.admissions === "automatic" ? "automatic" : "proposed";
      $("plan-dir-hold-people").value = String(s.holdPeople || 5);
      $("plan-dir-hold-percent").value = String(s.holdPercent || 10);
    }
    const held = heldRemovals(view.run);
    this.heldDigest = held ? held.digest : "";
    $("plan-dir-held").hidden = !held;
    $("plan-dir-held-text").textContent = held ? held.text : "";
    const proposed = (Array.isArray(view.proposed) ? view.proposed : []).map((p) => {
      const line = proposedLine(p);
      const item = el("li", "plan-dir-proposed-person");
      item.dataset.key = line.key;
      item.append(el("span", "plan-dir-proposed-name", line.text),
                  button("plan-dir-admit", "Admit", `Admit ${line.text}`, () => this.admit([line.key], line.text)));
      return item;
    });
    fillList($("plan-dir-proposed"), proposed, "Nobody is waiting to be admitted.");
  }

  async addConnector() {
    await this.run(async () => {
      await call("AddDirectoryConnector", this.org, $("plan-dir-connector-name").value);
      $("plan-dir-connector-name").value = "";
      await this.drawConnector();
    }, "The connector is invited; give it the link.");
  }

  async saveConnector() {
    const settings = {every: Number($("plan-dir-every").value || 0), admissions: $("plan-dir-admissions").value,
                      holdPeople: Number($("plan-dir-hold-people").value || 0),
                      holdPercent: Number($("plan-dir-hold-percent").value || 0)};
    await this.run(() => call("SetDirectoryConnector", this.org, this.connector.invite, settings),
                   "The connector's settings are kept.");
  }

  async approve() {
    await this.run(async () => {
      await call("ApproveHeldRemovals", this.org, this.heldDigest);
      await this.drawConnector();
    }, "The held removals go ahead at the connector's next pass.");
  }

  async admit(keys, text) {
    await this.run(async () => {
      await call("AdmitDirectoryUsers", this.org, keys);
      await this.drawConnector();
    }, `${text} is admitted.`);
  }
}
