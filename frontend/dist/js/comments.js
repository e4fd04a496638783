// The open note's comment threads beside the editor: each thread with its passage, comments and
// reactions; replies, one's own edits and deletions, resolving and reopening; new threads on the
// selection or the whole note; and suggested edits with their hunks, accepted chosen or whole,
// declined, withdrawn, or turned into a draft to edit and accept. Everything people wrote is set
// as text. A write measured in a version the note has moved past is measured again and sent once
// more.
import {call} from "./bridge.js";
import {el, fillList, keepVisible} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {markPassages} from "./comment_marks.js";
import {chosenHunks, commentParts, insertMention, kReactions, mentionAt, mentionChoices, personName} from "./thread_marks.js";

const $ = (id) => document.getElementById(id);

export class CommentsPane {
  // `editor` is the NoteEditor; hooks: error(e), shown() whether the tab is shown.
  constructor(list, editor, hooks) {
    this.list = list;
    this.editor = editor;
    this.hooks = hooks;
    this.view = {version: "", me: "", threads: []};
    this.people = [];
    this.asked = 0;
    this.ticked = new Map();  // thread id to the set of ticked hunk indexes
    this.draft = null;  // {base, body, thread, accept} while a suggestion is drafted
    $("comment-add").addEventListener("click", () => this.startThread());
    $("comment-note").addEventListener("click", () => this.startThread(true));
    $("suggest").addEventListener("click", () => this.startDraft());
  }

  // The note shown changed, or its text did: read its threads again (when the tab is shown).
  async refresh(check = "") {
    const handle = this.editor.handle;
    const ticket = ++this.asked;
    const since = performance.now();
    if (!handle) {
      this.view = {version: "", me: "", threads: []};
      this.draw();
      return;
    }
    let view;
    try {
      view = await call("NoteThreads", handle, check || null);
      if (!this.people.length || this.peoplePath !== this.editor.path) {
        this.peoplePath = this.editor.path;
        this.people = (await call("NotePeople", this.editor.path)) || [];
      }
    } catch (e) {
      if (ticket === this.asked) this.hooks.error(e);
      return;
    }
    if (ticket !== this.asked) return;
    this.view = view || {version: "", me: "", threads: []};
    this.draw();
    await afterPaint();
    const threads = this.view.threads || [];
    const count = (f) => threads.reduce((n, t) => n + f(t), 0);
    const comments = count((t) => (t.comments || []).length);
    const reactions = count((t) => (t.comments || []).reduce((n, c) => n + (c.reactions || []).length, 0));
    const resolved = count((t) => (t.resolved ? 1 : 0));
    const open = count((t) => (t.suggestion && !t.suggestion.state ? 1 : 0));
    report(`panel comments ${ms(performance.now() - since)} ms, ${threads.length} threads, ` +
      `${comments} comments, ${reactions} reactions, ${resolved} resolved, ${open} open suggestions`);
  }

  name(id) {
    return personName(this.people, id);
  }

  // Marks the thread `.chosen` and scrolls the list to it.
  reveal(id) {
    for (const row of this.list.querySelectorAll(".thread")) {
      const chosen = row.dataset.id === id;
      row.classList.toggle("chosen", chosen);
      if (chosen) keepVisible(this.list, row);
    }
  }

  // A write that names the version: measured again and sent once more when the note moved on.
  // An acceptance changes the note's text under the editor, which then takes the new text in.
  async write(method, makeArgs) {
    try {
      let answer = await call(method, ...makeArgs(this.view.version));
      if (answer && answer.stale) {
        await this.refresh();
        answer = await call(method, ...makeArgs(this.view.version));
      }
      if (answer && answer.refused) this.hooks.error(new Error(refusalText(answer.refused)));
      else if (answer && answer.stale) this.hooks.error(new Error("The note changed meanwhile: try again."));
    } catch (e) {
      this.hooks.error(e);
    }
    if (method.startsWith("AcceptSuggestion")) this.editor.noteChanged(this.editor.path);
    await this.refresh();
  }

  selection() {
    const {anchor, head} = this.editor.read();
    return {from: Math.min(anchor, head), to: Math.max(anchor, head)};
  }

