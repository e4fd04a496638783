// This person's merged reading state of the vault (vsync::PersonalState), held in memory and in
// the sealed "state/personal.json", read on the first use and rewritten whole by every merge that
// took something. A file sealed for another key is left as it is and the state merged in memory.
//
// Entries from another device dated more than kFutureSlackMs after this device's clock are not
// taken: a device with a wrong clock, or a forged all-cleared time far ahead, would otherwise
// win every later merge and silence the person's notices on every device for good. Such an entry
// comes again with that device's later states and is taken once the clock reaches it.
//
//   PersonalRecord record(seal, cx.StateDir() + "/personal.json");
//   vsync::PersonalChange change = record.Merge(TakenAt(arrived, now));
//
// A merge that took something writes the file at once, or, given a schedule, once a second at
// most: another device's state arrives whole and often, and its marks are in memory (and in the
// view state) meanwhile. WriteNow writes what waits.
//
// Thread safety: any thread; one lock guards the state and the file, never held while the
// schedule is called.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTICES_PERSONAL_RECORD_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTICES_PERSONAL_RECORD_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/notices/sealed_state_file.h"
#include "vsync/person/personal_state.h"

namespace tavry::reconcile {

inline constexpr int64_t kFutureSlackMs = 10 * 60 * 1000;

// Whether an entry of `arrived` has a time more than kFutureSlackMs after `now`.
bool AnyAhead(const vsync::PersonalState& arrived, int64_t now);
// The entries of `arrived` none of whose times lies more than kFutureSlackMs after `now`.
vsync::PersonalState TakenAt(vsync::PersonalState arrived, int64_t now);

// The pair key of two note ids in hex: the smaller first, ":" between.
std::string PairKey(const std::string& a, const std::string& b);

class PersonalRecord {
 public:
  // Runs `fn` once after the delay; the owner sees that no call runs after the record is gone.
  using Schedule = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  static constexpr std::chrono::milliseconds kWriteDelay{1000};

  // `seal` outlives the record; may be null with an empty `path`. Without `schedule` every
  // merge that took something writes at once.
  PersonalRecord(localsettings::Sealer* seal, std::string path, Schedule schedule = nullptr);
  PersonalRecord(const PersonalRecord&) = delete;
  PersonalRecord& operator=(const PersonalRecord&) = delete;

  // Merges `in` into the state, saving when it took anything; what it took (each taken entry is
  // `in`'s whole).
  vsync::PersonalChange Merge(const vsync::PersonalState& in);
  vsync::PersonalState State();
  // Prunes the state in memory (vsync::PersonalState::Prune; `gone` is called under the lock and
  // must reach no other lock); the pruned copy. The file follows at the next save.
  vsync::PersonalState Prune(int64_t now, const std::function<bool(std::string_view)>& gone);
  // Writes the file now when a merge waits for its write.
  void WriteNow();
  // The dismissal under the pair key, withdrawn or not; nothing when none.
  std::optional<vsync::Dismissal> DismissalOf(const std::string& pair);
  bool Locked();

 private:
  void LoadLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void SaveLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const Schedule schedule_;

  base::Mutex mu_;
  SealedStateFile file_ ABSL_GUARDED_BY(mu_);
  vsync::PersonalState state_ ABSL_GUARDED_BY(mu_);
  bool dirty_ ABSL_GUARDED_BY(mu_) = false;      // a merge waits for its write
  bool scheduled_ ABSL_GUARDED_BY(mu_) = false;  // and the write is scheduled
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTICES_PERSONAL_RECORD_H_
