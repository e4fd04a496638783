// The right pane's "Ask" tab: a question about the open vault, its answer drawn sentence by
// sentence as the assistant streams it, and under each sentence the notes it cites, each of
// which opens its note with the passage chosen. Everything the assistant wrote is drawn as text.
import {call, on, readError} from "./bridge.js";
import {el} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {belongs, doneText, sentence} from "./assist_words.js";
import {shownName} from "./shown_name.js";

const $ = (id) => document.getElementById(id);
// The reason the service gives while no endpoint is set up: the tab then offers to set one up.
const kNoneSetUp = "No assistant is set up";

export class AssistPanel {
  // hooks: open(rel) answers whether the note opened, showPassage(rel, start, end) in code points,
  // setUp() opens the assistant's settings, error(e), nextSeq() a request number.
  constructor(hooks) {
    this.hooks = hooks;
    this.ask = null;  // the shown request: {seq, id, asked, answered, words}
    $("assist-form").addEventListener("submit", (e) => {
      e.preventDefault();
      this.start($("assist-question").value);
    });
    // Enter asks; Shift+Enter starts a new line of the question.
    $("assist-question").addEventListener("keydown", (e) => {
      if (e.key !== "Enter" || e.shiftKey || e.isComposing) return;
      e.preventDefault();
      $("assist-form").requestSubmit();
    });
    $("assist-stop").addEventListener("click", () => this.stop());
    $("assist-setup").addEventListener("click", () => hooks.setUp());
    $("assist-answer").addEventListener("click", (e) => {
      const cite = e.target.closest(".assist-cite");
      if (cite) this.follow(cite);
    });
    const heard = (fn) => (r) => {
      this.newer(r);
      fn(r);
    };
    on("assist:sentence", heard((r) => this.sentence(r)));
    on("assist:done", heard((r) => this.done(r)));
    on("assist:error", heard((r) => this.failed(r)));
    on("assist:text", heard(() => {}));
  }

  focus() {
    $("assist-question").focus();
    $("assist-question").select();
  }

  // Asks the vault `question`, replacing the answer shown.
  async start(question) {
    question = String(question || "").trim();
    if (!question) return;
    $("assist-question").value = question;
    const ask = {seq: this.hooks.nextSeq(), id: 0, asked: performance.now(), answered: 0, words: false};
    this.ask = ask;
    $("assist-answer").replaceChildren();
    this.say("Asking your notes…");
    this.running(true);
    let reply;
    try {
      reply = await call("Ask", question, ask.seq);
    } catch (e) {
      if (this.ask !== ask) return;
      this.end(readError(e).message, true);
      return;
    }
    if (this.ask !== ask) return;
    ask.answered = performance.now();
    if (reply && reply.gated) {
      const reason = reply.reason || "The assistant cannot answer now.";
      this.end(reason, true);
      // With nothing set up, the way to set it up is the next step.
      if (reason === kNoneSetUp) {
        $("assist-setup").hidden = false;
        $("assist-setup").focus();
      }
      afterPaint().then(() => report(`ask gated ${ms(performance.now() - ask.asked)} ms, ${reason}`));
      return;
    }
    ask.id = reply && Number.isSafeInteger(reply.id) ? reply.id : 0;
  }

  stop() {
    const ask = this.ask;
    if (!ask || $("assist-stop").hidden) return;
    call("CancelAsk", ask.id).catch(this.hooks.error);
    this.end("Stopped.");
  }

  // A task of this window's started elsewhere in it (a clean-up) took the assistant over.
  overtaken() {
    if (this.ask && !$("assist-stop").hidden) this.end("Stopped: another request took the assistant.");
  }

  // The service runs one task at a time and numbers them in order: a later task heard of (a
  // catch-up or a clean-up of another window of the vault) stopped the one shown.
  newer(record) {
    const ask = this.ask;
    if (!ask || !ask.id || $("assist-stop").hidden || !record || !Number.isSafeInteger(record.id)) return;
    if (record.id > ask.id) this.end("Stopped: another request took the assistant.");
  }

  mine(record) {
    return this.ask !== null && belongs(record, this.ask.seq, this.ask.id) && !$("assist-stop").hidden;
  }

  sentence(record) {
    if (!this.mine(record)) return;
    const arrived = performance.now();
    const s = sentence(record);
    const row = el("li", "assist-sentence");
    row.dataset.index = String(s.index);
    row.append(el("span", "assist-text", s.text));
    for (const c of s.cites) {
      const cite = el("button", "assist-cite", shownName(c.title));
      cite.type = "button";
      cite.title = `Open ${shownName(c.rel)} at the passage`;
      Object.assign(cite.dataset, {rel: c.rel, start: String(c.start), end: String(c.end)});
      row.append(" ", cite);
    }
    $("assist-answer").append(row);
    if (this.ask.words) return;
    this.ask.words = true;
    const ask = this.ask;
    afterPaint().then(() => {
      const now = performance.now();
      report(`ask words ${ms(now - arrived)} ms after they arrived, ${ms(now - ask.asked)} ms after ` +
             `the question, ${s.cites.length} cites`);
    });
  }

  done(record) {
    if (!this.mine(record)) return;
    const ask = this.ask;
    const status = record.status === "answered" ? "answered" : "refused";
    this.end(doneText(record), status !== "answered");
    afterPaint().then(() => {
      const took = ask.answered ? ask.answered - ask.asked : 0;
      report(`ask done ${ms(performance.now() - ask.asked)} ms, the call ${ms(took)} ms, ${status}, ` +
             `${$("assist-answer").children.length} sentences`);
    });
  }

  failed(record) {
    if (!this.mine(record)) return;
    this.end(typeof record.reason === "string" && record.reason ? record.reason
                                                               : "The assistant could not answer.", true);
  }

  // The answer ended: `text` under it, and the question box ready for the next one.
  end(text, error = false) {
    this.running(false);
    this.say(text, error);
  }

  running(on) {
    $("assist-stop").hidden = !on;
    $("assist-send").disabled = on;
    $("assist-setup").hidden = true;
  }

  say(text, error = false) {
    $("assist-state").textContent = text;
    $("assist-state").classList.toggle("error", error);
  }

  async follow(cite) {
    const {rel, start, end} = cite.dataset;
    if (await this.hooks.open(rel)) this.hooks.showPassage(rel, Number(start), Number(end));
  }
}