  // A new thread on the editor's selection, or on the whole note without one (or when asked).
  startThread(wholeNote = false) {
    const sel = this.selection();
    const onPassage = !wholeNote && sel.to > sel.from;
    this.openBox(onPassage ? "Comment on the selection" : "Comment on the whole note", "", (text) =>
      onPassage
        ? this.write("AddThread", (v) => [this.editor.handle, v, sel.from, sel.to, text])
        : this.write("AddNoteThread", () => [this.editor.handle, text]));
  }

  // The comment box: a text area where "@" offers the note's people; Ctrl+Enter sends.
  openBox(label, text, send, after = null) {
    this.closeBox();
    const box = el("div", "comment-box");
    box.id = "comment-box";
    const area = el("textarea");
    area.id = "comment-text";
    area.setAttribute("aria-label", label);
    area.value = text;
    const offer = el("ul", "mention-list");
    offer.id = "mention-list";
    const sendButton = el("button", "", "Send");
    sendButton.id = "comment-send";
    const cancel = el("button", "", "Cancel");
    const go = () => {
      const value = area.value.trim();
      this.closeBox();
      if (value) send(value);
    };
    sendButton.addEventListener("click", go);
    cancel.addEventListener("click", () => this.closeBox());
    area.addEventListener("keydown", (e) => {
      if (this.chooseMention(area, offer, e)) return;
      if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); go(); }
      if (e.key === "Escape") { e.preventDefault(); this.closeBox(); }
    });
    area.addEventListener("input", () => this.offerPeople(area, offer));
    box.append(area, offer, sendButton, cancel);
    if (after) after.after(box);
    else this.list.before(box);
    area.focus();
  }

  closeBox() {
    $("comment-box")?.remove();
  }

  offerPeople(area, offer) {
    const m = mentionAt(area.value, area.selectionStart);
    offer.replaceChildren();
    if (!m) return;
    for (const p of mentionChoices(this.people, m.query)) {
      const item = el("li", "mention", p.name || p.id.slice(0, 8));
      item.mention = () => {
        const out = insertMention(area.value, m, area.selectionStart, p);
        area.value = out.text;
        area.setSelectionRange(out.caret, out.caret);
        offer.replaceChildren();
      };
      item.addEventListener("mousedown", (e) => {
        e.preventDefault();
        item.mention();
      });
      offer.append(item);
    }
    offer.firstChild?.classList.add("chosen");
  }

  // While people are offered, Down and Up move the choice and Enter or Tab takes it, so that a
  // mention needs no pointer; answers whether the key was used.
  chooseMention(area, offer, e) {
    const items = [...offer.children];
    if (!items.length || e.ctrlKey || e.metaKey || e.altKey) return false;
    const at = Math.max(0, items.findIndex((item) => item.classList.contains("chosen")));
    const step = {ArrowDown: 1, ArrowUp: items.length - 1}[e.key];
    if (step) {
      items[at].classList.remove("chosen");
      items[(at + step) % items.length].classList.add("chosen");
    } else if (e.key === "Enter" || (e.key === "Tab" && !e.shiftKey)) {
      items[at].mention();
    } else if (e.key === "Escape") {
      offer.replaceChildren();
    } else {
      return false;
    }
    e.preventDefault();
    e.stopPropagation();
    return true;
  }

  draw() {
    markPassages(this.editor.view, this.view.threads || []);
    const rows = (this.view.threads || []).map((t) => this.drawThread(t));
    fillList(this.list, rows, this.editor.handle ? "No comments yet." : "Open a note to comment on it.");
  }

  drawThread(t) {
    const row = el("li", "thread");
    row.dataset.id = t.id;
    if (t.resolved) row.classList.add("resolved");
    if (t.detached) row.classList.add("detached");
    const head = el("div", "thread-head");
    const subject = t.quote ? `“${t.quote}”` : t.element ? "On a whiteboard element" : "On the whole note";
    head.append(el("span", "thread-quote", subject));
    if (t.detached) head.append(el("span", "thread-detached", " (its passage is gone)"));
    if (t.resolved) head.append(el("span", "thread-resolved", ` · resolved by ${this.name(t.resolvedBy)}`));
    row.append(head);
    for (const c of t.comments || []) row.append(this.drawComment(t, c));
    if (t.suggestion) row.append(this.drawSuggestion(t));
    const actions = el("div", "thread-actions");
    actions.append(this.button("Reply", "thread-reply", () =>
      this.openBox("Reply", "", (text) => this.write("ReplyThread", () => [this.editor.handle, t.id, text]), row)));
    actions.append(this.button(t.resolved ? "Reopen" : "Resolve", "thread-resolve", () =>
      this.write("SetThreadResolved", () => [this.editor.handle, t.id, !t.resolved])));
    if (t.detached && !t.element) {
      actions.append(this.button("Attach to the selection", "thread-reattach", () => {
        const sel = this.selection();
        if (sel.to > sel.from) this.write("ReattachThread", (v) => [this.editor.handle, v, t.id, sel.from, sel.to]);
      }));
    }
    row.append(actions);
    return row;
  }

  drawComment(t, c) {
    const item = el("div", "comment");
    item.dataset.id = c.id;
    const by = el("span", "comment-by", this.name(c.by));
    item.append(by);
    if (c.unverified) {
      const mark = el("span", "comment-unverified", " (unverified: someone else wrote this)");
      item.classList.add("unverified");
      item.append(mark);
    }
    if (c.edited) item.append(el("span", "comment-edited", " (edited)"));
    item.append(c.gone ? el("div", "comment-text", "This comment was deleted.") : this.commentText(c.text));
    if (c.gone) return item;
    const reactions = el("div", "reactions");
    for (const emoji of kReactions) {
      const r = (c.reactions || []).find((x) => x.emoji === emoji);
      const b = el("button", "reaction", r ? `${emoji} ${r.by.length}` : emoji);
      b.dataset.emoji = emoji;
      if (r?.mine) b.classList.add("mine");
      if (!r) b.classList.add("none");
      if (r) b.title = r.by.map((id) => this.name(id)).join(", ");
      b.addEventListener("click", () =>
        this.write("SetReaction", () => [this.editor.handle, t.id, c.id, emoji, !r?.mine]));
      reactions.append(b);
    }
    item.append(reactions);
    if (c.mine) {
      item.append(this.button("Edit", "comment-edit", () =>
        this.openBox("Edit your comment", c.text, (text) =>
          this.write("EditComment", () => [this.editor.handle, t.id, c.id, text]), item)));
      item.append(this.button("Delete", "comment-delete", () =>
        this.write("DeleteComment", () => [this.editor.handle, t.id, c.id])));
    }
    return item;
  }

  // A comment's text with each person link shown as "@" and the person's name.
  commentText(text) {
    const box = el("div", "comment-text");
    for (const part of commentParts(text)) {
      if (part.text !== undefined) box.append(document.createTextNode(part.text));
      else box.append(el("span", "comment-mention", `@${this.people.length ? this.name(part.person) : part.caption}`));
    }
    return box;
  }

  drawSuggestion(t) {
    const s = t.suggestion;
    const box = el("div", "suggestion");
    if (s.summary) box.append(el("div", "suggestion-summary", s.summary));
    if (s.unverified) box.append(el("div", "suggestion-unverified", "Unverified: someone else wrote part of this suggestion."));
    if (s.state) {
      box.append(el("div", "suggestion-state", `${s.state} by ${this.name(s.stateBy)}`));
    } else if (s.baseGone) {
      box.append(el("div", "suggestion-gone", "The version this suggestion was made against is gone."));
    } else if (!s.checked) {
      box.append(this.button("Check against the note now", "suggestion-check", () => this.refresh(t.id)));
    }
    const ticked = this.ticked.get(t.id) || new Set((s.hunks || []).map((_, i) => i));
    this.ticked.set(t.id, ticked);
    (s.hunks || []).forEach((h, i) => {
      const row = el("label", "hunk");
      if (h.conflict) row.classList.add("conflict");
      if (h.applied) row.classList.add("applied");
      const tick = el("input");
      tick.type = "checkbox";
      tick.checked = ticked.has(i) && !h.conflict && !h.applied;
      tick.disabled = !s.mayAccept || h.conflict || h.applied;
      tick.addEventListener("change", () => (tick.checked ? ticked.add(i) : ticked.delete(i)));
      row.append(tick, el("span", "hunk-before", h.before), el("del", "", h.del), el("ins", "", h.ins),
        el("span", "hunk-after", h.after));
      if (h.conflict) row.append(el("span", "hunk-mark", " changed since"));
      if (h.applied) row.append(el("span", "hunk-mark", " in the note"));
      box.append(row);
    });
    const actions = el("div", "suggestion-actions");
    if (s.mayAccept) {
      actions.append(this.button("Accept chosen", "suggestion-accept", () =>
        this.write("AcceptSuggestion", () => [this.editor.handle, t.id, chosenHunks(s.hunks || [], ticked)])));
      actions.append(this.button("Accept all", "suggestion-accept-all", () =>
        this.write("AcceptSuggestion", () => [this.editor.handle, t.id, null])));
      actions.append(this.button("Edit and accept", "suggestion-edit-accept", () => this.draftOf(t.id, true)));
      actions.append(this.button("Decline", "suggestion-decline", () =>
        this.write("DeclineSuggestion", () => [this.editor.handle, t.id])));
    }
    if (!s.state && t.by && this.sameAsMe(t.by)) {
      actions.append(this.button("Withdraw", "suggestion-withdraw", () =>
        this.write("WithdrawSuggestion", () => [this.editor.handle, t.id])));
    }
    box.append(actions);
    return box;
  }

  sameAsMe(id) {
    if (id === this.view.me) return true;
    return this.people.some((p) => (p.ids || []).includes(id) && (p.ids || []).includes(this.view.me));
  }

  button(text, className, act) {
    const b = el("button", className, text);
    b.type = "button";
    b.addEventListener("click", act);
    return b;
  }

  // ---- Drafts of suggestions ----

  // A draft of the whole note: the one saved for it, else the note's text now.
  async startDraft() {
    let saved = null;
    try {
      saved = await call("SuggestDraft", this.editor.path);
    } catch (e) {
      this.hooks.error(e);
    }
    const text = this.editor.read().text;
    this.openDraft(saved || {base: this.view.version, body: text, thread: "", accept: false});
  }

  // An open suggestion as a draft; with `accept`, the draft ends in accepting it with edits.
  async draftOf(thread, accept) {
    try {
      const d = await call("SuggestionAsDraft", this.editor.handle, thread);
      this.openDraft({base: d.base, body: d.body, thread, accept});
    } catch (e) {
      this.hooks.error(e);
    }
  }

  openDraft(draft) {
    this.closeDraft();
    this.draft = draft;
    const box = el("div", "suggest-draft");
    box.id = "suggest-draft";
    const area = el("textarea");
    area.id = "suggest-text";
    area.setAttribute("aria-label", draft.accept ? "The text to accept" : "Your suggested text");
    area.value = draft.body;
    const summary = el("input");
    summary.id = "suggest-summary";
    summary.placeholder = "What the change is for";
    summary.hidden = draft.accept;
    const save = this.button("Save draft", "suggest-save", async () => {
      try {
        await call("SaveSuggestDraft", this.editor.path, {...this.draft, body: area.value});
      } catch (e) {
        this.hooks.error(e);
      }
    });
    const done = this.button(draft.accept ? "Accept with these edits" : "Propose", "suggest-propose",
      () => this.finishDraft(area.value, summary.value));
    const cancel = this.button("Close", "suggest-close", () => this.closeDraft());
    box.append(area, summary, save, done, cancel);
    this.list.before(box);
    area.focus();
    report(`panel suggest draft ${draft.accept ? "accept" : "new"}`);
  }

  closeDraft() {
    $("suggest-draft")?.remove();
    this.draft = null;
  }

  async finishDraft(text, summary) {
    const d = this.draft;
    const handle = this.editor.handle;
    try {
      if (d.accept) {
        await this.write("AcceptSuggestionEdited", () => [handle, d.thread, d.base, text]);
      } else {
        // Measured in the note's version now, as proposing needs.
        const preview = await call("PreviewDraft", handle, d.base, text);
        if (preview.baseGone) throw new Error("The version this draft was made against is gone.");
        await this.write("ProposeEdit", () => [handle, preview.version, preview.body, summary]);
      }
      await call("DropSuggestDraft", this.editor.path);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    this.closeDraft();
  }
}

function refusalText(word) {
  return {
    conflict: "The note changed where this suggestion changes it.",
    decided: "This suggestion was already decided.",
    "base-gone": "The version this suggestion was made against is gone.",
    "not-permitted": "You may not do that on this note.",
    empty: "A suggestion has to change something.",
  }[word] || word;
}

