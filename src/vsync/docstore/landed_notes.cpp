/*
 * Collects landed notes in a set under a mutex until ReportLanded takes them all, leaving it empty
 * for later arrivals.
 */
#include "vsync/docstore/landed_notes.h"

namespace tavry::vsync {

void LandedNotes::NoteLanded(const NoteID& note) {
  base::MutexLock lock(mu_);
  landed_.insert(note);
}

void LandedNotes::PlacedEarly(const std::vector<NoteID>& notes) {
  base::MutexLock lock(mu_);
  for (const NoteID& n : notes) landed_.erase(n);
}

std::vector<NoteID> LandedNotes::ReportLanded(std::vector<NoteID> extra) {
  std::set<NoteID> taken;
  {
    base::MutexLock lock(mu_);
    taken.swap(landed_);
  }
  std::set<NoteID> given(extra.begin(), extra.end());
  for (const NoteID& n : taken) {
    // Notes already in the caller's list are not added again.
    if (!given.count(n)) extra.push_back(n);
  }
  return extra;
}

}  // namespace tavry::vsync
