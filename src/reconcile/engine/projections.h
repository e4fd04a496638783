// The last projection of each note: its record and content as the engine last wrote them to the
// note's projection slot, with the heads, front-matter head and file text they stand for. The
// absorb compares a changed file with it to tell a file that is merely in step from an edit, and
// a write cut short from a new text; an open makes a live note from it.
//
// Every write goes to the store's slot and is kept here; a note not written in this run is read
// from its slot once (a note without one is remembered as such until its next write), so an
// opening starts with the projections the last run left.
//
// Thread safety: its own lock, which is held while a slot is read; the store's locks are leaves.
#ifndef TAVRY_RECONCILE_ENGINE_PROJECTIONS_H_
#define TAVRY_RECONCILE_ENGINE_PROJECTIONS_H_

#include <map>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/projection/projection.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

struct Projected {
  vsync::Heads heads;  // sorted
  std::string head;    // the front-matter head the file carries
  std::string text;    // the body, or a whiteboard's SVG
  bool deleted = false;
  std::string path;  // the path it was written for; "" for a note held without one
};

// What a projection stands for as a file; `svg` is a board's SVG text when the caller has made it
// already ("" to write it here).
Projected ProjectedOf(const Projection& p, std::string svg);

class ProjectionCache {
 public:
  // `store` outlives the cache.
  explicit ProjectionCache(vsync::DocStore* store) : store_(store) {}

  // Stores `p` in the note's slot and keeps it (`svg` as ProjectedOf takes it); a failed store
  // keeps nothing new (the slot holds the projection before, and so does the cache). The store's
  // and the encoder's errors.
  base::Result<void> Write(const Projection& p, std::string svg, const vsync::NoteID& note);
  // The note's projection when it counts: present, not deleted, naming at least one head.
  std::optional<Projected> Get(const vsync::NoteID& note) const;
  // Forgets the note's projection, in the slot too.
  void Drop(const vsync::NoteID& note);

  // Between Hold and its StoreHeld, Write keeps each projection here at once but holds its frame
  // back from the slot; StoreHeld puts each note's last frame in its slot, the notes in parallel,
  // so a batch of many notes waits on the disk about once instead of once per note. A slot that
  // cannot be stored then leaves the projection before it in the slot and in the cache alike.
  // Holds nest: the outermost StoreHeld stores. Callers hold them under one lock of their own
  // (the engine's), so no other write of a note lands between a held frame's taking and its
  // store. Answers the stores' errors, joined.
  void Hold();
  base::Result<void> StoreHeld();

 private:
  vsync::DocStore* store_;
  mutable base::Mutex mu_;
  // A note read from its slot without finding one holds nothing.
  mutable std::map<vsync::NoteID, std::optional<Projected>> by_note_ ABSL_GUARDED_BY(mu_);
  int holds_ ABSL_GUARDED_BY(mu_) = 0;
  std::map<vsync::NoteID, std::string> held_ ABSL_GUARDED_BY(mu_);  // encoded frames
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_PROJECTIONS_H_
