// The tree's head: the pinned notes in their order, and the notes changed last. Enter or a click
// opens one; in the pinned list Alt+Up and Alt+Down move a note and Delete unpins it.
import {call} from "./bridge.js";
import {ChoiceList} from "./choice_list.js";
import {shownName} from "./shown_name.js";

const $ = (id) => document.getElementById(id);
const kRecent = 5;

export class PinsAndRecent {
  // hooks: open(path), error(e), name(path) for a pinned note's shown name, pinned(paths) after
  // the pinned list changed.
  constructor(hooks) {
    this.hooks = hooks;
    this.pinned = [];
    this.recent = [];
    this.pins = new ChoiceList($("pins"), ".pin", {
      act: (i) => hooks.open(this.pinned[i]),
      key: (e) => this.pinKey(e),
    });
    this.recents = new ChoiceList($("recent"), ".recent-note", {act: (i) => hooks.open(this.recent[i].relPath)});
    $("pins").addEventListener("click", (e) => this.opened(e, ".pin", (i) => this.pinned[i]));
    $("recent").addEventListener("click", (e) => this.opened(e, ".recent-note", (i) => this.recent[i].relPath));
  }

  opened(e, selector, pathOf) {
    const item = e.target.closest(selector);
    if (item) this.hooks.open(pathOf(Number(item.dataset.index)));
  }

  // Focuses the pinned list, else the recent one.
  focus() {
    (this.pinned.length ? $("pins") : $("recent")).focus();
  }

  isPinned(path) {
    return this.pinned.includes(path);
  }

  async load() {
    try {
      const [settings, recent] = await Promise.all([call("GetSettings"), call("RecentNotes", kRecent)]);
      this.recent = Array.isArray(recent) ? recent : [];
      this.setPinned(settings);
      this.drawRecent();
    } catch (e) {
      this.hooks.error(e);
    }
  }

  setPinned(settings) {
    this.pinned = (settings && Array.isArray(settings.pinned)) ? settings.pinned : [];
    $("pins-section").hidden = this.pinned.length === 0;
    const rows = this.pinned.map((path, i) => row("pin", i, this.hooks.name(path), path));
    $("pins").replaceChildren(...rows);
    if (this.pins.chosen >= 0) this.pins.choose(this.pins.chosen);
    this.hooks.pinned(this.pinned);
  }

  drawRecent() {
    $("recent-section").hidden = this.recent.length === 0;
    $("recent").replaceChildren(...this.recent.map((n, i) => row("recent-note", i, n.name, n.relPath)));
  }

  // Pins the note, or unpins it when it is pinned.
  async toggle(path) {
    if (!path) return;
    await this.update(() => call(this.isPinned(path) ? "Unpin" : "Pin", path));
  }

  pinKey(e) {
    const i = this.pins.chosen;
    if (i < 0) return false;
    if (e.key === "Delete") {
      this.update(() => call("Unpin", this.pinned[i]));
      return true;
    }
    if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return false;
    const to = i + (e.key === "ArrowUp" ? -1 : 1);
    if (to < 0 || to >= this.pinned.length) return true;
    const order = [...this.pinned];
    [order[i], order[to]] = [order[to], order[i]];
    this.pins.chosen = to;
    this.update(() => call("SetPinOrder", order));
    return true;
  }

  async update(fn) {
    try {
      this.setPinned(await fn());
    } catch (e) {
      this.hooks.error(e);
    }
  }
}

function row(className, i, name, path) {
  const item = document.createElement("li");
  item.className = className;
  item.dataset.index = String(i);
  item.title = shownName(path);
  item.textContent = shownName(name);
  return item;
}
