// Tags named by a note's "tags" property follow the note they reach when it is renamed, the way a
// "#tag" in the body does.
#include <algorithm>

#include "frontmatter/block.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine_internal.h"
#include "reconcile/notestate/note_record.h"

namespace tavry::reconcile {
namespace {

using TagRule = std::function<std::string(const wikilink::Link&)>;
using Reaches = std::function<bool(const wikilink::Link&)>;

std::string_view WithoutHash(std::string_view tag) {
  return !tag.empty() && tag[0] == '#' ? tag.substr(1) : tag;
}

// The text with every tag field that reaches the note rewritten, each keeping whether it was
// written with its "#"; only that field changes, so a tag the moved note's tag begins ("#plan"
// in "#planning") stays as it is.
std::string RewriteTagText(const std::string& text, const Reaches& reaches, const TagRule& rule) {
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

// Whether the value (or an item of a list value) had a tag rewritten.
bool RewriteTagValue(frontmatter::Value& v, const Reaches& reaches, const TagRule& rule) {
  if (v.kind == frontmatter::Kind::kList) {
    bool changed = false;
    for (frontmatter::Value& item : v.items) changed |= RewriteTagValue(item, reaches, rule);
    return changed;
  }
  if (v.kind != frontmatter::Kind::kText) return false;
  std::string text = RewriteTagText(v.text, reaches, rule);
  if (text == v.text) return false;
  v.text = std::move(text);
  return true;
}

}  // namespace

base::Result<bool> RewriteHeadTags(crdt::Doc& doc, const Reaches& reaches, const TagRule& rule) {
  const std::optional<frontmatter::Block> block = notedoc::FileBlock(doc);
  if (!block) return false;
  bool changed = false;
  std::vector<std::string> done;
  for (frontmatter::Entry& e : block->Entries()) {
    if (e.opaque || !IsTagKey(e.key)) continue;
    // The first entry of a key is the one the note reads and the one SetProp writes.
    if (std::find(done.begin(), done.end(), e.key) != done.end()) continue;
    done.push_back(e.key);
    if (!RewriteTagValue(e.value, reaches, rule)) continue;
    TAVRY_ASSIGN_OR_RETURN(bool set, notedoc::SetProp(doc, e.key, e.value));
    changed |= set;
  }
  return changed;
}

}  // namespace tavry::reconcile
