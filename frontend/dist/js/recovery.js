// The recovery phrase. In the Devices dialog: the phrase's state, which devices hold a part of it
// at the node, making a phrase (its twelve words shown once, then three of them asked back) and
// retiring it. On the first-run panel: recovering the person from the twelve words, then the
// recovered vaults to open. The words are a secret: they never reach the log, and the page lets
// go of them once they are checked, the check is left, or the dialog closes.
import {call, readError} from "./bridge.js";
import {askPlainFiles} from "./vaults.js";
import {confirmStep} from "./confirm.js";
import {button, el, fillList, panelStatus} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {checkPositions, coverageRow, localOnlyText, phraseProblem, phraseWords, recoveredText,
        statusText, wordLabel, wrongAnswers} from "./recovery_words.js";

const $ = (id) => document.getElementById(id);

export class RecoveryPanel {
  constructor(dialog) {
    this.say = panelStatus("recovery-status").say;
    this.dialog = dialog;
    this.status = null;
    this.words = null;  // the phrase just made, only until it is checked or the dialog closes
    this.positions = [];
    this.shown = 0;
    dialog.addEventListener("close", () => this.forget());
    $("recovery-make").addEventListener("click", () => this.make());
    $("recovery-retire").addEventListener("click", () => this.retire());
    $("recovery-copy").addEventListener("click", () => this.copy());
    $("recovery-written").addEventListener("click", () => this.ask());
    $("recovery-again").addEventListener("click", () => this.showWords());
    $("recovery-confirm").addEventListener("click", () => this.check());
    $("recovery-asks").addEventListener("keydown", (e) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      this.check();
    });
  }

  async load() {
    const ticket = ++this.shown;
    const asked = performance.now();
    let status;
    try {
      status = await call("RecoveryStatus");
    } catch (e) {
      this.fail(e);
      return;
    }
    if (ticket !== this.shown || !this.dialog.open) return;
    this.drawStatus(status);
    let coverage = [];
    if (status && status.enabled) {
      try {
        coverage = await call("RecoveryCoverage");
      } catch (e) {
        this.fail(e);
      }
    }
    if (ticket !== this.shown || !this.dialog.open) return;
    this.drawCoverage(Array.isArray(coverage) ? coverage : []);
    await afterPaint();
    report(`panel recovery ${ms(performance.now() - asked)} ms, ${status && status.enabled ? "a phrase" : status && status.owed ? "owed" : "none"}`);
  }

  drawStatus(status) {
    this.status = status;
    const state = $("recovery-state");
    state.textContent = statusText(status);
    state.classList.toggle("owed", Boolean(status && status.owed));
    $("recovery-local").textContent = localOnlyText(status);
    const enabled = Boolean(status && status.enabled);
    $("recovery-make").textContent = enabled ? "Make a new phrase" : "Make a recovery phrase";
    $("recovery-retire").hidden = !enabled;
  }

  drawCoverage(coverage) {
    const rows = [];
    for (const phrase of coverage) {
      for (const d of Array.isArray(phrase && phrase.devices) ? phrase.devices : []) {
        const c = coverageRow(d);
        const row = el("li", c.held ? "recovery-part held" : "recovery-part");
        row.append(el("span", "recovery-part-name", c.name), el("span", "recovery-part-state", c.text));
        rows.push(row);
      }
    }
    const list = $("recovery-coverage");
    list.hidden = !(this.status && this.status.enabled);
    fillList(list, rows, "No node answered for the phrase yet.");
  }

  async make() {
    const replace = Boolean(this.status && this.status.enabled);
    if (replace && !(await confirmStep("Make a new recovery phrase? The old phrase stops working.", "Make a new phrase"))) {
      $("recovery-make").focus();
      return;
    }
    $("recovery-make").disabled = true;
    this.say("Making a phrase and storing it at the node…");
    const asked = performance.now();
    try {
      const phrase = await call("CreateRecoveryPhrase", replace);
      this.words = phraseWords(phrase);
      this.positions = checkPositions();
      this.showWords();
      await afterPaint();
      report(`recovery phrase made ${ms(performance.now() - asked)} ms`);
    } catch (e) {
      this.fail(e);
    } finally {
      $("recovery-make").disabled = false;
    }
  }

  showWords() {
    if (!this.words) return;
    $("recovery-check").hidden = true;
    $("recovery-words").replaceChildren(...this.words.map((w) => el("li", "recovery-word", w)));
    $("recovery-made").hidden = false;
    this.say("Write these twelve words down in order. They are shown only now.");
    $("recovery-written").focus();
  }

  // Three of the words asked back, so that a phrase that was not written down is found now.
  ask() {
    $("recovery-made").hidden = true;
    $("recovery-words").replaceChildren();
    const rows = this.positions.map((p, i) => {
      const label = el("label", "recovery-ask", wordLabel(p));
      const input = el("input");
      input.id = `recovery-ask-${i}`;
      input.autocomplete = "off";
      input.spellcheck = false;
      label.append(input);
      return label;
    });
    $("recovery-asks").replaceChildren(...rows);
    $("recovery-check").hidden = false;
    this.say("Enter these three words from what you wrote down.");
    $("recovery-ask-0").focus();
    // Which words are asked tells nothing of the words themselves.
    report(`recovery check asks words ${this.positions.map((p) => p + 1).join(", ")}`);
  }

  async check() {
    if (!this.words) return;
    const answers = this.positions.map((_, i) => $(`recovery-ask-${i}`).value);
    const wrong = wrongAnswers(this.words, this.positions, answers);
    if (wrong.length) {
      this.say(`${wrong.map(wordLabel).join(", ")} ${wrong.length === 1 ? "does" : "do"} not match: look at what you wrote, or show the words again.`, true);
      $(`recovery-ask-${this.positions.indexOf(wrong[0])}`).focus();
      return;
    }
    // The node is asked too, so that a phrase it did not keep is told now rather than on the
    // day it is needed.
    $("recovery-confirm").disabled = true;
    this.say("The words match; asking the node whether they recover you…");
    const phrase = this.words.join(" ");
    this.forget();
    try {
      const result = await call("CheckRecoveryPhrase", phrase, "");
      this.say(result && result.mine ? "Checked: the phrase recovers you. Keep the words somewhere safe." :
                                        "The node does not give you back for these words yet; make a new phrase.",
               !(result && result.mine));
      report(`recovery phrase checked, ${result && result.mine ? "mine" : "not mine"}`);
    } catch (e) {
      this.fail(e);
    } finally {
      $("recovery-confirm").disabled = false;
    }
    $("recovery-make").focus();
    this.load();
  }

  async retire() {
    const ids = (Array.isArray(this.status && this.status.phrases) ? this.status.phrases : [])
      .map((p) => p && p.id).filter((id) => typeof id === "string");
    if (!ids.length) return;
    if (!(await confirmStep("Retire your recovery phrase? Its words will no longer recover you.", "Retire the phrase"))) {
      $("recovery-retire").focus();
      return;
    }
    try {
      for (const id of ids) await call("RetireRecoveryPhrase", id);
      this.forget();
      this.say("The phrase is retired: its words no longer recover you.");
    } catch (e) {
      this.fail(e);
    }
    $("recovery-make").focus();
    this.load();
  }

  async copy() {
    if (!this.words) return;
    try {
      await call("CopySecret", this.words.join(" "));
      report("recovery phrase copied");
      this.say("Copied; the clipboard lets go of it in a minute. Paper is safer than a file.");
    } catch (e) {
      this.fail(e);
    }
  }

  forget() {
    this.words = null;
    this.positions = [];
    $("recovery-words").replaceChildren();
    $("recovery-asks").replaceChildren();
    $("recovery-made").hidden = true;
    $("recovery-check").hidden = true;
  }

  fail(e) {
    this.say(readError(e).message, true);
  }
}

