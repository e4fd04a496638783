#include "doctor/heading_links.h"

#include <set>
#include <utility>

#include "base/unicode_class.h"
#include "i18n/i18n.h"
#include "notefile/notefile.h"
#include "reconcile/projection/projection.h"
#include "wikilink/heading.h"
#include "wikilink/link.h"

namespace tavry::doctor {
namespace {

bool IsMarkdown(std::string_view path) { return base::EqualFold(notefile::Ext(path), ".md"); }

// What links can point into: a note's headings and block ids, each worked out from its text the
// first time it is asked for (most notes are never a link's target, and few hold a block id).
class Places {
 public:
  Places() = default;
  explicit Places(std::string text) : readable_(true), text_(std::move(text)) {}

  bool Readable() const { return readable_; }
  const std::string& Text() const { return text_; }
  const std::vector<wikilink::Heading>& Headings() {
    if (!headings_) headings_ = wikilink::Headings(text_);
    return *headings_;
  }
  const std::vector<wikilink::Block>& Blocks() {
    if (!blocks_) {
      blocks_.emplace();
      if (text_.find('^') != std::string::npos) blocks_ = wikilink::Blocks(text_);
    }
    return *blocks_;
  }

 private:
  bool readable_ = false;
  std::string text_;
  std::optional<std::vector<wikilink::Heading>> headings_;
  std::optional<std::vector<wikilink::Block>> blocks_;
};

// Every note's places, read on first use and kept for the rest of the check, so a note that many
// links point to is read once.
class PlacesCache {
 public:
  explicit PlacesCache(const NoteText& text_of) : text_of_(text_of) {}

  Places& Of(const vsync::NoteID& note) {
    auto [it, fresh] = places_.try_emplace(note);
    if (fresh) {
      if (std::optional<std::string> text = text_of_(note)) it->second = Places(*std::move(text));
    }
    return it->second;
  }

 private:
  const NoteText& text_of_;
  std::map<vsync::NoteID, Places> places_;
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

bool Names(Places& target, const std::string& fragment) {
  if (fragment.starts_with("^")) return wikilink::MatchBlock(target.Blocks(), fragment).second;
  return wikilink::MatchHeading(target.Headings(), fragment).second;
}

void DanglingLinks(PlacesCache& cache, const reconcile::Index& index, const std::string& text,
                   const std::string& path, const vsync::NoteID& note, std::vector<Finding>& out) {
  std::set<std::string> reported;
  for (const wikilink::Link& link : wikilink::Parse(text)) {
    // A link written without "#" names no fragment, so it needs no resolving here.
    if (link.tag || (link.fragment.empty() && link.inner.find('#') == std::string::npos)) continue;
    const std::optional<reconcile::Index::Target> target = index.ResolveLinkFragment(path, link);
    if (!target || target->fragment.empty()) continue;
    const std::optional<std::string> target_path = index.PathForID(target->id);
    if (!target_path || !IsMarkdown(*target_path)) continue;
    if (Names(cache.Of(target->id), target->fragment)) continue;
    if (!reported.insert(*target_path + "#" + target->fragment).second) continue;
    out.push_back({"dangling-heading-link", path, vsync::NoteHex(note),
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
  PlacesCache cache(text_of);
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
