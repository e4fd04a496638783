// Backlinks with snippets, and the notes that carry a tag.
#include <sys/stat.h>

#include <algorithm>

#include "base/fs.h"
#include "base/time_layout.h"
#include "base/unicode_class.h"
#include "graph/graph.h"
#include "notefile/notefile.h"
#include "vault/internal/link_index.h"
#include "vault/internal/snippets.h"
#include "vault/links.h"
#include "vault/vault.h"
#include "wikilink/link.h"
#include "wikilink/tag.h"

namespace tavry::vault {
namespace {

// What one source says about the target.
struct Gathered {
  std::string rel;
  // Note leaves this empty. The indexed path of Backlinks fills it under the index lock, while the
  // provider path asks the vault for the title instead.
  std::string name;
  std::vector<int64_t> lines;
  std::vector<std::string> fragments;  // non-empty, repeats kept
  bool embed = false;
};

// Folds one link into the single entry of its source. `at` maps a source's path to its position in
// `sources`, not to a pointer, so the vector may grow without breaking earlier entries.
void Note(std::vector<Gathered>& sources, std::map<std::string, size_t>& at, const std::string& rel,
          int64_t line, const std::string& fragment, bool embed) {
  // The size is taken before the push, so a fresh path gets the position the next line fills. With
  // two sources stored, a third gets 2, and a second link from the first finds 0 again.
  auto [it, fresh] = at.try_emplace(rel, sources.size());
  if (fresh) sources.push_back(Gathered{rel, "", {}, {}, false});
  Gathered& g = sources[it->second];
  g.lines.push_back(line);
  if (!fragment.empty()) g.fragments.push_back(fragment);
  // One embedding link marks the source for good; later plain links do not clear it.
  g.embed = g.embed || embed;
}

// Tells fragments that name no place in the target; reads the target at most once.
class DanglingTest {
 public:
  DanglingTest(const Vault& v, std::string target) : v_(v), target_(std::move(target)) {}

  // Keeps the order of first appearance and drops repeats. "^gone", "^real", "Nope", "^gone" give
  // "^gone", "Nope" when only "^real" exists in the target.
  std::vector<std::string> Of(const std::vector<std::string>& fragments) {
    std::vector<std::string> out;
    for (const auto& f : fragments) {
      if (std::find(out.begin(), out.end(), f) != out.end()) continue;
      if (IsDangling(f)) out.push_back(f);
    }
    return out;
  }

 private:
  // Needs a non-empty fragment, since the first character picks between a block and a heading.
  // Note stores no empty ones.
  bool IsDangling(const std::string& fragment) {
    // A target that is not prose is not read for headings or blocks, so the form of the fragment
    // alone decides: "el_1" passes, "a b" is dangling.
    if (!internal::IsProse(target_)) return !wikilink::IsFragmentSlug(fragment);
    if (!read_) {
      // Set before the read, so that a target that cannot be read is not tried again for each
      // fragment; both lists then stay empty.
      read_ = true;
      if (auto content = v_.notes().NoteContent(target_); content.ok()) {
        headings_ = wikilink::Headings(*content);
        blocks_ = wikilink::Blocks(*content);
      }
    }
    if (fragment[0] == '^') return !wikilink::MatchBlock(blocks_, fragment).second;
    return !wikilink::MatchHeading(headings_, fragment).second;
  }

  const Vault& v_;
  std::string target_;
  bool read_ = false;
  std::vector<wikilink::Heading> headings_;
  std::vector<wikilink::Block> blocks_;
};

// Newest first, then by name without regard to letter case, then by path, which settles notes of
// the same name. A date of kNoDate is the smallest int64_t and so lands last.
void SortBacklinks(std::vector<std::pair<int64_t, BacklinkSource>>& dated) {
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    std::string na = base::ToLower(a.second.name), nb = base::ToLower(b.second.name);
    if (na != nb) return na < nb;
    return a.second.rel_path < b.second.rel_path;
  });
}

std::vector<BacklinkSource> Undated(std::vector<std::pair<int64_t, BacklinkSource>> dated) {
  SortBacklinks(dated);
  std::vector<BacklinkSource> out;
  out.reserve(dated.size());
  for (auto& [date, source] : dated) out.push_back(std::move(source));
  return out;
}

}  // namespace

