// StartupVaults: the vault a start of the program shows: resolved once on a counted task (the
// folder argument, TAVRY_VAULT, the newest recent vault, else a first run), the remembered vaults
// opened beside it, and the first run's default vault with its welcome notes.
//
//   svc.startup().PrewarmStartup();
//   VaultInfo shown = svc.startup().StartupVault(call);
//
// Thread safety: any thread; the resolution's state is kept under the start-up's own lock.
#ifndef TAVRY_TAVRY_HOST_STARTUP_VAULT_H_
#define TAVRY_TAVRY_HOST_STARTUP_VAULT_H_

#include <functional>
#include <memory>
#include <string>

#include "appshell/bindings.h"
#include "base/mutex.h"
#include "base/result.h"
#include "tavry/config/task_signal.h"
#include "tavry/host/host_call.h"
#include "tavry/host/vault_info.h"

namespace tavry {

class VaultService;

class StartupVaults {
 public:
  // `host` owns the start-up and outlives it.
  explicit StartupVaults(VaultService& host) : host_(host) {}
  StartupVaults(const StartupVaults&) = delete;
  StartupVaults& operator=(const StartupVaults&) = delete;

  // What the program's entry hands the start-up: the folder argument ("" for none), what to do
  // when it cannot be opened, whether the application identifier is the built-in one, whether
  // the program starts at login, and whether the tray shows the sync as healthy.
  struct StartupEnv {
    std::string folder_arg;
    std::function<void(const std::string& folder, const base::Error& err)> folder_failed;
    bool builtin_app_id = true;
    std::function<bool()> start_at_login;
    std::function<bool()> tray_healthy;
  };
  void SetStartupEnv(StartupEnv env);
  // Starts resolving the start-up vault on a counted task, once until the next Lock; nothing
  // while the device's protection waits to be unlocked.
  void PrewarmStartup();
  // The calling window's vault at once when it has one; else waits for the resolution and binds
  // the window to its answer. Empty while the device is locked.
  VaultInfo StartupVault(const HostCall& call);
  // The runtime the call acts on, empty when none.
  VaultInfo CurrentVault(const HostCall& call) const;
  // The newest recent vault, opened; empty when there is none or it cannot be opened.
  VaultInfo OpenLastVault(const HostCall& call);
  // "this device already has a vault" when it has a recent one; else the default vault with the
  // two welcome notes in the interface language.
  base::Result<VaultInfo> StartFresh(const HostCall& call);
  // {"available", "startAtLogin", "devBuild"}.
  appshell::Json Startup() const;
  // {"healthy", "message"}.
  appshell::Json SyncHealth() const;
  // Forgets the resolution, so that the next PrewarmStartup resolves again (after a Lock).
  void ResetStartup();

 private:
  VaultInfo ResolveStartupVault();
  void OpenRememberedVaults(const std::string& startup_root);
  base::Result<VaultInfo> CreateDefaultVault(const HostCall& call);
  base::Result<void> SeedWelcomeNote(const HostCall& call, const std::string& root);

  VaultService& host_;
  mutable base::Mutex startup_mu_;
  std::shared_ptr<StartupEnv> startup_env_ ABSL_GUARDED_BY(startup_mu_);
  bool startup_started_ ABSL_GUARDED_BY(startup_mu_) = false;
  SignalPtr startup_done_ ABSL_GUARDED_BY(startup_mu_);  // null until started
  // Written once by the resolution before startup_done_ fires, read only after it.
  std::shared_ptr<VaultInfo> startup_info_ ABSL_GUARDED_BY(startup_mu_);
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_STARTUP_VAULT_H_
