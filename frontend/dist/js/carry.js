// Today's daily note offers the open tasks of earlier days: carried, their lines are written at
// the end of today's note as the person's own edit and, once that edit is stored, taken out of the
// notes they came from. A failure leaves the tasks in both notes, never in neither.
import {call} from "./bridge.js";
import {afterPaint, ms, report} from "./metrics.js";

const $ = (id) => document.getElementById(id);

export class CarryBar {
  // hooks: editor (the NoteEditor), error(e), carried(text) once done.
  constructor(hooks) {
    this.hooks = hooks;
    this.day = "";
    this.sources = [];
    $("carry-tasks").addEventListener("click", () => this.carry());
    $("carry-dismiss").addEventListener("click", () => this.hide());
  }

  // Offers the tasks when `day` (YYYY-MM-DD) is today's note's day; otherwise hides.
  async show(day) {
    this.day = day;
    this.hide();
    if (!day) return;
    const asked = performance.now();
    let sources;
    try {
      sources = await call("CarryCandidates", day);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    if (day !== this.day) return;
    this.sources = Array.isArray(sources) ? sources : [];
    const n = this.sources.reduce((sum, s) => sum + (s.tasks || []).length, 0);
    if (!n) return;
    const days = this.sources.length;
    $("carry-text").textContent = `${n} open ${n === 1 ? "task" : "tasks"} from ${days === 1 ? "an earlier day" : `${days} earlier days`}`;
    $("carry").hidden = false;
    await afterPaint();
    report(`panel carry ${ms(performance.now() - asked)} ms, ${n} tasks`);
  }

  hide() {
    $("carry").hidden = true;
  }

  // Carries the offered tasks; nothing while none are offered.
  async carry() {
    if ($("carry").hidden) return;
    const editor = this.hooks.editor;
    const day = this.day;
    const refs = this.sources.flatMap((s) => (s.tasks || []).map((t) => ({rel: s.rel, ordinal: t.ordinal, text: t.text, block: t.block})));
    if (!refs.length || !editor.path) return;
    this.hide();
    const text = editor.text();
    const lead = text === "" || text.endsWith("\n") ? "" : "\n";
    if (!editor.replaceAll(`${text}${lead}${refs.map((r) => r.block).join("\n")}\n`)) return;
    try {
      await editor.settle();
      const count = await call("CarryTasks", day, refs);
      this.hooks.carried(`Carried ${count} ${count === 1 ? "task" : "tasks"} here`);
    } catch (e) {
      this.hooks.error(e);
    }
  }
}
