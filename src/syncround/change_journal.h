// The change journal: which notes changed on this vault in the last 30 minutes, from when the
// record is complete, and when the last session with each device ended, so that a device whose
// session comes back hears of what changed while it was away. Kept across restarts in the
// vault's ".tavry/state/sessions.json", compact JSON, mode 0600 (it names devices and notes):
// {"since": Unix ms, "changes": [{"note": 32 hex, "at": Unix ms}] or null, "ended": {device: ms}}.
//
//   ChangeJournal journal(hidden_dir);
//   journal.Load(now);                                  // at open
//   journal.RecordChanged(notes, now);                  // every local commit and arrival
//   journal.SessionEnded(device, now); journal.Save();  // a watched session ended
//   auto [notes, whole] = journal.ChangedSince(device, now);   // catch-up news for it
//
// Times are Unix milliseconds the caller reads from the vault's sync clock.
//
// Thread safety: any thread; `mu_` guards the journal and is never held while the file is read
// or written.
#ifndef TAVRY_SYNCROUND_CHANGE_JOURNAL_H_
#define TAVRY_SYNCROUND_CHANGE_JOURNAL_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::syncround {

inline constexpr int64_t kJournalWindowMs = 30 * 60 * 1000;

class ChangeJournal {
 public:
  // `hidden_dir` is the vault's ".tavry" folder.
  explicit ChangeJournal(std::string hidden_dir);

  // Appends one entry per note at `now`, starting the journal when it has not, and drops the
  // entries older than the window, which then starts at the window's edge.
  void RecordChanged(const std::vector<vsync::NoteID>& notes, int64_t now);
  // A session with a known device is watched from `now`: the journal starts no later.
  void Watching(int64_t now);
  void SessionEnded(const vsync::DeviceID& device, int64_t now);
  // The notes changed from 2 s before the device's last session ended, each once in the order of
  // its first entry, and true; nothing and false when the journal does not cover that whole
  // time (no end known, the journal started later, or the end is more than 30 minutes past).
  std::pair<std::vector<vsync::NoteID>, bool> ChangedSince(const vsync::DeviceID& device,
                                                           int64_t now) const;
  // Every note the journal holds, each once in the order of its first entry.
  std::vector<vsync::NoteID> Recent() const;

  // Writes the file once a session ended and the journal started; a failed write keeps the old
  // file.
  void Save() const;
  // Takes up what the file holds: an earlier start, the entries still inside the window at
  // `now`, and end times not known already. A missing or bad file, or one whose "since" is 0,
  // changes nothing.
  void Load(int64_t now);

 private:
  struct ChangeAt {
    vsync::NoteID note{};
    int64_t at = 0;
  };

  const std::string hidden_dir_;
  mutable base::Mutex mu_;
  std::vector<ChangeAt> changes_ ABSL_GUARDED_BY(mu_);
  int64_t since_ ABSL_GUARDED_BY(mu_) = 0;
  std::map<vsync::DeviceID, int64_t> ended_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_CHANGE_JOURNAL_H_
