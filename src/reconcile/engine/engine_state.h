// What the parts of one engine share: what it was given, its flags, the engine lock and the
// disk-side state it guards, the link graph, the graveyard, the live documents and the
// projections kept. The Engine makes it first and hands it to each of its parts; only the
// engine's own files include this header.
//
//   class MoveWork {
//    public:
//     explicit MoveWork(EngineState& st) : st_(st) {}
//     ...base::MutexLock guard(mu()); st_.deps.index->PathForID(note)...
//    private:
//     base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
//     EngineState& st_;
//   };
//
// Thread safety: `deps`, `delays` and the pointers are set when the engine is made and never
// replaced; the flags are atomics; every other field says which lock guards it. `mu` is the
// engine lock (see engine.h for the order of the locks), which every part takes and names through
// an accessor of its own returning it as kEngineLock.
#ifndef TAVRY_RECONCILE_ENGINE_ENGINE_STATE_H_
#define TAVRY_RECONCILE_ENGINE_ENGINE_STATE_H_

#include <absl/container/flat_hash_set.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "reconcile/engine/engine_deps.h"
#include "reconcile/engine/link_graph.h"
#include "reconcile/engine/live_doc.h"
#include "reconcile/engine/projections.h"
#include "reconcile/folders/folder_state.h"
#include "reconcile/graveyard/graveyard.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// The engine lock as the lock analysis names it. Each part reaches the state through a reference
// of its own, so `st_.mu` of one part and of the part it calls read as two locks to the compiler;
// kEngineLock is the one name they all give it: fields guarded by it, ...Locked helpers requiring
// it and each part's mu() returning it. It holds nothing; the lock is EngineState::mu.
class ABSL_LOCKABLE EngineLockName {};
inline EngineLockName kEngineLock;

struct EngineState {
  EngineState(EngineDeps given, EngineDelays given_delays);
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  struct DirtyState {
    uint64_t idle = 0, max = 0;  // timer ids
  };
  struct PartialWrite {
    std::string data;
    bool defer_body = false;
    bool settled = false;
    uint64_t timer = 0;
  };
  struct Quarantine {
    vsync::NoteID id{};
    std::string reason;  // "" for a note whose document could not be opened
  };
  struct FileRead {
    std::string bytes;
    int64_t mtime = 0;
  };
  // One staged or held removal.
  struct Removal {
    std::string path;
    // The note that lost `path` to another note's file moved onto it; unset while the note at
    // `path` is the one removed.
    std::optional<vsync::NoteID> displaced;
  };
  using Removals = std::map<vsync::Hash32, Removal>;
  // A heading whose text is being changed: the text before the first change, kept while the same
  // heading keeps changing.
  struct HeadingEdit {
    size_t ordinal = 0;  // the heading's place among the note's headings
    int64_t level = 0;
    std::string old_text;
    std::chrono::steady_clock::time_point at;
    bool closed = false;  // a later edit of another heading of the note ended it
  };
  struct Unwritten {
    vsync::NoteID id{};
    std::string rel;
  };

  const EngineDeps deps;
  const EngineDelays delays;
  FolderState own_folders;
  FolderState* folders;

  std::atomic<bool> plain_files{false};
  std::atomic<bool> read_only{false};
  std::atomic<bool> may_comment{true};  // read only with read_only set
  std::atomic<bool> hold_creates{false};
  absl::flat_hash_set<vsync::NoteID> files_once_here;  // set before the settle, then only read
  std::atomic<bool> settled{false};
  std::atomic<bool> bodyless{false};
  std::atomic<uint64_t> commits{0};

  mutable base::Mutex mu;  // the engine lock
  std::map<std::string, vsync::Hash32> last_seen ABSL_GUARDED_BY(kEngineLock);
  // Indexed notes never seen on disk.
  std::vector<Unwritten> unwritten ABSL_GUARDED_BY(kEngineLock);
  std::map<vsync::NoteID, DirtyState> dirty ABSL_GUARDED_BY(kEngineLock);
  std::map<std::string, PartialWrite> partial ABSL_GUARDED_BY(kEngineLock);
  static constexpr size_t kKeptDocs = 8;
  std::map<vsync::NoteID, std::unique_ptr<crdt::Doc>> kept ABSL_GUARDED_BY(kEngineLock);
  std::deque<vsync::NoteID> kept_order ABSL_GUARDED_BY(kEngineLock);  // oldest first

  mutable base::Mutex quar_mu;
  std::map<std::string, Quarantine> quarantined ABSL_GUARDED_BY(quar_mu);

  // Paths whose batched write is not done yet; a leaf lock.
  base::Mutex flight_mu;
  base::CondVar flight_cv;
  std::set<std::string> in_flight ABSL_GUARDED_BY(flight_mu);

  mutable base::Mutex cut_mu;
  std::set<vsync::NoteID> cut_short ABSL_GUARDED_BY(cut_mu);

  Removals pending_removal ABSL_GUARDED_BY(kEngineLock);
  Removals held_removals ABSL_GUARDED_BY(kEngineLock);
  std::set<std::string> own_removals ABSL_GUARDED_BY(kEngineLock);
  std::function<void(size_t)> on_removals_held ABSL_GUARDED_BY(kEngineLock);
  std::function<void(const vsync::NoteID&, const std::string&, const std::string&)> on_moved
      ABSL_GUARDED_BY(kEngineLock);
  std::map<vsync::NoteID, std::vector<HeadingEdit>> heading_edits ABSL_GUARDED_BY(kEngineLock);

  LinkGraph own_graph;
  LinkGraph* graph;
  std::atomic<bool> graph_filled{false};
  Graveyard own_grave;
  Graveyard* grave;

  // Notes open here and the handles of their editors.
  std::map<vsync::NoteID, std::unique_ptr<LiveEntry>> live ABSL_GUARDED_BY(kEngineLock);
  std::map<std::string, EditHandle> handles ABSL_GUARDED_BY(kEngineLock);

  ProjectionCache projections{deps.docs};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_ENGINE_STATE_H_
