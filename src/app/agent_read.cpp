// The reads agents make: a note named loosely, the facts of one note, the graph around it and
// the notes changed since a time. Nothing here names a note the caller may not read.
#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "app/app.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "vsync/ids/note_ids.h"

namespace tavry::app {
namespace {

constexpr int64_t kMaxAgentList = 50;

// A count outside 1 to 50 gives 50, so 0 and 51 both mean the full list. ChangesSince relies on
// the result being positive when it casts it to size_t.
int64_t ListLimit(int64_t asked) {
  return asked >= 1 && asked <= kMaxAgentList ? asked : kMaxAgentList;
}

// Member id (32 hex digits) to name; the vault records no members yet, so no change has an author
// to name.
using Names = absl::flat_hash_map<std::string, std::string>;

// Gathers what is known of a note and leaves the rest at its defaults. It makes no permission
// check, so its callers do that first.
NoteInfo Describe(reconcile::Coordinator& c, const std::string& path, const Names& names) {
  NoteInfo info;
  info.path = path;
  if (auto id = c.notes().NoteIDForPath(path)) info.id = vsync::NoteHex(*id);
  std::optional<std::string> title = c.notes().NoteTitle(path);
  info.title = title && !title->empty() ? *title : TitleFromPath(path);
  auto history = c.history().History(path);
  // A failed or empty history isn't an error here; the time stays 0 and the author empty.
  if (history.ok() && !history->empty()) {
    const vsync::Version& last = history->back();
    info.modified = last.time;
    // An author is looked up only for a signed version, and stays empty when the names don't hold
    // that member.
    if (last.is_signed) {
      auto it = names.find(vsync::NoteHex(last.user));
      if (it != names.end()) info.author = it->second;
    }
  }
  return info;
}

}  // namespace

std::string TitleFromPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Must come before the lookups below: an empty path has no last element, and after the loop a
  // path of slashes only is down to "/".
  if (path.empty()) return ".";
  if (path == "/") return "/";
  // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path is taken.
  std::string_view base = path.substr(path.rfind('/') + 1);
  // Only the last extension goes: "Notes/v1.2.md" becomes "v1.2". A name such as ".md" becomes
  // empty.
  if (const size_t dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return std::string(base);
}

// Turns a loose reference into a path, trying it as an id, then as an exact path, then with ".md"
// added. Readability is tested last on whatever was found, and fails with the same error as a
// missing note.
base::Result<std::string> App::ResolveNote(std::string_view reference, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("ResolveNote", Subject::None(), caller));
  if (reference.starts_with('/')) reference.remove_prefix(1);
  const std::string ref(base::TrimSpace(reference));
  if (ref.empty()) return ErrNoSuchNote;
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  if (c == nullptr) return ErrNoSuchNote;
  std::optional<std::string> path;
  // Length alone doesn't prove an id, since a path can also have 32 characters. If no note is
  // found this way, the reference is tried as a path below.
  if (ref.size() == 32) {
    // A folder's id names no note.
    path = c->notes().PathForID(ref);
    if (path && !c->notes().NoteIDForPath(*path)) path.reset();
  }
  if (!path) {
    // "Shared/Plan" is tried as it stands and then as "Shared/Plan.md". A reference that already
    // names a note file gets an empty second candidate, which is skipped.
    for (std::string candidate : {ref, notefile::IsNote(ref) ? std::string() : ref + ".md"}) {
      if (!candidate.empty() && c->notes().NoteIDForPath(candidate)) {
        path = std::move(candidate);
        break;
      }
    }
  }
  if (!path || !Readable(Subject::Note(*path), caller)) return ErrNoSuchNote;
  return *std::move(path);
}

base::Result<NoteInfo> App::NoteFacts(const std::string& path, const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("NoteInfo", Subject::Note(path), caller));
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  // Without a coordinator there is no id, history or recorded title, so the facts are only those
  // the path itself gives.
  if (c == nullptr) {
    NoteInfo info;
    info.path = path;
    info.title = TitleFromPath(path);
    return info;
  }
  return Describe(*c, path, Names());
}

// Lists readable notes changed after `since`, a time in Unix ms. The limit counts notes that pass
// the filter, so unreadable ones don't use up places.
base::Result<std::vector<NoteInfo>> App::ChangesSince(int64_t since, int count,
                                                      const Caller& caller) const {
  TAVRY_RETURN_IF_ERROR(Check("ChangesSince", Subject::None(), caller));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, sh_.Stored());
  const std::vector<vault::RecentChange> recent = v->recent().RecentChanges(0);
  reconcile::Coordinator* c = sh_.StoreCoordinator();
  const Names names;
  const size_t limit = static_cast<size_t>(ListLimit(count));
  std::vector<NoteInfo> out;
  for (const vault::RecentChange& change : recent) {
    if (out.size() >= limit) break;
    // The recent list counts in seconds and NoteInfo in ms, so a change at 1700 becomes 1700000.
    // The comparison below is strict, and a change at exactly `since` is left out.
    const int64_t at = change.modified * 1000;
    if (at <= since || !Readable(Subject::Note(change.rel_path), caller)) continue;
    NoteInfo info;
    info.path = change.rel_path;
    info.title = change.name;
    info.modified = at;
    if (c != nullptr) {
      // Only the id, author and title are taken from the description; the time stays the one from
      // the recent list, which was compared with `since`.
      NoteInfo described = Describe(*c, change.rel_path, names);
      info.id = std::move(described.id);
      info.author = std::move(described.author);
      if (!described.title.empty()) info.title = std::move(described.title);
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace tavry::app
