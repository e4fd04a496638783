// A list of items to choose from with the keyboard: Up and Down (Home and End) move the chosen
// item, marked `.chosen` and kept in view, Enter acts on it, and a click chooses it. The items are
// the list's children that match the selector, each with its index in `data-index`.
export class ChoiceList {
  // hooks: choose(index) after the chosen item changed, act(index) on Enter or a double click,
  // key(event) for other keys (answers true when it took the key).
  constructor(list, selector, hooks) {
    this.list = list;
    this.selector = selector;
    this.hooks = hooks;
    this.chosen = -1;
    list.tabIndex = 0;
    list.addEventListener("keydown", (e) => this.key(e));
    // Reached with the keyboard, the list starts at its first item.
    list.addEventListener("focus", () => {
      if (this.chosen < 0 && this.items().length) this.choose(0);
    });
    list.addEventListener("click", (e) => {
      const item = e.target.closest(selector);
      if (item) this.choose(Number(item.dataset.index));
    });
    list.addEventListener("dblclick", (e) => {
      const item = e.target.closest(selector);
      if (item) hooks.act?.(Number(item.dataset.index));
    });
  }

  items() {
    return [...this.list.querySelectorAll(this.selector)];
  }

  // Chooses the item of that index (held to the list); -1 when the list is empty.
  choose(index) {
    const items = this.items();
    const i = items.length ? Math.min(Math.max(index, 0), items.length - 1) : -1;
    for (const c of this.list.querySelectorAll(`${this.selector}.chosen`)) c.classList.remove("chosen");
    this.chosen = i;
    if (i >= 0) {
      const item = items.find((el) => Number(el.dataset.index) === i) || items[i];
      item.classList.add("chosen");
      item.setAttribute("aria-selected", "true");
      item.scrollIntoView({block: "nearest"});
    }
    this.hooks.choose?.(i);
  }

  // The items were drawn anew, none marked. While the list has the focus, the item at `keep`
  // (held to the list) is chosen again, so the keys go on from where they were; else none is.
  redrawn(keep = 0) {
    this.chosen = -1;
    if (document.activeElement === this.list) this.choose(keep);
  }

  key(e) {
    const n = this.items().length;
    const moves = {ArrowDown: this.chosen + 1, ArrowUp: this.chosen - 1, Home: 0, End: n - 1};
    if (e.key in moves && !e.altKey && !e.ctrlKey) {
      e.preventDefault();
      const to = moves[e.key];
      if (to >= 0 && to < n && to !== this.chosen) this.choose(to);
    } else if (e.key === "Enter" && !e.isComposing && this.chosen >= 0 && this.hooks.act) {
      e.preventDefault();
      this.hooks.act(this.chosen);
    } else if (this.hooks.key?.(e)) {
      e.preventDefault();
    }
  }
}
