// The note a vault opens at when it names none of its own (no note was open there before).
//
// A folder another program wrote, a repository most of all, holds files that are about the folder
// rather than notes a person wrote: AGENTS, CONTRIBUTING, README, LICENSE and their kind. The
// vault opens at its index note when it has one at the top, else at the first note in the tree's
// order that is not such a file, and only then at the first note of all.

const kAboutTheFolder = new Set([
  "agents", "authors", "changelog", "changes", "claude", "code_of_conduct", "codeowners",
  "contributing", "contributors", "copying", "governance", "history", "license", "licence",
  "maintainers", "notice", "readme", "security", "support",
]);
const kIndexNames = new Set(["index", "home", "start here"]);

function baseName(relPath) {
  const name = relPath.slice(relPath.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name).toLowerCase();
}

// True for a file about the folder rather than a note: "README.md", "docs/CONTRIBUTING.md".
export function aboutTheFolder(relPath) {
  return kAboutTheFolder.has(baseName(relPath).replace(/[-\s]/g, "_"));
}

// Every note of the tree (the service's node records) in the tree's order.
function notesOf(nodes) {
  const out = [];
  const walk = (list) => {
    for (const n of list) if (!n.isDir) out.push(n.relPath);
    for (const n of list) if (n.isDir) walk(n.children || []);
  };
  walk(nodes);
  return out;
}

// The note to open, `nodes` the tree's records; "" when the vault holds no note.
export function firstNote(nodes) {
  const top = nodes.find((n) => !n.isDir && kIndexNames.has(baseName(n.relPath)));
  if (top) return top.relPath;
  const notes = notesOf(nodes);
  return notes.find((p) => !aboutTheFolder(p)) || notes[0] || "";
}
