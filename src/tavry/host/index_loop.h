// Every open vault keeps its notes' vectors current in the background: its index loop runs short
// passes of the note indexer, gives way to sync rounds and searches, waits for a burst of edits
// to settle, and picks its models by the device load.
//
//   IndexLoopParts parts{.vault = *vault, .models = svc.models(), .clock = SystemWaitClock()};
//   RunIndexLoop(stop, parts, SearchPlanFor(CurrentDeviceLoad()));
//
// Timing: while behind, passes of at most 2 s follow 2 s apart; once done, the loop looks every
// 5 s for a new change generation, lets it hold still for 15 s, then runs one pass; a done vault
// is still checked once an hour; a sync round or a search under 3 s old holds passes back in
// steps of 1 s.
//
// Thread safety: one loop per vault, on a task of its own; loops of several vaults share the
// models, whose pass lock lets one pass run at a time in the process.
#ifndef TAVRY_TAVRY_HOST_INDEX_LOOP_H_
#define TAVRY_TAVRY_HOST_INDEX_LOOP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "base/result.h"
#include "embed/indexer/indexer.h"
#include "embed/models.h"
#include "tavry/host/shared_embedder.h"
#include "tavry/host/wait_clock.h"

namespace tavry {

inline constexpr std::chrono::seconds kPassDeadline{2};
inline constexpr std::chrono::seconds kBehindPause{2};
inline constexpr std::chrono::seconds kLookEvery{5};
inline constexpr std::chrono::seconds kGiveWayStep{1};
inline constexpr std::chrono::seconds kQuietWindow{15};
inline constexpr std::chrono::hours kRecheckDone{1};

// Which models a vault's loop uses; the static model is fetched in every plan.
struct SearchPlan {
  bool embedder = true;
  bool reranker = true;
};
// "light": neither; "balanced": the embedder; "full" and anything else: both.
SearchPlan SearchPlanFor(std::string_view device_load);

// The passes of one indexer.
class IndexPasses {
 public:
  virtual ~IndexPasses() = default;
  virtual void SetStatic(std::shared_ptr<embed::StaticEmbedder> model) = 0;
  virtual void SetStandDown(std::function<bool()> fn) = 0;
  virtual base::Result<embed::PassStats> Pass(std::stop_token stop,
                                              embed::PassClock::time_point deadline) = 0;
};

// What the loop needs of its vault; the coordinator's is in coordinator_index_vault.h.
class IndexVault {
 public:
  virtual ~IndexVault() = default;
  // False once the runtime has another coordinator or none (it is closing).
  virtual bool Current() = 0;
  virtual bool SyncWanted() = 0;
  virtual bool SearchWanted() = 0;
  virtual uint64_t ChangeGen() = 0;
  // The models the vault's search uses; null clears one.
  virtual void SetEmbedder(std::shared_ptr<embed::Embedder> e) = 0;
  virtual void SetStatic(std::shared_ptr<embed::StaticEmbedder> s) = 0;
  virtual void SetReranker(std::shared_ptr<embed::Reranker> r) = 0;
  // An indexer over the vault's notes and records with `embedder` (null: static vectors only).
  virtual std::unique_ptr<IndexPasses> NewIndexer(std::shared_ptr<embed::Embedder> embedder) = 0;
  // "index:progress" to the vault's windows.
  virtual void Progress(const embed::PassStats& stats) = 0;
};

struct IndexLoopParts {
  IndexVault& vault;
  SharedEmbedder& models;
  WaitClock& clock;
};

// The shared embedder with retries: after 30 s, doubling to 15 min, the first failure logged
// once. Null when the build names no model, no model can run, `stop` was requested or the vault
// is no longer current; a reference is held otherwise.
std::shared_ptr<embed::Embedder> AcquireEmbedder(std::stop_token stop, const IndexLoopParts& p);

// Runs until `stop`, a change of coordinator or a failed pass; clears the vault's models on the
// way out, after giving back the shared embedder.
void RunIndexLoop(std::stop_token stop, const IndexLoopParts& p, SearchPlan plan);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_INDEX_LOOP_H_
