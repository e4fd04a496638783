// The right pane's graph: the open note's local graph one to three links deep, drawn as nodes and
// links (a click on a node, or Enter on the chosen one, opens its note), and under it the notes
// it could be connected to, each linked or dismissed with a button or a key.
import {call} from "../bridge.js";
import {ChoiceList} from "../choice_list.js";
import {el, fillList} from "../dom.js";
import {afterPaint, ms, report} from "../metrics.js";
import {keyOrder, layoutGraph} from "./graph_layout.js";

const $ = (id) => document.getElementById(id);
const kSvgNs = "http://www.w3.org/2000/svg";
const kKinds = {mention: "mentions it", related: "close in meaning", tag: "shares a tag", property: "shares a property"};

function svg(tag, attrs = {}) {
  const n = document.createElementNS(kSvgNs, tag);
  for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, String(v));
  return n;
}

export class GraphPane {
  // hooks: error(e), open(path), linked(path) after a link was written into a note.
  constructor(hooks) {
    this.hooks = hooks;
    this.path = "";
    this.graph = null;
    this.order = [];
    this.chosen = 0;
    this.possible = [];
    this.loading = 0;
    this.view = $("graph-view");
    this.view.addEventListener("click", (e) => {
      const node = e.target.closest?.(".graph-node");
      if (node) this.hooks.open(node.dataset.rel);
    });
    this.view.addEventListener("keydown", (e) => this.key(e));
    for (const id of ["graph-depth", "graph-tags", "graph-mentions"]) {
      $(id).addEventListener("change", () => this.load());
    }
    this.list = new ChoiceList($("possible"), ".possible", {
      act: (i) => this.link(i),
      key: (e) => (e.key === "Delete" || e.key === "Backspace") && (this.dismiss(this.list.chosen), true),
    });
    $("possible").addEventListener("click", (e) => {
      const item = e.target.closest(".possible");
      if (!item) return;
      const i = Number(item.dataset.index);
      if (e.target.closest(".possible-link")) this.link(i);
      else if (e.target.closest(".possible-dismiss")) this.dismiss(i);
      else if (e.target.closest(".possible-name")) this.hooks.open(this.possible[i].rel);
    });
  }

  // The note the graph is drawn around; drawn again when `shown`.
  noteShown(path, shown) {
    this.path = path;
    if (shown) this.load();
    else this.graph = null;
  }

  async load() {
    const path = this.path;
    const ticket = ++this.loading;
    if (!path) {
      this.draw({nodes: [], edges: []});
      fillList($("possible"), [], "");
      return;
    }
    const since = performance.now();
    const depth = Number($("graph-depth").value) || 1;
    const options = {tags: $("graph-tags").checked, mentions: $("graph-mentions").checked};
    let graph, possible;
    try {
      [graph, possible] = await Promise.all([call("LocalGraph", path, depth, options), call("PossibleConnections", path)]);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    if (ticket !== this.loading) return;
    const answered = performance.now();
    this.graph = graph;
    this.draw(graph);
    this.drawPossible(possible || []);
    await afterPaint();
    report(`panel graph ${ms(performance.now() - since)} ms, the call ${ms(answered - since)} ms, ${(graph.nodes || []).length} nodes at depth ${depth}, ${path}`);
  }

  draw(graph) {
    const box = this.view.getBoundingClientRect();
    const width = Math.max(120, box.width), height = Math.max(120, box.height);
    this.view.setAttribute("viewBox", `0 0 ${width} ${height}`);
    const at = layoutGraph(graph, this.path, width, height);
    const links = svg("g", {class: "graph-links"});
    for (const e of graph.edges || []) {
      const a = at.get(e.from), b = at.get(e.to);
      if (!a || !b || e.from === e.to) continue;
      links.append(svg("line", {x1: a[0], y1: a[1], x2: b[0], y2: b[1], class: `graph-link kind-${e.kind || "link"}`}));
    }
    const nodes = svg("g");
    this.order = keyOrder(graph, this.path);
    this.chosen = Math.min(this.chosen, Math.max(0, this.order.length - 1));
    for (const node of graph.nodes || []) {
      const [x, y] = at.get(node.rel);
      const g = svg("g", {class: `graph-node ${node.rel === this.path ? "centre" : ""} kind-${node.kind || "note"}`, "data-rel": node.rel, transform: `translate(${x} ${y})`});
      const title = svg("title");
      title.textContent = node.rel;
      g.append(title, svg("circle", {r: node.rel === this.path ? 7 : 4 + Math.min(4, Math.sqrt(node.degree || 0))}));
      const label = svg("text", {x: 9, y: 4});
      label.textContent = node.title || node.rel.replace(/\.(md|svg)$/i, "");
      g.append(label);
      nodes.append(g);
    }
    this.view.replaceChildren(links, nodes);
    if (graph.more) $("graph-more").textContent = `and ${graph.more} more not shown`;
    $("graph-more").hidden = !graph.more;
    this.mark();
  }

  mark() {
    for (const n of this.view.querySelectorAll(".graph-node.chosen")) n.classList.remove("chosen");
    const node = this.order[this.chosen];
    if (node) this.view.querySelector(`.graph-node[data-rel="${CSS.escape(node.rel)}"]`)?.classList.add("chosen");
  }

  key(e) {
    const moves = {ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1};
    if (e.key in moves && this.order.length) {
      e.preventDefault();
      this.chosen = (this.chosen + moves[e.key] + this.order.length) % this.order.length;
      this.mark();
    } else if (e.key === "Enter" && this.order[this.chosen]) {
      e.preventDefault();
      this.hooks.open(this.order[this.chosen].rel);
    }
  }

  drawPossible(list) {
    this.possible = list;
    const rows = list.map((p, i) => {
      const item = el("li", "possible");
      item.dataset.index = String(i);
      const name = el("button", "possible-name", p.title || p.rel);
      name.type = "button";
      name.tabIndex = -1;
      const why = el("span", "possible-why", kKinds[p.kind] || p.kind);
      const link = el("button", "possible-link", "Link");
      const dismiss = el("button", "possible-dismiss", "Dismiss");
      link.type = dismiss.type = "button";
      link.tabIndex = dismiss.tabIndex = -1;
      link.title = "Link the two notes (Enter)";
      dismiss.title = "Do not suggest it again (Delete)";
      item.append(name, why, link, dismiss);
      const snippet = (p.mention && p.mention.snippet) || p.snippet;
      if (snippet) item.append(el("div", "possible-snippet", snippet));
      return item;
    });
    fillList($("possible"), rows, "No connections to suggest.");
    if (list.length) this.list.choose(Math.min(Math.max(this.list.chosen, 0), list.length - 1));
  }

  async link(i) {
    const p = this.possible[i];
    if (!p) return;
    const m = p.mention || {};
    try {
      await call("LinkPossible", this.path, p.rel, p.kind, m.ordinal ?? 0, m.line ?? "", "");
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    this.hooks.linked(p.kind === "mention" ? p.rel : this.path);
    await this.load();
  }

  async dismiss(i) {
    const p = this.possible[i];
    if (!p) return;
    try {
      await call("DismissPossible", this.path, p.rel, true);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    await this.load();
  }
}
