/*
 * Turns the text of a link into the vault path it names, working on a snapshot of paths and not on
 * the disk. SnapshotResolver::Of builds the lookup tables once and hands them out as const;
 * ResolveSegs tries exact paths in them, then the bare name, and its callers decide which part of
 * the link names the note and which is the fragment. PlaceFor finds where a fragment points and
 * gets a note's text only through the reader passed to it.
 */
#include <algorithm>

#include "base/path.h"
#include "base/unicode_class.h"
#include "notefile/notefile.h"
#include "vault/internal/link_index.h"
#include "vault/vault.h"
#include "wikilink/link.h"
#include "wikilink/tag.h"

namespace tavry::vault::internal {

// Fewer slashes win, then byte order: "b/index.md" precedes "docs/index.md", and both precede
// "docs/deep/index.md".
bool NamePrecedes(std::string_view a, std::string_view b) {
  auto slashes = [](std::string_view p) { return std::count(p.begin(), p.end(), '/'); };
  auto sa = slashes(a), sb = slashes(b);
  if (sa != sb) return sa < sb;
  return a < b;
}

// Both tables hold pointers to the strings that `paths` owns, so they are good only as long as the
// resolver itself.
std::shared_ptr<const SnapshotResolver> SnapshotResolver::Of(
    const std::vector<std::string>& paths) {
  auto s = std::make_shared<SnapshotResolver>();
  s->paths.reserve(paths.size());
  for (const auto& p : paths) {
    auto [it, fresh] = s->paths.insert(p);
    // A path listed twice must enter the tables once, or its name would have two equal entries.
    if (!fresh) continue;
    std::string name = notefile::BaseName(p);
    s->by_name[base::ToLower(name)].push_back(&*it);
    std::string key = wikilink::TagKey(name);
    if (!key.empty()) s->by_tag[key].push_back(&*it);
  }
  // Sorted by NamePrecedes with each path's depth counted once, not at every comparison.
  std::vector<std::pair<std::ptrdiff_t, const std::string*>> keyed;
  for (auto* table : {&s->by_name, &s->by_tag}) {
    for (auto& [key, list] : *table) {
      if (list.size() < 2) continue;
      keyed.clear();
      for (const std::string* p : list)
        keyed.emplace_back(std::count(p->begin(), p->end(), '/'), p);
      // The paths in one list are distinct, so no two compare equal and the result does not depend
      // on the order of the input.
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : *a.second < *b.second;
      });
      for (size_t i = 0; i < list.size(); i++) list[i] = keyed[i].second;
    }
  }
  return s;
}

// A name without a note extension is tried as ".md" before ".svg", so a note wins over a board of
// the same name.
std::optional<std::string> SnapshotResolver::Exists(std::string_view name) const {
  std::string n(name);
  std::vector<std::string> candidates;
  if (notefile::IsNote(n)) {
    candidates = {n};
  } else {
    candidates = {n + ".md", n + ".svg"};
  }
  for (const auto& c : candidates) {
    // The slash roots the path for cleaning and is taken off again, because the snapshot's paths
    // carry none.
    std::string clean = base::CleanPath("/" + c).substr(1);
    if (paths.contains(clean)) return clean;
  }
  return std::nullopt;
}

std::optional<std::string> SnapshotResolver::FirstByName(std::string_view name) const {
  auto it = by_name.find(base::ToLower(name));
  if (it == by_name.end() || it->second.empty()) return std::nullopt;
  return *it->second.front();
}

std::optional<std::string> SnapshotResolver::FirstByTag(std::string_view tag) const {
  auto it = by_tag.find(wikilink::TagKey(tag));
  if (it == by_tag.end() || it->second.empty()) return std::nullopt;
  return *it->second.front();
}

// One segment is looked up beside the linking note first; several are read from the vault's root
// first, then from the note's folder. From "a", "Projects/Item" thus gives "Projects/Item.md" even
// when "a/Projects/Item.md" exists. If no exact path fits, the last segment alone decides, and the
// folders written before it are ignored.
std::optional<std::string> ResolveSegs(const SnapshotResolver& r, std::string_view folder,
                                       const std::vector<std::string>& segments) {
  if (segments.empty()) return std::nullopt;
  const std::string& name = segments.back();
  if (segments.size() == 1) {
    if (auto hit = r.Exists(base::JoinPath(folder, name))) return hit;
  } else {
    std::string base_path;
    for (size_t i = 0; i + 1 < segments.size(); i++)
      base_path = base::JoinPath(base_path, segments[i]);
    if (auto hit = r.Exists(base::JoinPath(base_path, name))) return hit;
    if (auto hit = r.Exists(base::JoinPath({folder, base_path, name}))) return hit;
  }
  return r.FirstByName(name);
}

