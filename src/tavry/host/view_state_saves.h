// The editor's view-state saves (folds, caret, whiteboard view) as tasks of the vault's
// coordinator, so that a vault's close waits for a save already running and drops one not yet
// started, and so that a burst of saves of one note's one kind makes one write with the newest
// value. Saves of one note's one kind never run side by side: a value given while one is written
// is written after it, so an older value never lands last.
//
//   ViewStateSaves::Get().Save(coord, "Plan.md", "SaveCaret", [=](reconcile::Coordinator& c) {
//     return c.view_state().SaveCaret(...);
//   });
//
// Thread safety: every member may be called from any thread.
#ifndef TAVRY_TAVRY_HOST_VIEW_STATE_SAVES_H_
#define TAVRY_TAVRY_HOST_VIEW_STATE_SAVES_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

class ViewStateSaves {
 public:
  using Write = std::function<base::Result<void>(reconcile::Coordinator&)>;

  static ViewStateSaves& Get();

  // Returns at once. `kind` names the save in its failure's log line ("[sync] <kind>: ...").
  void Save(const std::shared_ptr<reconcile::Coordinator>& c, const std::string& rel,
            const std::string& kind, Write write);

 private:
  // While an entry stands, one task of its owner is queued or writing; `write` is the value it
  // has still to write, empty once taken.
  struct Pending {
    std::weak_ptr<reconcile::Coordinator> owner;
    Write write;
  };
  using Key = std::pair<std::string, std::string>;  // (the vault's root and path, kind)

  void Run(reconcile::Coordinator* c, const Key& key);

  base::Mutex mu_;
  std::map<Key, Pending> pending_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VIEW_STATE_SAVES_H_
