// What one open vault keeps in memory of its attachments' lives: the asset ledger once loaded,
// the asset ids the store must not take in again (released, named by no note, not held here),
// the notes whose attachments were stated before their history was first thinned in this run,
// and the notes committed here since the ledger last looked.
//
// Thread safety: `mu` guards everything but the atomic flag; it is never held while documents
// are loaded or the store works.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_LIFE_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_LIFE_H_

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "reconcile/coordinator/asset_ledger.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct AssetLife {
  std::mutex mu;
  std::optional<AssetLedger> ledger;      // none before its first use
  bool unreadable = false;                // sealed under a key this device lacks: never written
  bool unsaved = false;                   // changed since the file was last written
  std::map<vsync::NoteID, int64_t> skip;  // asset id -> its release time (Unix ms)
  std::set<vsync::NoteID> stated;
  std::set<vsync::NoteID> pending;  // committed here, not yet looked at by the ledger
  std::atomic<bool> backfilling{false};

  // True the first time it is asked for a note in this run.
  bool StateOnce(const vsync::NoteID& note) {
    std::lock_guard guard(mu);
    return stated.insert(note).second;
  }
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_ASSET_LIFE_H_
