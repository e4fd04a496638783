// The organisation upkeep of one open vault: once the vault has settled, a tick every 30 s looks
// for joins in the organisations this person owns or administers, then keeps the vault in line
// with the organisation that claims it (not forced), then runs the person's
// membership upkeep (at most once every 3 hours per identity folder), which also places this
// device's tags where they have fallen behind. A tick does nothing while sync is paused for the
// vault or when the person has no identity folder.
//
//   OrgUpkeep::AttachTo(vault, person, svc.passes().OrgTick());   // inside OpenOptions::attach
//
// The vault's close stops the ticking and waits for a tick under way, which may be waiting on a
// node or the membership service (30 s at most per request).
//
// Thread safety: Start and Stop may race; the tick runs on the part's own task.
#ifndef TAVRY_TAVRY_HOST_ORG_UPKEEP_H_
#define TAVRY_TAVRY_HOST_ORG_UPKEEP_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "base/mutex.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/vault_part.h"
#include "tavry/host/realm_vault_upkeep.h"

namespace tavry {

class OrgUpkeep final : public reconcile::VaultPart {
 public:
  OrgUpkeep(reconcile::Coordinator& vault, std::shared_ptr<reconcile::PersonContext> person,
            std::chrono::milliseconds tick);
  ~OrgUpkeep() override { Stop(); }

  // Attaches the part, whose ticking starts once the vault has settled. Only inside
  // OpenOptions::attach.
  static OrgUpkeep& AttachTo(reconcile::Coordinator& vault,
                             std::shared_ptr<reconcile::PersonContext> person,
                             std::chrono::milliseconds tick);
  static OrgUpkeep* Of(reconcile::Coordinator& vault);

  // Replaces the vault's organisation upkeep (a NoRealmVaultUpkeep at first). Before the vault
  // has settled only, as inside OpenOptions::attach.
  void SetRealmVaultUpkeep(std::shared_ptr<RealmVaultUpkeep> upkeep);
  // How many ticks have ended, skipped ones included.
  int64_t Ticks() const { return ticks_.load(); }
  void Stop() override;

 private:
  void Start();
  void Run(std::stop_token stop);
  void Tick();

  reconcile::Coordinator& vault_;
  const std::shared_ptr<reconcile::PersonContext> person_;
  const std::chrono::milliseconds tick_;
  std::atomic<int64_t> ticks_{0};
  std::shared_ptr<RealmVaultUpkeep> realm_vault_ = std::make_shared<NoRealmVaultUpkeep>();
  base::Mutex mu_;
  base::StopCondVar stopping_;  // only a stop wakes it
  bool stopped_ ABSL_GUARDED_BY(mu_) = false;
  std::jthread task_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ORG_UPKEEP_H_
