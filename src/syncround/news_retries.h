// What the one delayed retry of a news round asks for: the notes a named round did not obtain,
// less those a carried change brought in within the last 10 s, and less those that arrived by
// any road before the retry came due.
//
//   std::vector<vsync::NoteID> owed = retries.Owe(not_obtained, now);   // empty: no retry
//   retries.Arrived(applied);                                            // any round placed them
//   std::vector<vsync::NoteID> ask = retries.Take(owed);                 // when the retry is due
//
// Times are Unix milliseconds of the vault's sync clock.
//
// Thread safety: any thread; each map has its own lock, held for one map access.
#ifndef TAVRY_SYNCROUND_NEWS_RETRIES_H_
#define TAVRY_SYNCROUND_NEWS_RETRIES_H_

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::syncround {

inline constexpr int64_t kCarryRecentMs = 10'000;

class NewsRetries {
 public:
  // A carried change landed for each of the notes at `now`.
  void CarryLanded(const std::vector<vsync::NoteID>& notes, int64_t now);
  // Whether a carried change landed for the note less than 10 s before `now`.
  bool CarryLandedRecently(const vsync::NoteID& note, int64_t now) const;

  // The notes, in their order, that a retry will ask for: those not carried recently, which are
  // now owed.
  std::vector<vsync::NoteID> Owe(const std::vector<vsync::NoteID>& notes, int64_t now);
  // The notes still owed, in their order, no longer owed afterwards.
  std::vector<vsync::NoteID> Take(const std::vector<vsync::NoteID>& notes);
  // The notes arrived and were applied: no retry asks for them.
  void Arrived(const std::vector<vsync::NoteID>& notes);

 private:
  mutable base::Mutex carried_mu_;
  std::map<vsync::NoteID, int64_t> carried_ ABSL_GUARDED_BY(carried_mu_);
  base::Mutex owed_mu_;
  std::set<vsync::NoteID> owed_ ABSL_GUARDED_BY(owed_mu_);
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_NEWS_RETRIES_H_
