// The check of the open vault, from the vault menu: the service checks the vault while it stays
// open, the dialog lists what it found grouped by kind in plain words, and a repair runs only
// after one confirmation, then shows what it did and what is still found.
import {call, readError} from "./bridge.js";
import {checkSummary, groupFindings, repairableCount, repairFailures, repairQuestion,
  repairSummary} from "./check_words.js";
import {confirmStep} from "./confirm.js";
import {el} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";

const $ = (id) => document.getElementById(id);

export class VaultCheck {
  // hooks: done() once closed. `menu`, the vault menu, closes as the check starts.
  constructor(dialog, menu, hooks) {
    this.dialog = dialog;
    this.findings = [];  // the last check's, which a repair acts on
    this.busy = false;
    dialog.addEventListener("close", () => hooks.done());
    $("vault-check-close").addEventListener("click", () => dialog.close());
    $("vault-check-repair").addEventListener("click", () => this.repair());
    $("check-vault").addEventListener("click", () => {
      menu.close();
      this.open();
    });
  }

  async open() {
    if (!this.dialog.open) this.dialog.showModal();
    if (this.busy) return;
    this.busy = true;
    this.showFindings([]);
    this.showResult(null);
    await this.run("CheckVault", "Checking this vault…", "check", (record) => {
      this.findings = Array.isArray(record && record.findings) ? record.findings : [];
      this.say(checkSummary(record), !(record && record.checked === true));
      this.showFindings(this.findings);
      const repairable = repairableCount(this.findings);
      this.setRepairable(repairable);
      return `${this.findings.length} findings, ${repairable} repairable, ${kindsOf(this.findings)}`;
    });
    this.busy = false;
  }

  async repair() {
    if (this.busy) return;
    const repairable = repairableCount(this.findings);
    if (!repairable) return;
    this.busy = true;
    const yes = await confirmStep(repairQuestion(repairable), "Repair");
    if (!yes || !this.dialog.open) {
      this.busy = false;
      if (this.dialog.open) $("vault-check-repair").focus();
      return;
    }
    const before = this.findings;
    const done = await this.run("RepairVault", "Repairing this vault…", "repair", (result) => {
      this.findings = Array.isArray(result && result.remaining) ? result.remaining : [];
      const failures = repairFailures(result);
      this.say(repairSummary(before, result));
      this.showResult(failures);
      this.showFindings(this.findings);
      const left = repairableCount(this.findings);
      this.setRepairable(left);
      return `${failures.length} failed, ${this.findings.length} remaining, ${left} repairable, ` +
          kindsOf(this.findings);
    });
    if (!done) this.setRepairable(repairable);
    this.busy = false;
  }

  // Calls the service's `method`, `waiting` and the running bar shown meanwhile; `shown(answer)`
  // paints the answer and says what it painted for the timing line reported once it is on
  // screen. Answers whether the call succeeded; its error (another check of the vault already
  // running among them) is shown in its place.
  async run(method, waiting, name, shown) {
    this.setRepairable(0);
    this.say(waiting);
    this.setRunning(true);
    $("vault-check-close").focus();
    const asked = performance.now();
    try {
      const answer = await call(method);
      const answered = performance.now();
      this.setRunning(false);
      const what = shown(answer);
      await afterPaint();
      report(`panel ${name} ${ms(performance.now() - asked)} ms, the call ${ms(answered - asked)} ms, ${what}`);
      return true;
    } catch (e) {
      this.setRunning(false);
      const message = readError(e).message;
      this.say(message, true);
      report(`panel ${name} failed: ${message}`);
      return false;
    }
  }

  setRunning(running) {
    $("vault-check-progress").hidden = !running;
    this.dialog.setAttribute("aria-busy", running ? "true" : "false");
  }

  showFindings(findings) {
    const groups = groupFindings(findings).map((g) => {
      const group = el("li", "check-kind");
      const items = el("ul", "check-kind-findings");
      for (const f of g.findings) {
        items.append(findingRow(f.repairable ? "check-finding repairable" : "check-finding", f));
      }
      group.append(el("h3", "check-kind-name", g.name), items);
      return group;
    });
    $("vault-check-findings").replaceChildren(...groups);
  }

  // The repair's failed steps, each with the file it was on; hidden while none failed.
  showResult(failures) {
    const rows = (failures || []).map((f) => findingRow("check-failure", f));
    $("vault-check-failures").replaceChildren(...rows);
    $("vault-check-result").hidden = !rows.length;
  }

  setRepairable(n) {
    const button = $("vault-check-repair");
    button.disabled = n === 0;
    button.textContent = n ? `Repair ${n === 1 ? "1 finding" : `${n} findings`}…` : "Repair";
  }

  say(text, error = false) {
    $("vault-check-state").textContent = text;
    $("vault-check-state").classList.toggle("error", error);
  }
}

// The kinds found, each once, for the timing line.
function kindsOf(findings) {
  const kinds = [...new Set(findings.map((f) => (f && typeof f.kind === "string" ? f.kind : "")))];
  return `kinds ${kinds.join(",") || "none"}`;
}

// One row of a list: the file it is about (a note without one by its id), when it names one, and
// its own text.
function findingRow(className, f) {
  const row = el("li", className);
  const where = f.path || f.note || "";
  if (where) row.append(el("span", "check-finding-path", where));
  row.append(el("span", "check-finding-detail", f.detail));
  return row;
}
