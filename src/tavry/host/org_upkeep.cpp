/*
 * Runs a periodic task beside a vault's coordinator that looks for realm joins and settles the
 * realm vault and the person's memberships. AttachTo hands the part to the coordinator, whose
 * settling calls Start; the task then alternates a wait of one tick with one pass until Stop. The
 * mutex guards the task handle and the stopped flag, not the pass itself.
 */
#include "tavry/host/org_upkeep.h"

#include <utility>

#include "base/clock.h"
#include "orgs/front_entries.h"
#include "orgs/join_watch.h"
#include "orgs/member_tag.h"
#include "orgs/membership_upkeep.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "tavry/host/realm_vault_settle.h"

namespace tavry {

// The settler is built from the member person_, since the parameter has been moved from; this
// relies on person_ being declared before realm_vault_.
OrgUpkeep::OrgUpkeep(reconcile::Coordinator& vault,
                     std::shared_ptr<reconcile::PersonContext> person,
                     std::chrono::milliseconds tick)
    : vault_(vault),
      person_(std::move(person)),
      tick_(tick),
      realm_vault_(std::make_shared<RealmVaultSettler>(person_)) {}

OrgUpkeep& OrgUpkeep::AttachTo(reconcile::Coordinator& vault,
                               std::shared_ptr<reconcile::PersonContext> person,
                               std::chrono::milliseconds tick) {
  OrgUpkeep& part = vault.Attach(std::make_unique<OrgUpkeep>(vault, std::move(person), tick));
  vault.WhenSettled([&part] { part.Start(); });
  return part;
}

// Takes no lock, while Tick reads the pointer on the task's thread and calls it without a null
// check: set a non-null upkeep before Start.
void OrgUpkeep::SetRealmVaultUpkeep(std::shared_ptr<RealmVaultUpkeep> upkeep) {
  realm_vault_ = std::move(upkeep);
}

OrgUpkeep* OrgUpkeep::Of(reconcile::Coordinator& vault) { return vault.Find<OrgUpkeep>(); }

void OrgUpkeep::Start() {
  base::MutexLock lock(mu_);
  // The close may have stopped the part before the settle's handler got here.
  if (stopped_ || task_.joinable()) return;
  task_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

void OrgUpkeep::Stop() {
  std::jthread task;
  {
    base::MutexLock lock(mu_);
    stopped_ = true;
    // Moved out so that the join happens without mu_: Run needs the mutex again to leave its wait,
    // and joining under it would deadlock. A second Stop finds an empty task and does nothing
    // more.
    task = std::move(task_);
  }
  task.request_stop();
  if (task.joinable()) task.join();
}

void OrgUpkeep::Run(std::stop_token stop) {
  for (;;) {
    {
      base::MutexLock lock(mu_);
      // The predicate is never true, so only the tick's end or a stop request finishes the wait.
      stopping_.WaitFor(lock, stop, tick_, [] { return false; });
      if (stop.stop_requested()) return;
    }
    Tick();
    // Passes that Tick skipped early count too.
    ticks_.fetch_add(1);
  }
}

void OrgUpkeep::Tick() {
  if (person_ == nullptr || vault_.sync().rounds().SyncIsPaused()) return;
  const std::string dir = orgs::PersonDir(*person_);
  if (dir.empty()) return;
  orgs::LookForRealmJoins(*person_, dir, base::NowUnixMillis());
  realm_vault_->SettleRealmVault(vault_, /*force=*/false);
  if (orgs::SettleMemberships(*person_, dir, base::NowUnixMillis())) {
    orgs::PlaceOwnTags(*person_, dir);
    // What the memberships' upkeep settled (somebody's first sync, say) reaches the vault now.
    realm_vault_->SettleRealmVault(vault_, /*force=*/false);
  }
}

}  // namespace tavry
