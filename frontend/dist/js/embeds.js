// Pictures, PDFs and whiteboards a note embeds, drawn under the line that embeds them: pictures
// as the attachment or file they name (reduced while a stored attachment is on its way), a PDF
// one page at a time with its page count and its text laid over the page picture so it can be
// chosen and copied, a whiteboard as its picture. Alt+PageDown and Alt+PageUp on a PDF's line
// turn its pages.
import {Decoration, EditorView, StateField, WidgetType, keymap} from "../vendor/codemirror.js";
import {call} from "./bridge.js";
import {el} from "./dom.js";
import {findEmbeds} from "./embed_syntax.js";
import {base64Bytes, pictureSource} from "./board/sources.js";
import {afterPaint, ms, report} from "./metrics.js";

// Pages shown per PDF embed, remembered while the window lives: "note\ntarget" -> page index.
const pdfPages = new Map();

class PictureWidget extends WidgetType {
  constructor(ctx, embed) {
    super();
    this.ctx = ctx;
    this.note = ctx.path();
    this.target = embed.target;
    this.alt = embed.alt;
    this.wiki = embed.wiki;
  }

  eq(other) {
    return other.note === this.note && other.target === this.target && other.alt === this.alt &&
      other.wiki === this.wiki;
  }

  toDOM() {
    const box = el("div", "embed embed-picture");
    const img = el("img");
    img.alt = this.alt || this.target;
    img.draggable = false;
    const src = pictureSource(this.note, this.target);
    if (!src) {
      box.append(el("span", "embed-missing", `${this.alt || this.target} (not an attachment of this vault)`));
      return box;
    }
    img.addEventListener("load", () => box.classList.remove("waiting"));
    img.addEventListener("error", () => box.classList.add("missing"));
    box.classList.add("waiting");
    box.append(img);
    this.ctx.assets.show(this.note, this.target, (url) => { img.src = url; });
    return box;
  }

  get estimatedHeight() {
    return 200;
  }

  ignoreEvent() {
    return true;
  }
}

// A PDF: the page picture with its lines of text over it, and the page count between buttons.
class PdfWidget extends WidgetType {
  constructor(ctx, embed) {
    super();
    this.ctx = ctx;
    this.note = ctx.path();
    this.target = embed.target.split("#")[0];
    this.alt = embed.alt;
    this.wiki = embed.wiki;
  }

  eq(other) {
    return other.note === this.note && other.target === this.target && other.wiki === this.wiki;
  }

  key() {
    return `${this.note}\n${this.target}`;
  }

  // What the service reads: the attachment's reference, or the file's vault path.
  // The stored attachment's reference, or the vault path of the file found by its path or name.
  async source() {
    if (this.target.startsWith("tavry-asset:")) return this.target;
    return this.ctx.assets.find(this.note, this.target.split("#")[0]);
  }

  toDOM() {
    const box = el("div", "embed embed-pdf");
    box.dataset.pdf = this.key();
    const bar = el("div", "pdf-bar");
    const back = el("button", "pdf-back", "‹");
    const count = el("span", "pdf-count", "…");
    const next = el("button", "pdf-next", "›");
    back.type = next.type = "button";
    back.title = "The page before (Alt+PageUp)";
    next.title = "The next page (Alt+PageDown)";
    bar.append(back, count, next, el("span", "pdf-name", this.alt || this.target.split("/").pop()));
    const page = el("div", "pdf-page");
    box.append(bar, page);
    back.addEventListener("click", () => this.turn(box, -1));
    next.addEventListener("click", () => this.turn(box, 1));
    box.turn = (by) => this.turn(box, by);
    this.show(box, pdfPages.get(this.key()) || 0);
    return box;
  }

  turn(box, by) {
    const pages = Number(box.dataset.pages || 0);
    const at = (pdfPages.get(this.key()) || 0) + by;
    if (at < 0 || (pages && at >= pages)) return;
    this.show(box, at);
  }

  async show(box, index) {
    const source = await this.source();
    const count = box.querySelector(".pdf-count");
    if (!source) {
      count.textContent = "not an attachment of this vault";
      return;
    }
    const since = performance.now();
    let got;
    try {
      got = await call("PDFPage", source, index, 0);
    } catch (e) {
      count.textContent = String(e && e.message ? e.message : e);
      if (/not arrived/.test(count.textContent)) this.ctx.assets.wait(source.slice(12, 76), () => this.show(box, index));
      return;
    }
    const answered = performance.now();
    pdfPages.set(this.key(), got.page);
    box.dataset.pages = String(got.pages);
    count.textContent = `Page ${got.page + 1} of ${got.pages}`;
    box.querySelector(".pdf-page").replaceWith(pageView(got));
    await afterPaint();
    report(`pdf page ${ms(performance.now() - since)} ms, the call ${ms(answered - since)} ms, page ${got.page + 1} of ${got.pages}`);
  }

  get estimatedHeight() {
    return 600;
  }

  ignoreEvent() {
    return true;
  }
}

