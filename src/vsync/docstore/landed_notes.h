// LandedNotes: the notes that took in chunks from a peer since a round last reported them, so the
// vault places each of them once. An ingest adds the note whose chunk it stored; a round takes the
// set with the notes it already knows of, or takes out those it handed on early.
//
//   out.landed = store.landed().ReportLanded(std::move(out.landed));
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_DOCSTORE_LANDED_NOTES_H_
#define TAVRY_VSYNC_DOCSTORE_LANDED_NOTES_H_

#include <set>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class LandedNotes {
 public:
  LandedNotes() = default;
  LandedNotes(const LandedNotes&) = delete;
  LandedNotes& operator=(const LandedNotes&) = delete;

  void NoteLanded(const NoteID& note);
  // Takes the landed notes: `extra` in order, then each landed note not among them.
  std::vector<NoteID> ReportLanded(std::vector<NoteID> extra);
  std::vector<NoteID> Landed() { return ReportLanded({}); }
  // Takes the notes out of the landed set: a round handed them to the engine already.
  void PlacedEarly(const std::vector<NoteID>& notes);

 private:
  base::Mutex mu_;
  std::set<NoteID> landed_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_LANDED_NOTES_H_
