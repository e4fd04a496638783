// Sync following the application's activity and window focus, sync now, and the push preference.
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_service.h"

namespace tavry {

base::Result<void> VaultService::SyncNow(const HostCall& call) {
  identity_->SyncPersonMailboxNow();
  auto c = CoordinatorOf(call);
  if (c == nullptr) return base::Error::New(kSyncNotAvailable);
  base::Result<void> round = ops().SyncAllFor(*c, "Sync now", false);
  Emit(call, "vault:changed");
  return round;
}

void VaultService::SetWindowFocused(const HostCall& call, bool focused) {
  if (auto c = CoordinatorOf(call)) ops().SetWindowFocused(*c, focused);
}

void VaultService::SetSyncActive(bool active) {
  if (active) {
    identity_->WakePersonMailbox();
    bg_.Go([this] { ops().RefreshPushRegistrations(); });
  } else {
    ops().FlushPersonal();
  }
  // A device locked by the away lock has closed every vault already.
  if (protection_.LockIfAwayTooLong(active)) return;
  for (const RuntimePtr& rt : AllRuntimes()) SetRuntimeActive(rt, active);
  if (active) holds_.HoldConnection(false);
}

void VaultService::SetRuntimeActive(const RuntimePtr& rt, bool active) {
  std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
  if (c == nullptr) return;
  ops().SetPresenceVisible(*c, active);
  if (!rt->MarkSyncActive(active)) return;
  // The coordinator's close waits for its background handlers, so the handler may use it.
  reconcile::Coordinator* coord = c.get();
  if (active) {
    c->Background([this, coord] { ops().SyncAllUnlessRunningFor(*coord, "the foreground"); });
    return;
  }
  c->Background([this, coord] {
    std::function<void()> give_back = holds_.HoldForRound();
    coord->Checkpoint();
    (void)ops().SyncAllFor(*coord, "the background", false);
    give_back();
  });
}

std::string VaultService::CloudURL() const { return CloudUrl(); }

bool VaultService::PushEnabled() const { return !LoadAppConfig().no_push; }

void VaultService::SetPushEnabled(bool on) {
  SetPushPref(on);
  ops().SetPushEnabled(on);
}

}  // namespace tavry