// The page at the pane's width: its picture, and over it its lines in transparent text that
// the mouse can choose.
function pageView(got) {
  const page = el("div", "pdf-page");
  const width = Math.max(1, got.width);
  page.style.aspectRatio = `${width} / ${Math.max(1, got.height)}`;
  const img = el("img", "pdf-picture");
  img.alt = `Page ${got.page + 1}`;
  img.draggable = false;
  img.src = URL.createObjectURL(new Blob([got.svg], {type: "image/svg+xml"}));
  img.addEventListener("load", () => URL.revokeObjectURL(img.src), {once: true});
  const text = el("div", "pdf-text");
  // Focusable, so that a press on the text takes the focus here rather than to the editor: the
  // editor gaining the focus puts its own selection back a moment later, undoing the one the
  // mouse has begun.
  text.tabIndex = -1;
  for (const line of got.lines || []) {
    const span = el("span", "", line.t);
    // Percentages of the page, so the text stays over the picture at any width.
    Object.assign(span.style, {
      left: `${(line.x / width) * 100}%`, top: `${(line.y / got.height) * 100}%`,
      width: `${(line.w / width) * 100}%`, height: `${(line.h / got.height) * 100}%`,
    });
    // The line's height as a share of the page's width, which its font follows. (A style
    // property of the object is no custom property: a font of 0 px put every point of the line
    // at its end, and the mouse could choose nothing.)
    span.dataset.h = String(line.h / width);
    text.append(span);
  }
  page.append(img, text);
  fitText(page);
  return page;
}

// Each line's font follows the page's shown width, and is stretched to the width of its line.
function fitText(page) {
  const fit = () => {
    const w = page.clientWidth;
    if (!w) return;
    for (const span of page.querySelectorAll(".pdf-text span")) {
      span.style.fontSize = `${Number(span.dataset.h) * w}px`;
      span.style.transform = "";
      const natural = span.scrollWidth;
      if (natural > 0) span.style.transform = `scaleX(${span.clientWidth / natural})`;
    }
  };
  new ResizeObserver(fit).observe(page);
}

class BoardWidget extends WidgetType {
  constructor(ctx, embed) {
    super();
    this.note = ctx.path();
    this.target = embed.target;
  }

  eq(other) {
    return other.note === this.note && other.target === this.target;
  }

  toDOM() {
    const box = el("div", "embed embed-board");
    call("Transclusion", this.note, this.target).then((t) => {
      if (!t || !t.picture) {
        box.append(el("span", "embed-missing", t && t.noAccess ? "This whiteboard is not readable on this device" : `No whiteboard “${this.target}”`));
        return;
      }
      const img = el("img");
      img.alt = this.target;
      img.src = URL.createObjectURL(new Blob([t.picture], {type: "image/svg+xml"}));
      box.append(img);
    }).catch((e) => box.append(el("span", "embed-missing", String(e && e.message))));
    return box;
  }

  ignoreEvent() {
    return true;
  }
}

const kWidgets = {picture: PictureWidget, pdf: PdfWidget, board: BoardWidget};

function decorations(state, ctx) {
  const text = state.doc.toString();
  const ranges = [];
  for (const embed of findEmbeds(text)) {
    const line = state.doc.lineAt(embed.to);
    const widget = new kWidgets[embed.kind](ctx, embed);
    ranges.push(Decoration.widget({widget, block: true, side: 1}).range(line.to));
  }
  return Decoration.set(ranges, true);
}

// Whether a change could make or break an embed: typing that adds or takes away none of the
// characters an embed is written with only moves the embeds after it.
function touchesEmbeds(tr) {
  const marks = /[![\]()`~<>\n]/;
  let touches = false;
  tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    if (touches) return;
    touches = marks.test(inserted.toString()) || marks.test(tr.startState.doc.sliceString(fromA, toA)) ||
      lineHasEmbed(tr.state.doc, fromB);
  });
  return touches;
}

function lineHasEmbed(doc, pos) {
  return doc.lineAt(pos).text.includes("![");
}

// Turns the pages of the PDF embedded on the caret's line.
function turnPage(view, by) {
  const line = view.state.doc.lineAt(view.state.selection.main.head);
  const embed = findEmbeds(line.text).find((e) => e.kind === "pdf");
  if (!embed) return false;
  const blocks = view.dom.querySelectorAll(".embed-pdf");
  for (const box of blocks) {
    const pos = view.posAtDOM(box);
    if (pos >= line.from && pos <= line.to + 1 && box.turn) {
      box.turn(by);
      return true;
    }
  }
  return false;
}

// The editor's extension; `ctx` holds path() (the open note) and assets (an AssetCache).
export function noteEmbeds(ctx) {
  const field = StateField.define({
    create: (state) => decorations(state, ctx),
    update: (deco, tr) => {
      if (!tr.docChanged) return deco;
      return touchesEmbeds(tr) ? decorations(tr.state, ctx) : deco.map(tr.changes);
    },
    provide: (f) => EditorView.decorations.from(f),
  });
  return [
    field,
    keymap.of([
      {key: "Alt-PageDown", run: (view) => turnPage(view, 1)},
      {key: "Alt-PageUp", run: (view) => turnPage(view, -1)},
    ]),
  ];
}
