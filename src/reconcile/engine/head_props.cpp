// A note's front-matter links and tags follow the note they reach when it is renamed or moved, the
// way the body's do. The head is rewritten entry by entry, so only an entry whose value changed is
// written again; every other line, the "id" entry and entries kept as written among them, stays
// byte for byte.
#include <algorithm>

#include "base/utf8.h"
#include "frontmatter/block.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/notestate/note_record.h"

namespace tavry::reconcile {
namespace {

using Rule = std::function<std::string(const wikilink::Link&)>;
using Reaches = std::function<bool(const wikilink::Link&)>;

std::string_view WithoutHash(std::string_view tag) {
  return !tag.empty() && tag[0] == '#' ? tag.substr(1) : tag;
}

// The byte offset of code point `rune` of `text`, each invalid byte counting one.
size_t ByteAt(std::string_view text, int64_t rune) {
  size_t byte = 0;
  for (int64_t at = 0; at < rune && byte < text.size(); ++at) {
    byte += base::DecodeRune(text, byte).width;
  }
  return byte;
}

// The text with every tag field that reaches the note rewritten, each keeping whether it was
// written with its "#"; only that field changes, so a tag the moved note's tag begins ("#plan"
// in "#planning") stays as it is.
std::string RewriteTagText(const std::string& text, const Reaches& reaches, const Rule& rule) {
  std::string out;
  size_t copied = 0;
  for (const TagField& f : TagFields(text)) {
    wikilink::Link link;
    link.inner = link.name = f.tag;
    link.segments = {"", f.tag};
    link.tag = true;
    if (!reaches(link)) continue;
    const std::string renamed = rule(link);
    if (renamed == f.tag) continue;
    out.append(text, copied, f.at - copied);
    if (text[f.at] == '#') out += '#';
    out += WithoutHash(renamed);
    copied = f.at + f.size;
  }
  if (copied == 0) return text;
  out.append(text, copied);
  return out;
}

// The text with the inner text of every wiki link that reaches the note rewritten, from the last
// link to the first so that the earlier positions hold.
std::string RewriteLinkText(std::string text, const Reaches& reaches, const Rule& rule) {
  if (text.find("[[") == std::string::npos) return text;
  const std::vector<wikilink::Link> links = wikilink::Parse(text);
  for (auto link = links.rbegin(); link != links.rend(); ++link) {
    if (link->tag || !reaches(*link)) continue;  // a "#word" in a value is no link
    const std::string inner = rule(*link);
    if (inner == link->inner) continue;
    const size_t from = ByteAt(text, link->inner_start.value);
    const size_t to = ByteAt(text, link->inner_end.value);
    text.replace(from, to - from, inner);
  }
  return text;
}

// Whether the value (or an item of a list value) had a link or tag rewritten. Values are read as
// the note's record reads them for links: tags from the text of a tag entry, wiki links from any
// other text or link value.
bool RewriteValue(frontmatter::Value& v, bool tag_key, const Reaches& reaches, const Rule& rule) {
  if (v.kind == frontmatter::Kind::kList) {
    bool changed = false;
    for (frontmatter::Value& item : v.items) changed |= RewriteValue(item, tag_key, reaches, rule);
    return changed;
  }
  if (v.kind == frontmatter::Kind::kText && tag_key) {
    std::string text = RewriteTagText(v.text, reaches, rule);
    if (text == v.text) return false;
    v.text = std::move(text);
    return true;
  }
  if (v.kind != frontmatter::Kind::kText && v.kind != frontmatter::Kind::kLink) return false;
  std::string text = v.kind == frontmatter::Kind::kLink ? "[[" + *v.Link() + "]]" : v.text;
  std::string rewritten = RewriteLinkText(text, reaches, rule);
  if (rewritten == text) return false;
  v.text = std::move(rewritten);
  return true;
}

}  // namespace

base::Result<bool> RewriteHeadLinks(crdt::Doc& doc, const Reaches& reaches, const Rule& rule) {
  const std::optional<frontmatter::Block> block = notedoc::FileBlock(doc);
  if (!block) return false;
  bool changed = false;
  std::vector<std::string> done;
  for (frontmatter::Entry& e : block->Entries()) {
    if (e.key.empty() || e.opaque || e.key == "id") continue;
    // The first entry of a key is the one the note reads and the one SetProp writes.
    if (std::find(done.begin(), done.end(), e.key) != done.end()) continue;
    done.push_back(e.key);
    if (!RewriteValue(e.value, IsTagKey(e.key), reaches, rule)) continue;
    TAVRY_ASSIGN_OR_RETURN(bool set, notedoc::SetProp(doc, e.key, e.value));
    changed |= set;
  }
  return changed;
}

}  // namespace tavry::reconcile
