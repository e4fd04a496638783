/*
 * Keeps two maps that mirror each other, note id to path and path to id, and two derived groups of
 * path sets, by lower-cased name and by tag key. Set, Remove and KeepOnly change them under the
 * exclusive lock, and SetPathLocked and DropPathLocked carry the path-side changes so that the
 * derived sets and the "#" count stay in step. To resolve a link, ResolveLinkFragment picks which
 * segments to try, ResolveSegsLocked turns them into paths, and the name sets answer when no path
 * does.
 */
#include "reconcile/index/index.h"

#include <algorithm>

#include "base/mutex.h"
#include "base/path.h"
#include "base/unicode_class.h"
#include "notefile/notefile.h"
#include "wikilink/tag.h"

namespace tavry::reconcile {
namespace {

// The key carries no extension: "b/A.md" is filed under "a", which is why [[a]] finds it and
// [[A.md]] does not match by name.
std::string NameKey(std::string_view path) { return base::ToLower(notefile::BaseName(path)); }
std::string TagKeyOf(std::string_view path) { return wikilink::TagKey(notefile::BaseName(path)); }

void AddTo(absl::flat_hash_map<std::string, absl::flat_hash_set<std::string>>& sets,
           std::string key, const std::string& path) {
  sets[std::move(key)].insert(path);
}

void DropFrom(absl::flat_hash_map<std::string, absl::flat_hash_set<std::string>>& sets,
              const std::string& key, const std::string& path) {
  auto it = sets.find(key);
  if (it == sets.end()) return;
  it->second.erase(path);
  if (it->second.empty()) sets.erase(it);
}

std::string FolderOf(std::string_view path) { return base::DirPath(path); }

}  // namespace

bool NamePrecedes(std::string_view a, std::string_view b) {
  auto slashes_a = std::count(a.begin(), a.end(), '/');
  auto slashes_b = std::count(b.begin(), b.end(), '/');
  if (slashes_a != slashes_b) return slashes_a < slashes_b;
  return a < b;
}

void Index::SetPathLocked(const std::string& path, const NoteID& id) {
  // insert_or_assign reports true only for a path not yet in the map, so a repeated path is not
  // counted twice. The "#" may sit in any part of the path, folders included.
  if (path_to_id_.insert_or_assign(path, id).second && path.find('#') != std::string::npos) {
    ++paths_with_hash_;
  }
  AddTo(by_name_, NameKey(path), path);
  if (std::string tag = TagKeyOf(path); !tag.empty()) AddTo(by_tag_, std::move(tag), path);
}

// `path` may be a reference into id_to_path_, as it is from Remove and KeepOnly, so callers change
// or erase that entry only after this returns.
void Index::DropPathLocked(const std::string& path) {
  if (path_to_id_.erase(path) == 1 && path.find('#') != std::string::npos) --paths_with_hash_;
  DropFrom(by_name_, NameKey(path), path);
  if (std::string tag = TagKeyOf(path); !tag.empty()) DropFrom(by_tag_, tag, path);
}

std::optional<NoteID> Index::Set(const NoteID& id, const std::string& path) {
  base::WriterLock lock(mu_);
  std::optional<NoteID> displaced;
  auto old = id_to_path_.find(id);
  const bool changed = old == id_to_path_.end() || old->second != path;
  if (!changed) return displaced;
  if (old != id_to_path_.end()) DropPathLocked(old->second);
  // A holder is another note here, since the same id at the same path has already returned. Its id
  // entry goes first, because DropPathLocked erases the element `holder` points to.
  if (auto holder = path_to_id_.find(path); holder != path_to_id_.end()) {
    displaced = holder->second;
    id_to_path_.erase(holder->second);
    DropPathLocked(path);
  }
  id_to_path_[id] = path;
  SetPathLocked(path, id);
  ++gen_;
  if (on_move_) on_move_();
  return displaced;
}

void Index::Remove(const NoteID& id) {
  base::WriterLock lock(mu_);
  auto it = id_to_path_.find(id);
  if (it == id_to_path_.end()) return;
  DropPathLocked(it->second);
  id_to_path_.erase(it);
  ++gen_;
  if (on_move_) on_move_();
}

void Index::KeepOnly(const absl::flat_hash_map<std::string, std::vector<NoteID>>& placed) {
  absl::flat_hash_set<NoteID> keep;
  for (const auto& [path, ids] : placed) keep.insert(ids.begin(), ids.end());
  base::WriterLock lock(mu_);
  for (auto it = id_to_path_.begin(); it != id_to_path_.end();) {
    if (keep.contains(it->first)) {
      ++it;
      continue;
    }
    // The path is dropped only if it still maps back to this note, so another note's entry is not
    // removed with it.
    if (auto held = path_to_id_.find(it->second);
        held != path_to_id_.end() && held->second == it->first) {
      DropPathLocked(it->second);
    }
    id_to_path_.erase(it++);
    ++gen_;
  }
}

void Index::SetOnMove(std::function<void()> hook) {
  base::WriterLock lock(mu_);
  on_move_ = std::move(hook);
}

std::optional<NoteID> Index::IDForPath(std::string_view path) const {
  base::ReaderLock lock(mu_);
  if (const NoteID* id = FindPathLocked(path)) return *id;
  return std::nullopt;
}

std::optional<std::string> Index::PathForID(const NoteID& id) const {
  base::ReaderLock lock(mu_);
  auto it = id_to_path_.find(id);
  if (it == id_to_path_.end()) return std::nullopt;
  return it->second;
}

size_t Index::Len() const {
  base::ReaderLock lock(mu_);
  return id_to_path_.size();
}

std::vector<NoteID> Index::IDs() const {
  base::ReaderLock lock(mu_);
  std::vector<NoteID> ids;
  ids.reserve(id_to_path_.size());
  for (const auto& [id, path] : id_to_path_) ids.push_back(id);
  return ids;
}

void Index::Visit(
    const std::function<void(const NoteID& id, const std::string& path)>& visit) const {
  base::ReaderLock lock(mu_);
  for (const auto& [id, path] : id_to_path_) visit(id, path);
}

// The pointer leads into path_to_id_, so it is good only while the lock is held and the map is
// unchanged; the public callers copy the id out before returning.
const NoteID* Index::FindPathLocked(std::string_view path) const {
  // This abseil's string_view is its own type, so the heterogeneous lookup wants one of those.
  auto it = path_to_id_.find(absl::string_view(path.data(), path.size()));
  return it == path_to_id_.end() ? nullptr : &it->second;
}

const NoteID* Index::FirstOfLocked(const absl::flat_hash_map<std::string, PathSet>& sets,
                                   const std::string& key) const {
  auto it = sets.find(key);
  if (it == sets.end() || it->second.empty()) return nullptr;
  const std::string* first = nullptr;
  for (const std::string& path : it->second) {
    if (first == nullptr || NamePrecedes(path, *first)) first = &path;
  }
  return FindPathLocked(*first);
}

// A target that already counts as a note's file name is tried only as it stands. Otherwise "Plan"
// tries "Plan.md", then "Plan.svg", so the .md note wins when both exist.
const NoteID* Index::CandidatesLocked(const std::string& target) const {
  if (notefile::IsNote(target)) return FindPathLocked(target);
  std::string candidate = target + ".md";
  if (const NoteID* id = FindPathLocked(candidate)) return id;
  candidate.replace(candidate.size() - 3, 3, ".svg");
  return FindPathLocked(candidate);
}

// Goes from the most specific reading to the loosest. For segments a, b in a link from "x/n.md"
// that is a/b from the root, x/a/b, x/b, and last the first note anywhere named b, as NamePrecedes
// orders them.
const NoteID* Index::ResolveSegsLocked(std::string_view from,
                                       const std::vector<std::string>& segments) const {
  if (segments.empty()) return nullptr;
  const std::string folder = FolderOf(from);
  if (segments.size() >= 2) {
    std::string whole;
    for (const std::string& seg : segments) {
      if (!whole.empty()) whole += '/';
      whole += seg;
    }
    if (const NoteID* id = CandidatesLocked(whole)) return id;
    if (const NoteID* id = CandidatesLocked(base::JoinPath(folder, whole))) return id;
  }
  const std::string& name = segments.back();
  if (name.empty()) return nullptr;
  if (const NoteID* id = CandidatesLocked(base::JoinPath(folder, name))) return id;
  return FirstOfLocked(by_name_, base::ToLower(name));
}

bool Index::MayNameWholeLocked(const std::vector<std::string>& segments) const {
  // Every path the whole link can reach ends in its last segment's last element, so one with a
  // "#" there names no note while no indexed path holds a "#": most links with a fragment are
  // resolved without trying the paths and names their whole text would give.
  if (paths_with_hash_ > 0 || segments.empty()) return true;
  std::string_view last = segments.back();
  const size_t slash = last.rfind('/');
  if (slash != std::string_view::npos) last.remove_prefix(slash + 1);
  return last.find('#') == std::string_view::npos;
}

std::optional<Index::Target> Index::ResolveLinkFragment(std::string_view from,
                                                        const wikilink::Link& link) const {
  const std::vector<std::string>& segs = link.segments;
  base::ReaderLock lock(mu_);
  // A tag link ends here either way: with no note under its key it yields nothing, and the splits
  // are not tried.
  if (segs.size() == 2 && segs[0].empty() && wikilink::IsTagName(segs[1])) {
    if (const NoteID* id = FirstOfLocked(by_tag_, wikilink::TagKey(segs[1]))) {
      return Target{*id, ""};
    }
    return std::nullopt;
  }
  if (MayNameWholeLocked(segs)) {
    if (const NoteID* id = ResolveSegsLocked(from, segs)) return Target{*id, ""};
  }
  // Walked from the back, so the longer base is tried first. With "C# notes.md" and "C.md"
  // indexed, [[C# notes#Intro]] gives "C# notes.md" and the fragment "Intro"; with "C.md" alone it
  // gives that note and "notes#Intro".
  const std::vector<wikilink::Split> splits = wikilink::Splits(segs);
  for (auto split = splits.rbegin(); split != splits.rend(); ++split) {
    const NoteID* id =
        split->base.empty() ? FindPathLocked(from) : ResolveSegsLocked(from, split->base);
    if (id != nullptr) return Target{*id, split->fragment};
  }
  return std::nullopt;
}

std::optional<NoteID> Index::ResolveLink(std::string_view from, const wikilink::Link& link) const {
  auto target = ResolveLinkFragment(from, link);
  if (!target) return std::nullopt;
  return target->id;
}

}  // namespace tavry::reconcile
