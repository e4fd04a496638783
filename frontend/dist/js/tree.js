// The note tree in the left pane: folders fold, a click on a note opens it. The rows of unfolded
// folders form one list, of which only the rows in view (and a few around them) exist in the
// page, so a vault of tens of thousands of notes draws as fast as a small one.
//
// Node records are the service's: {name, relPath, isDir, id?, children?}. Names reach the page
// with textContent only, their direction controls written out.
import {shownName} from "./shown_name.js";

// Every row is this tall (the stylesheet's .row height), which places rows without measuring.
const kRowPx = 24;
const kOverscan = 20;

export class NoteTree {
  // `el` is the tree's element inside the scrolling pane, its parent.
  constructor(el, {onOpen, onSelect}) {
    this.el = el;
    this.pane = el.parentElement;
    this.rows = [];  // the unfolded rows in order: {node, depth}
    this.drawn = {from: 0, to: 0};
    this.onOpen = onOpen;
    this.onSelect = onSelect;
    this.nodes = [];
    this.byPath = new Map();
    this.expanded = new Set();
    this.openPath = "";
    this.selectedPath = "";
    this.selectedDir = false;
    el.addEventListener("click", (e) => this.clicked(e));
    this.pane.addEventListener("scroll", () => this.drawWindow(), {passive: true});
    new ResizeObserver(() => this.drawWindow()).observe(this.pane);
  }

  // Replaces the tree's records and draws it; answers how many notes it holds.
  set(nodes) {
    this.nodes = Array.isArray(nodes) ? nodes : [];
    this.byPath.clear();
    let notes = 0;
    const walk = (list, parent) => {
      for (const n of list) {
        this.byPath.set(n.relPath, {node: n, parent});
        if (n.isDir) walk(n.children || [], n.relPath);
        else notes++;
      }
    };
    walk(this.nodes, "");
    for (const path of this.expanded) {
      if (!this.byPath.has(path)) this.expanded.delete(path);
    }
    this.draw();
    return notes;
  }

  draw() {
    this.rows = [];
    const add = (list, depth) => {
      for (const n of list) {
        this.rows.push({node: n, depth});
        if (n.isDir && this.expanded.has(n.relPath)) add(n.children || [], depth + 1);
      }
    };
    add(this.nodes, 0);
    this.el.style.height = `${this.rows.length * kRowPx}px`;
    this.drawWindow(true);
  }

  // Draws the rows in view; `force` redraws them even when the same stretch is drawn already.
  drawWindow(force = false) {
    const top = this.pane.scrollTop - this.el.offsetTop;
    const from = Math.max(0, Math.floor(top / kRowPx) - kOverscan);
    const to = Math.min(this.rows.length,
                        Math.ceil((top + this.pane.clientHeight) / kRowPx) + kOverscan);
    if (!force && from === this.drawn.from && to === this.drawn.to) return;
    this.drawn = {from, to};
    const fragment = document.createDocumentFragment();
    for (let i = from; i < to; i++) {
      const row = this.row(this.rows[i].node, this.rows[i].depth);
      row.style.top = `${i * kRowPx}px`;
      fragment.append(row);
    }
    this.el.replaceChildren(fragment);
  }

  row(n, depth) {
    const row = document.createElement("div");
    row.className = n.isDir ? "row folder" : "row note";
    row.setAttribute("role", "treeitem");
    row.dataset.path = n.relPath;
    if (depth) row.style.setProperty("--depth", depth);
    if (n.relPath === this.openPath) row.classList.add("open");
    if (n.relPath === this.selectedPath) row.classList.add("selected");
    const twisty = document.createElement("span");
    twisty.className = "twisty";
    if (n.isDir) {
      const open = this.expanded.has(n.relPath);
      twisty.textContent = open ? "▾" : "▸";
      row.setAttribute("aria-expanded", String(open));
    }
    const label = document.createElement("span");
    label.className = "label";
    label.textContent = shownName(n.isDir ? n.name : displayName(n));
    row.append(twisty, label);
    return row;
  }

