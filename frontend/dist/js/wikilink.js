// Wiki links as the editor finds them under the pointer or the caret.

// "[[target]]", "[[target|label]]" and embeds "![[target]]", within one line.
export const kWikiLink = /!?\[\[([^\[\]\n]+?)\]\]/g;

// The target of the wiki link that covers `offset` of `line` (either bracket pair included), or
// "" when none does. The target is the text between the brackets up to a "|" label (written "\|"
// in a table cell), its "#fragment" kept, as ResolveLink takes it.
export function linkAt(line, offset) {
  const re = new RegExp(kWikiLink.source, "g");
  for (let m; (m = re.exec(line)) !== null;) {
    if (offset >= m.index && offset <= m.index + m[0].length) return m[1].split("|")[0].replace(/\\$/, "").trim();
  }
  return "";
}
