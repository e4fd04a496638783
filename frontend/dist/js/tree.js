// The note tree in the left pane: folders fold, a click on a note opens it. Only rows of unfolded
// folders exist in the page, so a vault of many thousands of notes draws what is visible.
//
// Node records are the service's: {name, relPath, isDir, id?, children?}. Names reach the page
// with textContent only.

import {keepVisible} from "./dom.js";

export class NoteTree {
  constructor(el, {onOpen, onSelect}) {
    this.el = el;
    this.onOpen = onOpen;
    this.onSelect = onSelect;
    this.nodes = [];
    this.byPath = new Map();
    this.expanded = new Set();
    this.openPath = "";
    this.selectedPath = "";
    this.selectedDir = false;
    el.addEventListener("click", (e) => this.clicked(e));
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
    const fragment = document.createDocumentFragment();
    const add = (list, depth) => {
      for (const n of list) {
        fragment.append(this.row(n, depth));
        if (n.isDir && this.expanded.has(n.relPath)) add(n.children || [], depth + 1);
      }
    };
    add(this.nodes, 0);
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
    label.textContent = n.isDir ? n.name : displayName(n);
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
    if (changed) {
      this.draw();
    } else {
      for (const row of this.el.querySelectorAll(".row.open, .row.selected")) {
        row.classList.remove("open", "selected");
      }
      this.rowOf(path)?.classList.add("open", "selected");
    }
    const row = this.rowOf(path);
    if (row) keepVisible(this.el.parentElement, row);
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

  // The first note in tree order, or "" in an empty vault.
  firstNote() {
    const find = (list) => {
      for (const n of list) {
        if (!n.isDir) return n.relPath;
      }
      for (const n of list) {
        const inside = n.isDir ? find(n.children || []) : "";
        if (inside) return inside;
      }
      return "";
    };
    return find(this.nodes);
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

// A note's name as the tree shows it: its file name without the Markdown extension.
export function displayName(n) {
  return n.name.replace(/\.md$/i, "");
}

// The folder a path lies in, "" for the vault's top.
export function folderOf(path) {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}
