#include "doctor/heading_links.h"

#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>

#include <set>
#include <unordered_map>
#include <utility>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "i18n/i18n.h"
#include "notefile/notefile.h"
#include "reconcile/projection/projection.h"
#include "wikilink/heading.h"
#include "wikilink/link.h"

namespace tavry::doctor {
namespace {

bool IsMarkdown(std::string_view path) { return base::EqualFold(notefile::Ext(path), ".md"); }

// How a fragment names a heading when it names one whole: by its key, or by the heading's own
// text (as wikilink::MatchHeading reads it). Worked out once per fragment text of a check, since
// many links share one.
struct FragmentKey {
  std::string key;  // HeadingKey of the fragment
  std::string own;  // the fragment lower-cased, white space trimmed
  bool nested;      // holds a "#": a path of nested headings when no heading matches whole
};

// What links can point into: a note's headings and block ids, each worked out from its text the
// first time it is asked for (most notes are never a link's target, and few hold a block id).
class Places {
 public:
  Places() = default;
  explicit Places(std::string text) : readable_(true), text_(std::move(text)) {}

  bool Readable() const { return readable_; }
  const std::string& Text() const { return text_; }
  const std::vector<wikilink::Block>& Blocks() {
    if (!blocks_) {
      blocks_.emplace();
      if (text_.find('^') != std::string::npos) blocks_ = wikilink::Blocks(text_);
    }
    return *blocks_;
  }
  // Whether a heading answers to `fragment`, exactly as wikilink::MatchHeading finds one: a whole
  // match through the set of lower-cased heading texts, the nested reading only past that.
  bool NamesHeading(const std::string& fragment, const FragmentKey& k) {
    if (!headings_) {
      headings_ = wikilink::Headings(text_);
      for (const wikilink::Heading& h : *headings_) lowered_.insert(base::ToLower(h.text));
    }
    if (k.key.empty() && k.own.empty()) return false;
    if ((!k.key.empty() && lowered_.contains(k.key)) ||
        (!k.own.empty() && lowered_.contains(k.own))) {
      return true;
    }
    return k.nested && wikilink::MatchHeading(*headings_, fragment).second;
  }

 private:
  bool readable_ = false;
  std::string text_;
  std::optional<std::vector<wikilink::Heading>> headings_;
  absl::flat_hash_set<std::string> lowered_;
  std::optional<std::vector<wikilink::Block>> blocks_;
};

// Every note's places, read on first use and kept for the rest of the check, so a note that many
// links point to is read once; the path of every note a link reaches, asked of the index once;
// and the keys of every fragment the check meets.
class PlacesCache {
 public:
  PlacesCache(const NoteText& text_of, const reconcile::Index& index)
      : text_of_(text_of), index_(index) {}

  Places& Of(const vsync::NoteID& note) {
    Entry& e = places_[note];
    if (!e.read) {
      e.read = true;
      if (std::optional<std::string> text = text_of_(note)) e.places = Places(*std::move(text));
    }
    return e.places;
  }

  // The path of a note links reach, when it ends in ".md"; nullptr for any other note.
  const std::string* MarkdownPath(const vsync::NoteID& note) {
    Entry& e = places_[note];
    if (!e.path_asked) {
      e.path_asked = true;
      e.path = index_.PathForID(note);
      if (e.path && !IsMarkdown(*e.path)) e.path.reset();
    }
    return e.path ? &*e.path : nullptr;
  }

  bool Names(Places& target, const std::string& fragment) {
    if (fragment.starts_with("^")) return wikilink::MatchBlock(target.Blocks(), fragment).second;
    auto [it, fresh] = keys_.try_emplace(fragment);
    if (fresh) {
      it->second = {wikilink::HeadingKey(fragment), base::ToLower(base::TrimSpace(fragment)),
                    fragment.find('#') != std::string::npos};
    }
    return target.NamesHeading(fragment, it->second);
  }

 private:
  struct Entry {
    bool read = false;
    Places places;
    bool path_asked = false;
    std::optional<std::string> path;
  };

  const NoteText& text_of_;
  const reconcile::Index& index_;
  absl::node_hash_map<vsync::NoteID, Entry> places_;  // node-based: callers hold references
  std::unordered_map<std::string, FragmentKey> keys_;
};

void DuplicateBlocks(Places& places, const std::string& path, const vsync::NoteID& note,
                     std::vector<Finding>& out) {
  std::set<std::string> seen;
  for (const wikilink::Block& b : places.Blocks()) {
    if (seen.insert(base::ToLower(b.id)).second) continue;
    out.push_back({"duplicate-block-id", path, vsync::NoteHex(note),
                   i18n::Tr("the block id ^%s is on more than one block; links to it reach only "
                            "the first",
                            {b.id}),
                   false, false});
  }
}

void DanglingLinks(PlacesCache& cache, const reconcile::Index& index, const std::string& text,
                   const std::string& path, const vsync::NoteID& note, std::vector<Finding>& out) {
  std::set<std::pair<const std::string*, std::string>> reported;
  std::string hex;
  for (const wikilink::Link& link : wikilink::Parse(text)) {
    // A link written without "#" names no fragment, so it needs no resolving here.
    if (link.tag || (link.fragment.empty() && link.inner.find('#') == std::string::npos)) continue;
    const std::optional<reconcile::Index::Target> target = index.ResolveLinkFragment(path, link);
    if (!target || target->fragment.empty()) continue;
    const std::string* target_path = cache.MarkdownPath(target->id);
    if (target_path == nullptr) continue;
    if (cache.Names(cache.Of(target->id), target->fragment)) continue;
    // Each target's path is held once by the cache, so its address names the target.
    if (!reported.emplace(target_path, target->fragment).second) continue;
    if (hex.empty()) hex = vsync::NoteHex(note);
    out.push_back({"dangling-heading-link", path, hex,
                   DanglingDetail(target->fragment, *target_path), false, false});
  }
}

}  // namespace

NoteText ProjectionText(vsync::DocStore& store) {
  return [&store](const vsync::NoteID& note) -> std::optional<std::string> {
    auto frame = store.slots().Projection(note);
    if (!frame.ok()) return std::nullopt;
    auto content = reconcile::ProjectionContent(
        std::string_view(reinterpret_cast<const char*>(frame->data()), frame->size()));
    if (!content.ok() || content->board) return std::nullopt;
    return std::move(content->body);
  };
}

std::vector<Finding> CheckHeadingLinks(
    const NoteText& text_of, const reconcile::Index& index,
    const std::map<std::string, std::vector<vsync::NoteID>>& notes_at) {
  std::vector<Finding> out;
  PlacesCache cache(text_of, index);
  for (const auto& [path, notes] : notes_at) {
    if (!IsMarkdown(path)) continue;
    for (const vsync::NoteID& note : notes) {
      Places& places = cache.Of(note);
      if (!places.Readable()) continue;
      DuplicateBlocks(places, path, note, out);
      DanglingLinks(cache, index, places.Text(), path, note, out);
    }
  }
  return out;
}

std::string DanglingDetail(const std::string& fragment, const std::string& target_path) {
  if (fragment.starts_with("^")) {
    return i18n::Tr(
        "links to the block %s in %s, which has no such block; the link still reaches the note",
        {fragment, target_path});
  }
  return i18n::Tr(
      "links to the heading “%s” in %s, which has no such heading; the link still reaches the "
      "note",
      {fragment, target_path});
}

}  // namespace tavry::doctor
