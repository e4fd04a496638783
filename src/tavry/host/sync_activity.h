// SyncActivity: sync following the application's activity and its windows' focus, sync now, and
// the push preference.
//
//   TAVRY_RETURN_IF_ERROR(svc.sync().SyncNow(call));
//
// Thread safety: any thread; rounds run on the coordinators' background handlers.
#ifndef TAVRY_TAVRY_HOST_SYNC_ACTIVITY_H_
#define TAVRY_TAVRY_HOST_SYNC_ACTIVITY_H_

#include <string>

#include "base/result.h"
#include "tavry/host/host_call.h"

namespace tavry {

class VaultService;

class SyncActivity {
 public:
  // `host` owns the sync activity and outlives it.
  explicit SyncActivity(VaultService& host) : host_(host) {}
  SyncActivity(const SyncActivity&) = delete;
  SyncActivity& operator=(const SyncActivity&) = delete;

  // Wakes the person mailbox, then a whole round of the call's vault ("vault:changed" after it);
  // kSyncNotAvailable without an open coordinator.
  base::Result<void> SyncNow(const HostCall& call);
  // Whether the call's window has the focus, as the call's vault's sync follows it.
  void SetWindowFocused(const HostCall& call, bool focused);
  // The application came forward or went back: presence, the away lock, and per open vault a
  // round on the first signal, on every move back and on each move forward after one (the move
  // back writes the vault's state first and holds the process for its round).
  void SetSyncActive(bool active);
  std::string CloudURL() const;
  bool PushEnabled() const;
  void SetPushEnabled(bool on);

 private:
  void SetRuntimeActive(const RuntimePtr& rt, bool active);

  VaultService& host_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_SYNC_ACTIVITY_H_