namespace {

std::string FolderOf(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(rel.substr(0, slash));
}

// The whole text is tried before any split, so "Hash#Plan" finds "Hash#Plan.md" with an empty
// fragment even when "Hash.md" exists.
std::optional<std::pair<std::string, std::string>> ResolveInFolder(const SnapshotResolver& r,
                                                                   std::string_view folder,
                                                                   std::string_view inner) {
  std::vector<std::string> segments = wikilink::Segments(inner);
  if (auto hit = ResolveSegs(r, folder, segments))
    return std::make_pair(std::move(*hit), std::string());
  std::vector<wikilink::Split> splits = wikilink::Splits(segments);
  for (auto it = splits.rbegin(); it != splits.rend(); ++it) {
    // An empty base, as in "#Intro", means the linking note itself, which cannot be told from its
    // folder alone.
    if (it->base.empty()) continue;
    if (auto hit = ResolveSegs(r, folder, it->base))
      return std::make_pair(std::move(*hit), it->fragment);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> ResolveLinkFragment(const SnapshotResolver& r,
                                                                       std::string_view from,
                                                                       std::string_view inner) {
  return ResolveInFolder(r, FolderOf(from), inner);
}

// The key leaves out the resolver, so a memo must serve one snapshot only. The alias is cut off,
// so "Note|x" and "Note|y" from one folder share an entry.
std::optional<std::pair<std::string, std::string>> ResolveMemo(const SnapshotResolver& r,
                                                               std::string_view folder,
                                                               std::string_view inner, Memo* memo) {
  if (memo == nullptr) return ResolveInFolder(r, folder, inner);
  std::string key(folder);
  // The NUL keeps folder "a" with link "bc" apart from folder "ab" with link "c".
  key += '\0';
  key += inner.substr(0, wikilink::AliasAt(inner));
  // A new entry starts with an empty path, which stays there to mark a miss, so a link that leads
  // nowhere is also looked up only once.
  auto [it, fresh] = memo->try_emplace(std::move(key));
  if (fresh) {
    auto hit = ResolveInFolder(r, folder, inner);
    if (hit) it->second = std::move(*hit);
  }
  if (it->second.first.empty()) return std::nullopt;
  return it->second;
}

// Goes through the splits from the front and takes the first whose fragment is found in its note.
// If none is, the last split that resolved is returned as dangling, so the note can still be
// opened.
LinkTarget ResolveLinkPlace(const SnapshotResolver& r, const PlaceReader& places,
                            std::string_view from, std::string_view inner) {
  std::string folder = FolderOf(from);
  std::vector<std::string> segments = wikilink::Segments(inner);
  if (auto hit = ResolveSegs(r, folder, segments))
    return LinkTarget{*hit, true, "", std::nullopt, false};
  std::optional<std::pair<std::string, std::string>> candidate;
  for (const auto& split : wikilink::Splits(segments)) {
    std::optional<std::string> rel;
    if (split.base.empty()) {
      if (!from.empty()) rel = std::string(from);
    } else {
      rel = ResolveSegs(r, folder, split.base);
    }
    if (!rel) continue;
    if (auto place = places(*rel, split.fragment))
      return LinkTarget{*rel, true, split.fragment, place, false};
    candidate = std::make_pair(*rel, split.fragment);
  }
  if (!candidate) return LinkTarget{};
  return LinkTarget{candidate->first, true, candidate->second, std::nullopt, true};
}

bool IsProse(std::string_view rel) {
  std::string_view ext = notefile::Ext(rel);
  // Setting bit 0x20 lower-cases an ASCII letter, so ".MD" and ".Md" pass as well.
  return ext.size() == 3 && ext[0] == '.' && (ext[1] | 0x20) == 'm' && (ext[2] | 0x20) == 'd';
}

namespace {

LinkPlace PlaceOf(std::string kind, int64_t start, int64_t end) {
  LinkPlace p;
  p.kind = std::move(kind);
  p.start = start;
  p.end = end;
  return p;
}

}  // namespace

std::optional<LinkPlace> HeadingPlace(const std::vector<wikilink::Heading>& headings,
                                      std::string_view fragment) {
  auto [i, found] = wikilink::MatchHeading(headings, fragment);
  if (!found) return std::nullopt;
  const auto& h = headings[static_cast<size_t>(i)];
  LinkPlace p = PlaceOf("heading", h.start.value, h.end.value);
  p.section_end = h.section_end.value;
  p.heading = h.text;
  return p;
}

// For anything but prose the form of the fragment decides and nothing is read. A note that cannot
// be read gives no place, just like a fragment that matches nothing.
std::optional<LinkPlace> PlaceFor(const std::string& rel, const std::string& fragment,
                                  const ContentReader& read) {
  if (!IsProse(rel)) {
    if (!wikilink::IsFragmentSlug(fragment)) return std::nullopt;
    LinkPlace p = PlaceOf("element", 0, 0);
    p.element = fragment;
    return p;
  }
  auto content = read(rel);
  if (!content.ok()) return std::nullopt;
  // A leading '^' asks for a block; everything else, the empty fragment included, goes to the
  // heading matcher.
  if (fragment.empty() || fragment[0] != '^')
    return HeadingPlace(wikilink::Headings(*content), fragment);
  std::vector<wikilink::Block> blocks = wikilink::Blocks(*content);
  auto [i, found] = wikilink::MatchBlock(blocks, fragment);
  if (!found) return std::nullopt;
  const auto& b = blocks[static_cast<size_t>(i)];
  LinkPlace p = PlaceOf("block", b.start.value, b.end.value);
  p.block = b.id;
  return p;
}

}  // namespace tavry::vault::internal
