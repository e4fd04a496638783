// The trashed notes of an open vault: id, the path each had, its title and when it was trashed,
// for the trash list, restoring, purging and telling a trashed note's id from an unknown one. It is
// never saved: the coordinator derives it from the documents at every open.
//
//   Graveyard g;
//   g.Set({id, "Old/Plan.md", "Plan", now_ms});
//   for (const TrashedNote& t : g.List()) ...   // newest deletion first
//
// Thread safety: one reader-writer lock; List sorts after releasing it.
#ifndef TAVRY_RECONCILE_GRAVEYARD_GRAVEYARD_H_
#define TAVRY_RECONCILE_GRAVEYARD_GRAVEYARD_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct TrashedNote {
  vsync::NoteID id{};
  std::string path;
  std::string title;
  int64_t deleted_at = 0;  // Unix ms

  friend bool operator==(const TrashedNote&, const TrashedNote&) = default;
};

class Graveyard {
 public:
  Graveyard() = default;
  Graveyard(const Graveyard&) = delete;
  Graveyard& operator=(const Graveyard&) = delete;

  // Replaces any entry of that id.
  void Set(TrashedNote note);
  void Remove(const vsync::NoteID& id);
  // Replaces every entry.
  void Reset(std::vector<TrashedNote> notes);
  std::optional<TrashedNote> Get(const vsync::NoteID& id) const;
  // Newest deletion first; equal times by path in byte order.
  std::vector<TrashedNote> List() const;
  // In no fixed order.
  std::vector<vsync::NoteID> IDs() const;

 private:
  mutable base::SharedMutex mu_;
  absl::flat_hash_map<vsync::NoteID, TrashedNote> notes_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_GRAVEYARD_GRAVEYARD_H_