// Gathers the links either by scanning the texts of the sources a provider names, or from the link
// index when no provider answers. Both ways end in dated sources that Undated sorts. A source that
// cannot be read, or that yields no snippet, is left out without failing the call.
std::vector<BacklinkSource> NoteLinks::Backlinks(std::string_view rel) const {
  std::string target = WithNoteExt(rel);
  if (auto sources = vault_.providers().BacklinkSourcesFromProvider(target)) {
    // The engine knows who links here; the lines come from the sources' own texts.
    std::vector<std::string> ordered = *sources;
    std::sort(ordered.begin(), ordered.end());
    auto snap = vault_.PathSnapshot();
    internal::Memo memo;
    std::string daily = vault_.daily().DailyFolder();
    std::optional<MarkPages> marks = vault_.notes().MarkPagesOf(target);
    DanglingTest dangling(vault_, target);
    std::vector<std::pair<int64_t, BacklinkSource>> out;
    for (const auto& source : ordered) {
      if (source == target || vault_.templates().IsTemplate(source)) continue;
      auto content = vault_.notes().IndexableContent(source);
      if (!content.ok()) continue;
      std::vector<Gathered> found;
      std::map<std::string, size_t> at;
      // Reports each link of the text with the path it resolves to; those that lead to other notes
      // are passed over. The path snapshot and the memo are shared by all sources of this call.
      internal::EachLink(
          *snap, source, *content, &memo,
          [&](const std::string& t, int64_t line, const std::string& fragment, bool embed) {
            if (t == target) Note(found, at, source, line, fragment, embed);
          });
      if (found.empty()) continue;
      // Each Note call above passed the same source, so `found` holds exactly one entry here.
      BacklinkSource b{source,
                       vault_.Title(source),
                       internal::SnippetsIn(*content, found[0].lines),
                       PagesOf(marks, found[0].fragments),
                       dangling.Of(found[0].fragments),
                       found[0].embed};
      if (b.snippets.empty()) continue;
      out.emplace_back(vault_.daily().NoteDate(daily, source), std::move(b));
    }
    return Undated(std::move(out));
  }

  std::vector<Gathered> sources;
  {
    // The sites and titles are reached through pointers into the index, so what is needed is
    // copied into `sources` while the lock is held. The notes themselves are read after it is
    // released, which keeps file reads out of the locked part.
    base::MutexLock lock(vault_.idx_mu_);
    const internal::LinkIndex& index = vault_.IndexLocked();
    std::map<std::string, size_t> at;
    if (const auto* sites = index.SitesTo(target)) {
      for (const auto& s : *sites) {
        if (vault_.templates().IsTemplate(*s.rel)) continue;
        Note(sources, at, *s.rel, s.line, s.fragment, s.embed);
      }
    }
    for (auto& g : sources) {
      const std::string* title = index.TitleOf(g.rel);
      // A source the index has no title for goes by its file name.
      g.name = title != nullptr ? *title : notefile::BaseName(g.rel);
    }
  }
  std::string daily = vault_.daily().DailyFolder();
  std::optional<MarkPages> marks = vault_.notes().MarkPagesOf(target);
  DanglingTest dangling(vault_, target);
  std::vector<std::pair<int64_t, BacklinkSource>> out;
  for (auto& g : sources) {
    auto body = vault_.notes().ReadNoteBody(g.rel);
    if (!body.ok()) continue;
    std::vector<std::string> snippets =
        internal::SnippetsIn(internal::IndexableText(*body), g.lines);
    if (snippets.empty()) continue;
    BacklinkSource b{g.rel,
                     std::move(g.name),
                     std::move(snippets),
                     PagesOf(marks, g.fragments),
                     dangling.Of(g.fragments),
                     g.embed};
    // The path is still whole here: `b` took a copy of it, and only the name and snippets were
    // moved.
    out.emplace_back(vault_.daily().NoteDate(daily, g.rel), std::move(b));
  }
  return Undated(std::move(out));
}

// Reads each candidate again and keeps those with the tag on a line outside code fences, so `rels`
// may hold too many notes but must not lack any. Pages, dangling fragments and the embed flag do
// not apply to tags and stay empty.
std::vector<BacklinkSource> NoteLinks::TagSources(const std::vector<std::string>& rels,
                                                  std::string_view tag) const {
  // Tags are compared by key, not by spelling, so "#Project_Alpha" and "#PROJECT--alpha" both
  // answer to "#project-alpha".
  std::string key = wikilink::TagKey(tag);
  std::map<std::string, std::string> titles = vault_.Titles();
  std::vector<BacklinkSource> out;
  for (const auto& rel : rels) {
    auto content = vault_.notes().NoteContent(rel);
    if (!content.ok()) continue;
    std::string text = internal::IndexableText(*content);
    std::vector<std::string_view> lines = internal::SplitLines(text);
    std::vector<bool> fenced = internal::FenceMask(lines);
    std::vector<int64_t> hits;
    for (size_t n = 0; n < lines.size(); n++) {
      // The search for '#' spares most lines the parser, since a line without one can hold no tag.
      if (fenced[n] || lines[n].find('#') == std::string_view::npos) continue;
      for (const auto& link : wikilink::Parse(lines[n])) {
        if (link.tag && wikilink::TagKey(link.inner) == key) {
          hits.push_back(static_cast<int64_t>(n));
          // One hit per line is enough, as the hit is the line's number, counted from 0, and not
          // the tag's place in it.
          break;
        }
      }
    }
    if (hits.empty()) continue;
    auto title = titles.find(rel);
    out.push_back(BacklinkSource{rel,
                                 title != titles.end() ? title->second : notefile::BaseName(rel),
                                 internal::SnippetsIn(text, hits),
                                 {},
                                 {},
                                 false});
  }
  // Being stable, the sort leaves notes whose names differ only in letter case in the order of
  // `rels`.
  std::stable_sort(out.begin(), out.end(), [](const BacklinkSource& a, const BacklinkSource& b) {
    return base::ToLower(a.name) < base::ToLower(b.name);
  });
  return out;
}

}  // namespace tavry::vault
