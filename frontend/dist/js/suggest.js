// Suggestions under a text field: the texts that hold what was typed (any letter case), best
// first, at most eight. Down and Up choose one, Enter or Tab puts it in the field, Escape closes
// the list; a click takes one. The list is the page's own: a browser's datalist opens a native
// popup that takes the keyboard away from the field.
const kShown = 8;

// The texts that hold `typed`, those that begin with it first, at most `max`; all (up to `max`)
// for an empty text. The field's own text is left out.
export function matching(texts, typed, max = kShown) {
  const t = typed.trim().toLowerCase();
  const starts = [];
  const holds = [];
  for (const text of texts) {
    const lower = text.toLowerCase();
    if (lower === t) continue;
    if (lower.startsWith(t)) starts.push(text);
    else if (t && lower.includes(t)) holds.push(text);
  }
  return [...starts, ...holds].slice(0, max);
}

export class Suggestions {
  constructor() {
    this.el = null;
    this.input = null;
    this.texts = [];
    this.items = [];
    this.chosen = -1;
  }

  // Offers `texts` under the field, narrowed as it is typed in.
  show(input, texts) {
    this.input = input;
    this.texts = texts;
    this.update();
  }

  update() {
    if (!this.input || document.activeElement !== this.input) return this.close();
    this.items = matching(this.texts, this.input.value);
    this.chosen = -1;
    if (!this.items.length) return this.close();
    this.draw();
  }

  // A key in the field while the list is open; whether it was the list's.
  key(e) {
    if (!this.el || this.el.hidden || e.target !== this.input) return false;
    if (e.key === "Escape") {
      this.close();
      return true;
    }
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      const n = this.items.length;
      this.chosen = e.key === "ArrowDown" ? (this.chosen + 1) % n : (this.chosen + n - 1) % n;
      this.draw();
      return true;
    }
    if ((e.key === "Enter" || e.key === "Tab") && this.chosen >= 0) {
      this.take(this.chosen);
      return e.key === "Enter";
    }
    return false;
  }

  take(i) {
    this.input.value = this.items[i];
    this.close();
    this.input.focus();
  }

  close() {
    if (this.el) this.el.hidden = true;
  }

  draw() {
    if (!this.el) {
      this.el = document.createElement("ul");
      this.el.className = "suggestions";
      this.el.setAttribute("role", "listbox");
      document.body.append(this.el);
    }
    this.el.replaceChildren(...this.items.map((text, i) => {
      const li = document.createElement("li");
      li.className = i === this.chosen ? "suggestion chosen" : "suggestion";
      li.setAttribute("role", "option");
      li.textContent = text;
      // mousedown, not click: the field must keep the focus.
      li.addEventListener("mousedown", (e) => {
        e.preventDefault();
        this.take(i);
      });
      return li;
    }));
    const box = this.input.getBoundingClientRect();
    this.el.style.left = `${Math.round(box.left)}px`;
    this.el.style.top = `${Math.round(box.bottom + 2)}px`;
    this.el.style.minWidth = `${Math.round(box.width)}px`;
    this.el.hidden = false;
  }
}
