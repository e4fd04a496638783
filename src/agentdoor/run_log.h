// Runs of agent calls and the log of what each run wrote.
//
//   std::string run = runs.Of(conn.id, label);          // continues or starts the current run
//   Recent recent = log.Recent(conn.id);                // what the hold rule judges
//   bool held = HoldsNext(recent, conn);
//   auto saved = log.Record(conn.id, conn.name, run, label, out.written, held);
//
// A run continues while calls come less than 600 s apart and carry its label or none. The log
// keeps each connection's newest 200 runs in "<connection id>.json" (0600, folder 0700), read once
// per process; an id other than 16 lower-case hex digits is kept in memory only, never naming a
// file.
//
// Thread safety: every method of Runs and RunLog may be called from any thread; each holds its
// object's one lock for its whole work, file writes included, and calls nothing else under it.
#ifndef TAVRY_AGENTDOOR_RUN_LOG_H_
#define TAVRY_AGENTDOOR_RUN_LOG_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agentdoor/connection.h"
#include "agentdoor/run.h"
#include "agentdoor/token.h"
#include "base/mutex.h"
#include "base/result.h"

namespace tavry::agentdoor {

inline constexpr int64_t kRunGapMs = 600'000;
inline constexpr size_t kRunsKept = 200;
inline constexpr int64_t kDefaultHoldChanged = 25;
inline constexpr int64_t kDefaultHoldTrashed = 5;

using Clock = std::function<int64_t()>;  // Unix ms

// "r_" and 12 lower-case hex digits; when the source fails, "r_" and the local time of day as
// HHMMSS.mmm.
std::string NewRunID(const RandomSource& random, int64_t now_ms);

class Runs {
 public:
  explicit Runs(Clock clock = {}, RandomSource random = {});
  // The run id for a call of `conn` now.
  std::string Of(std::string_view conn, std::string_view label);

 private:
  struct Current {
    std::string id;
    std::string label;
    int64_t last = 0;
  };
  const Clock clock_;
  const RandomSource random_;
  base::Mutex mu_;
  std::map<std::string, Current, std::less<>> current_ ABSL_GUARDED_BY(mu_);
};

// What one connection wrote lately, over all its runs whose last write is under 600 s back:
// distinct notes (by id) changed and trashed, and whether any of those runs is held.
struct Recent {
  int64_t changed = 0;
  int64_t trashed = 0;
  bool held = false;
};

// Whether the connection's next write is held: a recent run is held, or a limit (the
// connection's when above 0, else 25 changed, 5 trashed) is reached.
bool HoldsNext(const Recent& recent, const Connection& conn);

class RunLog {
 public:
  // `folder` is "agents-runs" beside the settings file; nothing is made there until a save.
  explicit RunLog(std::string folder, Clock clock = {});

  // Folds one call's records into run `run` (made now when absent) and saves the connection's
  // file. The save's error; memory keeps the new state either way.
  base::Result<void> Record(std::string_view conn, std::string_view client, std::string_view run,
                            std::string_view label, const std::vector<app::Written>& written,
                            bool held);
  // A copy of the run, or nothing.
  std::optional<Run> Get(std::string_view conn, std::string_view run);
  // Copies of all its runs, newest started first.
  std::vector<Run> List(std::string_view conn);
  Recent RecentOf(std::string_view conn);
  // "no such run", or the save's error.
  base::Result<void> MarkReverted(std::string_view conn, std::string_view run);
  // Drops the connection's runs and its file, ignoring errors.
  void Forget(std::string_view conn);

 private:
  std::vector<Run>& LoadLocked(std::string_view conn) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  base::Result<void> SaveLocked(std::string_view conn, std::vector<Run>& runs)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // The connection's file; empty for an id that may not name one.
  std::string FileOf(std::string_view conn) const;

  const std::string folder_;
  const Clock clock_;
  base::Mutex mu_;
  std::map<std::string, std::vector<Run>, std::less<>> cache_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_RUN_LOG_H_
