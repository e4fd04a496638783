// The note index of an open vault: which note lives at a vault-relative path and where a note
// lives, notes by file name and by tag, and wiki links resolved to notes. It holds live notes only
// (trashed notes are the graveyard's) and is never written to disk itself: its content is saved
// as the paths of the note-state records.
//
//   Index index;
//   index.Set(id, "Projects/Plan.md");
//   auto target = index.ResolveLink("Daily/2024-05-01.md", wikilink::Parse("[[plan]]")[0]);
//
// Paths carry their extension (".md", ".svg") and are compared byte for byte. Where several notes
// answer to one name or tag, the shallowest path wins (fewer "/"), then the lower in byte order.
//
// Thread safety: one reader-writer lock guards everything. Lookups and resolution take it shared
// for the whole call, so a resolution sees one consistent index; Set, Remove, KeepOnly and
// SetOnMove take it exclusively. The move hook runs with the lock held and must not call back
// into the index. Lock order: the note states before the index.
#ifndef TAVRY_RECONCILE_INDEX_INDEX_H_
#define TAVRY_RECONCILE_INDEX_INDEX_H_

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "wikilink/link.h"

namespace tavry::reconcile {

using NoteID = std::array<uint8_t, 16>;

class Index {
 public:
  Index() = default;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Places the note at `path`, leaving its old path. A different note that held `path` leaves
  // the index (it keeps no path, and the hook is not called for it): it is returned, and the
  // caller treats it as removed. The hook runs when the note's path changed.
  std::optional<NoteID> Set(const NoteID& id, const std::string& path);
  // Drops the note and runs the hook; an id that is not indexed changes nothing.
  void Remove(const NoteID& id);
  // Keeps only the notes named in the lists of `placed` (its keys are not read); never runs the
  // hook.
  void KeepOnly(const absl::flat_hash_map<std::string, std::vector<NoteID>>& placed);
  // Replaces the hook run when a note moves or leaves.
  void SetOnMove(std::function<void()> hook);

  std::optional<NoteID> IDForPath(std::string_view path) const;
  std::optional<std::string> PathForID(const NoteID& id) const;
  size_t Len() const;
  std::vector<NoteID> IDs() const;  // in no fixed order
  // Calls `visit` for every indexed note, in no fixed order, with the lock held shared: `visit`
  // must not call back into the index.
  void Visit(const std::function<void(const NoteID& id, const std::string& path)>& visit) const;
  // Raised, under the lock, by every Set, Remove and KeepOnly that changed what is indexed.
  uint64_t Gen() const { return gen_.load(); }

  struct Target {
    NoteID id{};
    std::string fragment;  // the heading or block the link points into; "" for the whole note
  };
  // The note a wiki link in the note at `from` points to, with the fragment it names; only the
  // link's segments are read. A lone tag ("#tag") gives the first note whose name has its tag key.
  // Nothing when no note answers.
  std::optional<Target> ResolveLinkFragment(std::string_view from,
                                            const wikilink::Link& link) const;
  std::optional<NoteID> ResolveLink(std::string_view from, const wikilink::Link& link) const;

 private:
  using PathSet = absl::flat_hash_set<std::string>;

  void SetPathLocked(const std::string& path, const NoteID& id) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void DropPathLocked(const std::string& path) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  const NoteID* FindPathLocked(std::string_view path) const ABSL_SHARED_LOCKS_REQUIRED(mu_);
  const NoteID* FirstOfLocked(const absl::flat_hash_map<std::string, PathSet>& sets,
                              const std::string& key) const ABSL_SHARED_LOCKS_REQUIRED(mu_);
  const NoteID* CandidatesLocked(const std::string& target) const ABSL_SHARED_LOCKS_REQUIRED(mu_);
  const NoteID* ResolveSegsLocked(std::string_view from,
                                  const std::vector<std::string>& segments) const
      ABSL_SHARED_LOCKS_REQUIRED(mu_);
  // False when no note can answer to the link's whole text, fragment and all.
  bool MayNameWholeLocked(const std::vector<std::string>& segments) const
      ABSL_SHARED_LOCKS_REQUIRED(mu_);

  mutable base::SharedMutex mu_;
  absl::flat_hash_map<NoteID, std::string> id_to_path_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, NoteID> path_to_id_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, PathSet> by_name_ ABSL_GUARDED_BY(mu_);  // name key -> paths
  absl::flat_hash_map<std::string, PathSet> by_tag_ ABSL_GUARDED_BY(mu_);   // tag key -> paths
  size_t paths_with_hash_ ABSL_GUARDED_BY(mu_) = 0;  // indexed paths holding a "#"
  std::function<void()> on_move_ ABSL_GUARDED_BY(mu_);
  std::atomic<uint64_t> gen_{0};
};

// Whether path `a` goes before path `b` among notes of one name: fewer "/" first, then byte order.
bool NamePrecedes(std::string_view a, std::string_view b);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_INDEX_INDEX_H_
