// The catch-up narrations a vault's windows were last told, by note, so that reopening a note
// whose changes are the same shows the same lines without asking a model again.
//
//   const std::string key = NarrationKey(title, edits);
//   if (auto lines = NarrationsOf(rt)->Get(rel, key)) return *lines;
//   job.recorder = NarrationRecorder(NarrationsOf(rt), rel, key);   // kept once it answered
//
// A cache lives beside its vault runtime and goes with it. It holds the 32 notes first entered
// most recently; replacing a note's lines does not make it newer.
//
// Thread safety: any thread; the lock is held for one lookup or one store.
#ifndef TAVRY_TAVRY_HOST_NARRATION_CACHE_H_
#define TAVRY_TAVRY_HOST_NARRATION_CACHE_H_

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assist/catchup.h"
#include "assist/task.h"
#include "base/mutex.h"
#include "tavry/host/assist_run.h"
#include "tavry/host/vault_runtime.h"

namespace tavry {

inline constexpr size_t kNarrationPaths = 32;

// SHA-256, as 64 lower-case hex digits, over the title and every edit's person, time and lines,
// each ended by a zero byte; added lines carry "+", removed ones "-".
std::string NarrationKey(const std::string& title, const std::vector<assist::Edit>& edits);

class NarrationCache {
 public:
  // The lines stored for `rel` under this very key; none when absent, stale or empty.
  std::optional<std::vector<assist::Narration>> Get(const std::string& rel,
                                                    const std::string& key) const;
  void Store(const std::string& rel, const std::string& key, std::vector<assist::Narration> lines);

 private:
  struct Entry {
    std::string key;
    std::vector<assist::Narration> lines;
  };
  mutable base::Mutex mu_;
  std::map<std::string, Entry> entries_ ABSL_GUARDED_BY(mu_);
  std::deque<std::string> order_ ABSL_GUARDED_BY(mu_);  // first entered first
};

// The runtime's cache, made at the first use.
std::shared_ptr<NarrationCache> NarrationsOf(const RuntimePtr& rt);

// Collects a task's narration lines and stores them once a summary that is not refused arrives;
// a refused summary or no lines stores nothing.
AssistRecorder NarrationRecorder(std::shared_ptr<NarrationCache> cache, std::string rel,
                                 std::string key);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_NARRATION_CACHE_H_
