/*
 * Keeps when a carried change last landed for a note, and which notes a retry still owes. Owe
 * reads the first record to fill the second; Take and Arrived both erase from the second, so
 * whichever comes first settles a note.
 */
#include "syncround/news_retries.h"

namespace tavry::syncround {

void NewsRetries::CarryLanded(const std::vector<vsync::NoteID>& notes, int64_t now) {
  base::MutexLock guard(carried_mu_);
  for (const vsync::NoteID& note : notes) carried_[note] = now;
}

bool NewsRetries::CarryLandedRecently(const vsync::NoteID& note, int64_t now) const {
  base::MutexLock guard(carried_mu_);
  auto at = carried_.find(note);
  // The limit is exclusive: an age of 9,999 ms is recent, 10,000 ms is not.
  return at != carried_.end() && now - at->second < kCarryRecentMs;
}

std::vector<vsync::NoteID> NewsRetries::Owe(const std::vector<vsync::NoteID>& notes, int64_t now) {
  std::vector<vsync::NoteID> owed;
  for (const vsync::NoteID& note : notes) {
    if (!CarryLandedRecently(note, now)) owed.push_back(note);
  }
  // Locked only after the loop, which takes carried_mu_ inside CarryLandedRecently, so the two
  // locks are never nested.
  base::MutexLock guard(owed_mu_);
  owed_.insert(owed.begin(), owed.end());
  return owed;
}

std::vector<vsync::NoteID> NewsRetries::Take(const std::vector<vsync::NoteID>& notes) {
  std::vector<vsync::NoteID> owed;
  base::MutexLock guard(owed_mu_);
  for (const vsync::NoteID& note : notes) {
    // A note listed twice is returned once, as the second erase finds nothing.
    if (owed_.erase(note) != 0) owed.push_back(note);
  }
  return owed;
}

void NewsRetries::Arrived(const std::vector<vsync::NoteID>& notes) {
  base::MutexLock guard(owed_mu_);
  for (const vsync::NoteID& note : notes) owed_.erase(note);
}

}  // namespace tavry::syncround