  clicked(e) {
    const row = e.target.closest(".row");
    if (!row) return;
    const entry = this.byPath.get(row.dataset.path);
    if (!entry) return;
    this.select(entry.node.relPath);
    if (entry.node.isDir) {
      this.toggle(entry.node.relPath);
    } else {
      this.onOpen(entry.node.relPath);
    }
  }

  toggle(path) {
    if (this.expanded.has(path)) this.expanded.delete(path);
    else this.expanded.add(path);
    this.draw();
  }

  // Selects a row; `isDir` names the kind of a path the tree does not list yet (a folder just
  // made, before the next reload shows it).
  select(path, isDir = false) {
    this.selectedPath = path;
    this.selectedDir = isDir;
    for (const row of this.el.querySelectorAll(".row.selected")) row.classList.remove("selected");
    this.rowOf(path)?.classList.add("selected");
    this.onSelect?.(this.selected());
  }

  // Marks the open note, unfolding the folders above it.
  reveal(path) {
    this.openPath = path;
    this.selectedPath = path;
    this.selectedDir = false;
    let changed = false;
    for (let entry = this.byPath.get(path); entry && entry.parent; entry = this.byPath.get(entry.parent)) {
      if (!this.expanded.has(entry.parent)) {
        this.expanded.add(entry.parent);
        changed = true;
      }
    }
    if (changed) this.rows = [];
    if (!this.rows.length) {
      this.draw();
    } else {
      for (const row of this.el.querySelectorAll(".row.open, .row.selected")) {
        row.classList.remove("open", "selected");
      }
      this.rowOf(path)?.classList.add("open", "selected");
    }
    this.scrollTo(path);
  }

  // Scrolls the pane just enough to show the path's row.
  scrollTo(path) {
    const i = this.rows.findIndex((r) => r.node.relPath === path);
    if (i < 0) return;
    const top = this.el.offsetTop + i * kRowPx;
    const sticky = this.el.offsetTop;  // the toolbar above the rows stays in view
    if (top - sticky < this.pane.scrollTop) this.pane.scrollTop = top - sticky;
    else if (top + kRowPx > this.pane.scrollTop + this.pane.clientHeight) {
      this.pane.scrollTop = top + kRowPx - this.pane.clientHeight;
    }
    this.drawWindow();
  }

  rowOf(path) {
    for (const row of this.el.children) {
      if (row.dataset.path === path) return row;
    }
    return null;
  }

  selected() {
    const known = this.byPath.get(this.selectedPath)?.node;
    if (known) return known;
    if (!this.selectedPath) return null;
    return {name: this.selectedPath.split("/").pop(), relPath: this.selectedPath, isDir: this.selectedDir};
  }

  // The name the tree shows for a path; the file name without its extension when it lists none.
  nameOf(path) {
    const node = this.byPath.get(path)?.node;
    return node ? displayName(node) : path.split("/").pop().replace(/\.md$/i, "");
  }

  has(path) {
    return this.byPath.has(path);
  }

  // Every note as {name, path}, in no particular order.
  notes() {
    const out = [];
    for (const [path, {node}] of this.byPath) {
      if (!node.isDir) out.push({name: displayName(node), path});
    }
    return out;
  }

  // Every folder's path, "" (the vault's top) first.
  folders() {
    const out = [""];
    for (const [path, {node}] of this.byPath) {
      if (node.isDir) out.push(path);
    }
    return out;
  }
}

// A note's name as the tree shows it: its file name without the Markdown extension. A template's
// title holds tokens more often than not ("# {{title}}"): such a one goes by its file's name.
export function displayName(n) {
  const name = (!n.name || n.name.includes("{{")) && n.relPath ? n.relPath.split("/").pop() : n.name || "";
  return name.replace(/\.md$/i, "");
}

// The folder a path lies in, "" for the vault's top.
export function folderOf(path) {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}
