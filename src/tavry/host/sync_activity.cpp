// Sync following the application's activity and window focus, sync now, and the push preference.
#include "tavry/host/sync_activity.h"

#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_service.h"

namespace tavry {

base::Result<void> SyncActivity::SyncNow(const HostCall& call) {
  host_.identity_->SyncPersonMailboxNow();
  auto c = host_.CoordinatorOf(call);
  if (c == nullptr) return base::Error::New(kSyncNotAvailable);
  if (RuntimePtr rt = host_.Rt(call)) rt->NoteSyncAsked();
  base::Result<void> round = host_.ops().SyncAllFor(*c, "Sync now", false);
  host_.Emit(call, "vault:changed");
  return round;
}

void SyncActivity::SetWindowFocused(const HostCall& call, bool focused) {
  if (auto c = host_.CoordinatorOf(call)) host_.ops().SetWindowFocused(*c, focused);
}

void SyncActivity::SetSyncActive(bool active) {
  if (active) {
    host_.identity_->WakePersonMailbox();
    host_.bg_.Go([this] { host_.ops().RefreshPushRegistrations(); });
  } else {
    host_.ops().FlushPersonal(*host_.person());
  }
  // A device locked by the away lock has closed every vault already.
  if (host_.protection_.LockIfAwayTooLong(active)) return;
  for (const RuntimePtr& rt : host_.AllRuntimes()) SetRuntimeActive(rt, active);
  if (active) host_.holds_.HoldConnection(false);
}

void SyncActivity::SetRuntimeActive(const RuntimePtr& rt, bool active) {
  std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
  if (c == nullptr) return;
  host_.ops().SetPresenceVisible(*c, active);
  if (!rt->MarkSyncActive(active)) return;
  // The coordinator's close waits for its background handlers, so the handler may use it.
  reconcile::Coordinator* coord = c.get();
  if (active) {
    c->Background([this, coord] { host_.ops().SyncAllUnlessRunningFor(*coord, "the foreground"); });
    return;
  }
  c->Background([this, coord] {
    std::function<void()> give_back = host_.holds_.HoldForRound();
    coord->Checkpoint();
    (void)host_.ops().SyncAllFor(*coord, "the background", false);
    give_back();
  });
}

std::string SyncActivity::CloudURL() const { return CloudUrl(); }

bool SyncActivity::PushEnabled() const { return !LoadAppConfig().no_push; }

void SyncActivity::SetPushEnabled(bool on) {
  SetPushPref(on);
  host_.ops().SetPushEnabled(on);
}

}  // namespace tavry
