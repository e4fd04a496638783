// The vault's notices as the window shows them: the bell in the top bar with their count, and
// behind it the inbox, one row per notice (what happened, in which note, by whom, when) and a
// second list of the comments and suggestions that wait for this person. A row opens its note and
// then shows where the news is: the mention's place in the text, or its thread in the comments.
// The bell follows "inbox:changed".
import {call, on} from "./bridge.js";
import {el, fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {whenText} from "./when.js";

const $ = (id) => document.getElementById(id);

// What each kind of notice says happened.
const kKindText = {
  mention: "mentioned you",
  reply: "replied",
  comment: "commented",
  suggestion: "suggested an edit",
  watched: "changed",
  share: "shared a folder with you",
  joined: "joined",
};

export function kindText(kind) {
  return kKindText[kind] || kind;
}

// "Ana (3f2a 9c01), Bo" and the kind's words; "Somebody" when the notice names nobody.
export function noticeLine(n) {
  const by = (n.by || []).join(", ") || "Somebody";
  return `${by} ${kindText(n.kind)}`;
}

export class Inbox {
  // hooks: open(path) answers whether the note opened; shown() the answer of ShowingNote for the
  // note just opened (null when none); mention(start, end) selects a passage; thread(id) shows a
  // thread in the comments; error(e); done() after the inbox closed.
  constructor(button, dialog, hooks) {
    this.button = button;
    this.dialog = dialog;
    this.hooks = hooks;
    this.tab = "notices";
    this.rows = [];
    this.asking = false;
    this.again = false;
    button.addEventListener("click", () => this.open());
    $("inbox-close").addEventListener("click", () => this.close());
    $("inbox-clear-all").addEventListener("click", () => this.clearAll());
    $("inbox-tab-notices").addEventListener("click", () => this.show("notices"));
    $("inbox-tab-forme").addEventListener("click", () => this.show("forme"));
    dialog.addEventListener("close", () => this.hooks.done());
  }

  // Follows the vault's inbox from now on, starting with one count.
  follow() {
    on("inbox:changed", () => this.changed());
    this.button.hidden = false;
    this.changed();
  }

  // A burst of changes costs two reads: one under way and one more once it is back.
  async changed() {
    if (this.asking) {
      this.again = true;
      return;
    }
    this.asking = true;
    try {
      const count = (await call("InboxCount")) || 0;
      this.paintCount(count);
      report(`inbox count ${count}`);
      if (this.dialog.open) await this.load();
    } catch (e) {
      this.hooks.error(e);
    } finally {
      this.asking = false;
    }
    if (this.again) {
      this.again = false;
      this.changed();
    }
  }

  paintCount(count) {
    $("inbox-count").textContent = count > 0 ? String(count) : "";
    this.button.dataset.count = String(count);
    this.button.title = `${count === 1 ? "1 notice" : `${count} notices`} (Ctrl+Shift+B)`;
  }

  async open() {
    if (!this.dialog.open) this.dialog.showModal();
    await this.show(this.tab);
  }

  close() {
    if (this.dialog.open) this.dialog.close();
  }

  async show(tab) {
    this.tab = tab;
    $("inbox-tab-notices").setAttribute("aria-selected", String(tab === "notices"));
    $("inbox-tab-forme").setAttribute("aria-selected", String(tab === "forme"));
    $("inbox-clear-all").hidden = tab !== "notices";
    await this.load();
  }

  async load() {
    const since = performance.now();
    try {
      if (this.tab === "notices") {
        this.rows = (await call("Inbox")) || [];
        fillList($("inbox-list"), this.rows.map((n) => this.noticeRow(n)), "Nothing new.");
      } else {
        const [comments, suggestions] = await Promise.all([call("CommentsForMe"), call("SuggestionsForMe")]);
        this.rows = [...(comments || []), ...(suggestions || []).map((s) => ({...s, suggestion: true}))];
        fillList($("inbox-list"), this.rows.map((r) => this.forMeRow(r)), "Nothing waits for you.");
      }
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    await afterPaint();
    const what = this.tab === "notices" ? "notices" : "for me";
    // The kinds, newest first, say which notice a count is made of.
    const kinds = this.tab === "notices" && this.rows.length ? `: ${this.rows.map((n) => n.kind).join(", ")}` : "";
    report(`panel inbox ${ms(performance.now() - since)} ms, ${this.rows.length} ${what}${kinds}`);
  }

  noticeRow(n) {
    const row = el("li", "notice");
    row.dataset.key = n.key;
    row.dataset.kind = n.kind;
    const go = el("button", "notice-open");
    go.type = "button";
    go.append(el("span", "notice-kind", noticeLine(n)));
    go.append(el("span", "notice-title", n.title || n.rel || ""));
    if (n.count > 1) go.append(el("span", "notice-count", `×${n.count}`));
    go.append(el("span", "notice-time", whenText(n.at)));
    go.addEventListener("click", () => this.go(n.rel, n.thread));
    const clear = el("button", "notice-clear", "Clear");
    clear.type = "button";
    clear.title = "Clear this notice";
    clear.addEventListener("click", () => this.clear(n.key));
    row.append(go, clear);
    return row;
  }

  forMeRow(r) {
    const row = el("li", "for-me");
    if (r.mentioned) row.classList.add("mentioned");
    const go = el("button", "notice-open");
    go.type = "button";
    const what = r.suggestion ? "Suggestion" : r.mentioned ? "Mentions you" : "Thread";
    const by = r.lastBy ? ` · ${r.lastBy}` : "";
    go.append(el("span", "notice-kind", what + by));
    go.append(el("span", "notice-title", r.title || r.rel));
    go.append(el("span", "notice-time", whenText(r.lastAt)));
    go.addEventListener("click", () => this.go(r.rel, r.thread));
    row.append(go);
    return row;
  }

  // Opens the note, then shows where its news is.
  async go(rel, thread) {
    if (!rel) return;
    this.close();
    if (!(await this.hooks.open(rel))) return;
    const shown = this.hooks.shown();
    if (shown && shown.mention) {
      this.hooks.mention(shown.start, shown.end);
    } else if ((shown && shown.thread) || thread) {
      await this.hooks.thread((shown && shown.thread) || thread);
    }
  }

  async clear(key) {
    try {
      await call("MarkInboxSeen", key);
    } catch (e) {
      this.hooks.error(e);
    }
  }

  async clearAll() {
    try {
      await call("MarkAllInboxSeen");
    } catch (e) {
      this.hooks.error(e);
    }
  }
}