// The first-run panel's way back for a person whose devices are gone.
export class FirstRunRecovery {
  // hooks: enter() once a recovered vault is open in the window.
  constructor(hooks) {
    this.say = panelStatus("recover-status").say;
    this.hooks = hooks;
    $("recover-go").addEventListener("click", () => this.recover());
    for (const id of ["recover-words", "recover-node"]) {
      $(id).addEventListener("keydown", (e) => {
        if (e.key !== "Enter" || e.shiftKey) return;
        e.preventDefault();
        this.recover();
      });
    }
  }

  // The node the service asks when the field is left empty.
  async show() {
    try {
      const status = await call("RecoveryStatus");
      if (status && status.defaultNode) $("recover-node").placeholder = status.defaultNode;
    } catch {
      // The field works without its hint.
    }
  }

  async recover() {
    const words = phraseWords($("recover-words").value);
    const problem = phraseProblem(words);
    if (problem) {
      this.say(problem, true);
      $("recover-words").focus();
      return;
    }
    $("recover-go").disabled = true;
    this.say("Recovering: asking the node for what your phrase keeps…");
    const asked = performance.now();
    let result;
    try {
      result = await call("RecoverWithPhrase", words.join(" "), $("recover-node").value);
    } catch (e) {
      this.say(readError(e).message, true);
      report(`recover failed ${ms(performance.now() - asked)} ms`);
      return;
    } finally {
      $("recover-go").disabled = false;
    }
    $("recover-words").value = "";
    report(`recover done ${ms(performance.now() - asked)} ms, ${result && result.vaults} vaults`);
    this.say(recoveredText(result));
    await this.listVaults();
  }

  async listVaults() {
    let known = [];
    try {
      known = await call("KnownVaults");
    } catch (e) {
      this.say(readError(e).message, true);
    }
    const rows = (Array.isArray(known) ? known : []).filter((k) => k && typeof k.id === "string").map((k) => {
      const row = el("li", "recover-vault");
      row.append(button("recover-open", k.name || "Vault", `Open ${k.name || "the vault"}`,
                        () => this.open(k.id, k.name || "The vault")));
      return row;
    });
    const list = $("recover-vaults");
    fillList(list, rows, "No vault to open: create one, or open a folder of notes.");
    list.hidden = false;
    list.querySelector("button")?.focus();
  }

  async open(id, name) {
    try {
      const info = await call("OpenKnownVault", id);
      if (info && info.path) {
        await askPlainFiles(this.say);
        await this.hooks.enter();
        return;
      }
      this.say(`${name} opens here once its keys arrive from the node.`);
    } catch (e) {
      this.say(readError(e).message, true);
    }
  }
}
