// Tidying the open note with the assistant: the selection (else the text after the front matter)
// goes to the service's clean-up, and what comes back is offered beside the text as it is, the
// changed words marked, to be accepted as the person's own edit or dropped. A note that changed
// meanwhile is not overwritten: the suggestion is then refused and can be asked for again.
import {call, on, readError} from "./bridge.js";
import {belongs, tidiedNote, tidyRange} from "./assist_words.js";
import {diffRows} from "./diff_marks.js";
import {drawColumns} from "./history.js";
import {afterPaint, ms, report} from "./metrics.js";

const $ = (id) => document.getElementById(id);

export class TidyDialog {
  // hooks: editor (the NoteEditor), nextSeq(), started() once a clean-up took the assistant,
  // done() once closed.
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("tidy");
    this.request = null;  // {seq, id, path, body, from, to, asked, text, ended}
    this.dialog.addEventListener("close", () => {
      this.cancel();
      hooks.done();
    });
    $("tidy-drop").addEventListener("click", () => this.dialog.close());
    $("tidy-accept").addEventListener("click", () => this.accept());
    $("tidy-tasks").addEventListener("change", () => this.open());
    on("assist:text", (r) => this.offered(r));
    on("assist:done", (r) => this.ended(r, ""));
    on("assist:error", (r) => this.ended(r, r && r.reason));
  }

  // Asks for the open note's text tidied and shows the dialog meanwhile.
  async open() {
    const editor = this.hooks.editor;
    if (!editor.path) return;
    const body = editor.text();
    const chosen = editor.chosen();
    const {from, to} = tidyRange(body, chosen.from, chosen.to);
    const request = {seq: this.hooks.nextSeq(), id: 0, path: editor.path, body, from, to,
                     asked: performance.now(), text: null, ended: false};
    this.cancel();
    this.request = request;
    drawColumns([], $("tidy-old"), $("tidy-new"));
    $("tidy-accept").disabled = true;
    this.say("Tidying the note…");
    if (!this.dialog.open) this.dialog.showModal();
    $("tidy-drop").focus();
    let reply;
    try {
      reply = await call("Cleanup", body.slice(from, to), $("tidy-tasks").checked, request.seq);
    } catch (e) {
      if (this.request === request) this.fail(readError(e).message);
      return;
    }
    if (this.request !== request) return;
    if (reply && reply.gated) {
      this.fail(reply.reason || "The assistant cannot tidy now.");
      return;
    }
    request.id = reply && Number.isSafeInteger(reply.id) ? reply.id : 0;
    this.hooks.started();
  }

  // A clean-up still running is stopped; nothing it sends later is shown.
  cancel() {
    const request = this.request;
    this.request = null;
    if (request && request.text === null && !request.ended && request.id) call("CancelAsk", request.id).catch(() => {});
  }

  mine(record) {
    return this.request !== null && belongs(record, this.request.seq, this.request.id);
  }

  offered(record) {
    if (!this.mine(record) || this.request.ended || typeof record.text !== "string") return;
    const request = this.request;
    request.text = record.text;
    drawColumns(diffRows(request.body.slice(request.from, request.to), record.text),
                $("tidy-old"), $("tidy-new"));
    this.say("The tidied text is on the right. Accept it into the note, or drop it.");
    $("tidy-accept").disabled = false;
    $("tidy-accept").focus();
    afterPaint().then(() => {
      report(`panel tidy ${ms(performance.now() - request.asked)} ms, ${record.text.length} characters`);
    });
  }

  // The task ended; without a tidied text the reason (or the refusal) is told.
  ended(record, reason) {
    if (!this.mine(record) || this.request.text !== null || this.request.ended) return;
    if (reason) this.fail(reason);
    else this.fail("The assistant's reply changed the words of the note, so it is not offered.");
  }

  accept() {
    const request = this.request;
    const editor = this.hooks.editor;
    if (!request || request.text === null || request.ended) return;
    const tidied = tidiedNote(request, editor.path, editor.text());
    if (tidied === null) {
      this.fail("The note changed since the text was tidied: nothing was replaced. Ask again.");
      return;
    }
    if (!editor.replaceAll(tidied)) {
      this.fail("This note cannot be changed here.");
      return;
    }
    this.request = null;
    this.dialog.close();
  }

  fail(text) {
    $("tidy-accept").disabled = true;
    this.say(text, true);
    if (this.request) this.request.ended = true;
  }

  say(text, error = false) {
    $("tidy-state").textContent = text;
    $("tidy-state").classList.toggle("error", error);
  }
}
