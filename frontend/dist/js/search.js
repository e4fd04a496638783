// The search box: results follow the typing, each with its snippet; Enter opens the chosen one.
import {call} from "./bridge.js";
import {keepVisible} from "./dom.js";
import {ms, report} from "./metrics.js";
import {searchingWhileReading} from "./reading.js";
import {shownName} from "./shown_name.js";

const kDebounceMs = 40;
// The list shows the best results only; drawing hundreds would slow every keystroke's answer.
const kShown = 50;

export class SearchBox {
  // hooks: open(path), done() when the user leaves the box, error(e), ask(question) for the
  // assistant.
  constructor(input, list, hooks) {
    this.input = input;
    this.list = list;
    this.hooks = hooks;
    this.results = [];
    this.chosen = 0;
    this.asked = 0;
    this.timer = null;
    this.dirty = false;
    this.running = null;
    this.lastKey = 0;
    input.addEventListener("input", () => this.typed());
    input.addEventListener("keydown", (e) => this.key(e));
    input.addEventListener("blur", () => setTimeout(() => this.hide(), 150));
    list.addEventListener("mousedown", (e) => {
      if (e.target.closest(".result-ask")) {
        e.preventDefault();
        this.askNotes();
        return;
      }
      const item = e.target.closest(".result");
      if (!item) return;
      e.preventDefault();
      this.openAt(Number(item.dataset.index));
    });
  }

  focus() {
    this.input.focus();
    this.input.select();
    if (this.input.value.trim()) this.list.hidden = false;
  }

  typed() {
    this.lastKey = performance.now();
    this.dirty = true;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.run(), kDebounceMs);
  }

  run() {
    clearTimeout(this.timer);
    this.dirty = false;
    this.running = this.ask();
    return this.running;
  }

  async ask() {
    const text = this.input.value.trim();
    const ticket = ++this.asked;
    if (!text) {
      this.show([]);
      this.hide();
      return;
    }
    const lastKey = this.lastKey;
    const asked = performance.now();
    let reply;
    try {
      reply = await call("Search", text);
    } catch (e) {
      if (ticket === this.asked) this.hooks.error(e);
      return;
    }
    // An answer to an older text is dropped: the box shows only what its text finds.
    if (ticket !== this.asked) return;
    const answered = performance.now() - asked;
    this.question = Boolean(reply && reply.question === true);
    this.show(reply && Array.isArray(reply.results) ? reply.results.filter((r) => !r.isDir) : []);
    requestAnimationFrame(() => {
      report(`search ${ms(performance.now() - lastKey)} ms after the last keystroke, ` +
             `${this.results.length} results, the call ${ms(answered)} ms`);
    });
  }

  show(results) {
    this.results = results;
    this.chosen = 0;
    const fragment = document.createDocumentFragment();
    results.slice(0, kShown).forEach((r, i) => {
      const item = document.createElement("li");
      item.className = "result";
      item.setAttribute("role", "option");
      item.dataset.index = i;
      item.dataset.path = r.relPath;
      const name = document.createElement("div");
      name.className = "result-name";
      name.textContent = shownName(r.name);
      // Found by meaning alone: neither its name nor its words hold what was typed, which the
      // mark says before anyone wonders why it is listed.
      if (r.related === true) {
        item.classList.add("by-meaning");
        const mark = document.createElement("span");
        mark.className = "result-meaning";
        mark.textContent = "by meaning";
        name.append(" ", mark);
      }
      const path = document.createElement("div");
      path.className = "result-path";
      path.textContent = shownName(r.relPath);
      item.append(name, path);
      if (r.snippet) {
        const snippet = document.createElement("div");
        snippet.className = "result-snippet";
        snippet.textContent = r.snippet;
        item.append(snippet);
      }
      fragment.append(item);
    });
    if (results.length > kShown) {
      const more = document.createElement("li");
      more.className = "result-empty";
      more.textContent = `${results.length - kShown} more — add words to narrow the search`;
      fragment.append(more);
    }
    // A question is offered to the assistant, below the notes that hold its words.
    if (this.question && this.input.value.trim()) {
      const ask = document.createElement("li");
      ask.className = "result-ask";
      ask.textContent = "Ask your notes this question (Ctrl+Enter)";
      fragment.append(ask);
    }
    if (results.length === 0 && this.input.value.trim()) {
      const none = document.createElement("li");
      none.className = "result-empty";
      none.textContent = searchingWhileReading() || "No notes found";
      fragment.append(none);
    }
    this.list.replaceChildren(fragment);
    this.list.hidden = document.activeElement !== this.input;
    this.mark();
  }

  mark() {
    this.list.querySelectorAll(".result").forEach((item, i) => {
      item.classList.toggle("chosen", i === this.chosen);
      item.setAttribute("aria-selected", String(i === this.chosen));
      if (i === this.chosen && !this.list.hidden) keepVisible(this.list, item);
    });
  }

  key(e) {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (this.results.length === 0) return;
      const step = e.key === "ArrowDown" ? 1 : -1;
      const n = Math.min(this.results.length, kShown);
      this.chosen = (this.chosen + step + n) % n;
      this.mark();
    } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      this.askNotes();
    } else if (e.key === "Enter") {
      e.preventDefault();
      this.enter();
    } else if (e.key === "Escape") {
      e.preventDefault();
      this.hide();
      this.hooks.done();
    }
  }

  // Enter before the answer arrived waits for the search of what the box holds.
  async enter() {
    await (this.dirty ? this.run() : this.running);
    this.openAt(this.chosen);
  }

  askNotes() {
    const question = this.input.value.trim();
    if (!question) return;
    // A search still on its way would show its results over the answer.
    clearTimeout(this.timer);
    this.dirty = false;
    this.asked++;
    this.hide();
    this.hooks.ask(question);
  }

  openAt(i) {
    const r = this.results[i];
    if (!r) return;
    this.hide();
    this.hooks.open(r.relPath);
  }

  hide() {
    this.list.hidden = true;
  }
}
