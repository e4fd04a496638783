// The last projection of each note: the heads, front-matter head and file text its document had
// when the engine last wrote or took in its file. The absorb compares a changed file with it to
// tell a file that is merely in step from an edit, and a write cut short from a new text.
//
// Kept in memory only for now: nothing in a stand-in format is written to the store's projection
// slots, so a later build that writes real projections finds none of ours. Each opening starts
// without projections and compares against the documents themselves.
//
// Thread safety: its own lock.
#ifndef TAVRY_RECONCILE_ENGINE_PROJECTIONS_H_
#define TAVRY_RECONCILE_ENGINE_PROJECTIONS_H_

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

struct Projected {
  vsync::Heads heads;  // sorted
  std::string head;    // the front-matter head the file carries
  std::string text;    // the body, or a whiteboard's SVG
  bool deleted = false;
};

class ProjectionCache {
 public:
  void Put(const vsync::NoteID& note, Projected projection);
  // The note's projection when it counts: present, not deleted, naming at least one head.
  std::optional<Projected> Get(const vsync::NoteID& note) const;
  void Drop(const vsync::NoteID& note);

 private:
  mutable std::mutex mu_;
  std::map<vsync::NoteID, Projected> by_note_;  // guarded by mu_
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_PROJECTIONS_H_
