// The one service bound to the page, as the vault host: the registry of open vault runtimes,
// which window shows which, how events reach those windows, how callers reach a vault's
// coordinator while it still opens, and the shut-down of every vault; method areas are facets.
//
//   auto rt = svc.OpenAt(ctx, vault, std::move(hold));   // the root's runtime, made once
//   svc.EmitFor(rt, "vault:changed");
//   auto coord = svc.CoordinatorWait(ctx, std::chrono::seconds(60));
//   svc.Shutdown();
//
// A call acts on the runtime it carries (WithRuntime), else on its window's, else on the
// primary one. A window can show no vault (after CloseVault); its calls then act on none. Vault
// events go to the windows that show the vault; only while no window shows any vault are the
// primary vault's events sent to every window.
//
// Thread safety: every member may be called from any thread. `mu_` guards the runtimes, the
// window bindings, the primary runtime, closing and the hooks; events are sent, hooks called and
// runtimes closed only after it is released. Lock order: `mu_` before a runtime's lock.
#ifndef TAVRY_TAVRY_HOST_VAULT_SERVICE_H_
#define TAVRY_TAVRY_HOST_VAULT_SERVICE_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/history_policy.h"
#include "reconcile/vaultdir/vault_lock.h"
#include "tavry/config/task_signal.h"
#include "tavry/host/background_holds.h"
#include "tavry/host/background_passes.h"
#include "tavry/host/dictator.h"
#include "tavry/host/host_call.h"
#include "tavry/host/identity/host_identity.h"
#include "tavry/host/identity/pairing.h"
#include "tavry/host/identity/protection.h"
#include "tavry/host/identity/recovery.h"
#include "tavry/host/identity/revocation.h"
#include "tavry/host/known_vaults.h"
#include "tavry/host/share_link_joins.h"
#include "tavry/host/shared_embedder.h"
#include "tavry/host/startup_vault.h"
#include "tavry/host/sync_activity.h"
#include "tavry/host/upper_part.h"
#include "tavry/host/vault_delete.h"
#include "tavry/host/vault_folders.h"
#include "tavry/host/vault_info.h"
#include "tavry/host/vault_maintenance.h"
#include "tavry/host/vault_open.h"
#include "tavry/host/vault_ops.h"
#include "tavry/host/vault_runtime.h"
#include "vault/vault.h"
#include "vsync/keys/key_deletion.h"

namespace tavry::nodelinks {
class NodeLinks;
}  // namespace tavry::nodelinks

namespace tavry::reconcile {
struct VaultSeams;
}  // namespace tavry::reconcile

namespace tavry {

inline constexpr std::chrono::seconds kCoordinatorWait{60};
inline constexpr std::chrono::seconds kShutdownLimit{20};

// The first 6 bytes of SHA-256 of the path's bytes, as 12 lower-case hex digits.
std::string VaultKey(const std::string& root);
// Whether the folder's keyring file names a scope in "limitedTo"; false when it is missing,
// unreadable or malformed.
bool IsLimitedVault(const std::string& root);
VaultInfo Info(const std::string& root);
// ASCII letters in lower case, for orders that ignore case.
std::string LowerCase(std::string s);
// The path made absolute against the working folder and cleaned, as a vault's root is.
std::string AbsolutePath(const std::string& path);

struct OpenVaultRef {
  std::string name, path;
  bool current = false;
};
appshell::Json ToJson(const OpenVaultRef& ref);

struct SyncStatusInfo {
  bool ready = false;
  std::string error;
};

// The native dialogs, over the current window: the chosen path, "" when cancelled, or the
// dialog's error. The move dialog starts at the vault's root.
struct VaultDialogs {
  std::function<base::Result<std::string>()> open_folder;
  std::function<base::Result<std::string>()> create_folder;
  std::function<base::Result<std::string>(const std::string& root)> move_to;
};

class VaultService {
 public:
  using Emitter = std::function<void(const std::string& name, const appshell::Json& args)>;
  using WindowEmitter =
      std::function<void(appshell::ViewId, const std::string& name, const appshell::Json& args)>;

  // `identity` answers the person's records; the folder-based one when null.
  explicit VaultService(std::shared_ptr<HostIdentity> identity = nullptr);
  ~VaultService();
  VaultService(const VaultService&) = delete;
  VaultService& operator=(const VaultService&) = delete;

  // ---- Set once at start ----
  void SetEmitters(Emitter all, WindowEmitter one);
  // Called after a runtime was added or removed, and when shut-down begins.
  void SetRuntimesChanged(std::function<void()> hook);
  void SetShutdownBegins(std::function<void()> hook);
  HostIdentity& identity() { return *identity_; }
  // The person every vault here is opened for: its identity folder is the host identity's.
  const std::shared_ptr<reconcile::PersonContext>& person() const { return person_; }
  // The base code of the interface language ("en", "de", ...); from the settings' language,
  // else the system's, by default.
  void SetLanguageCode(std::function<std::string()> code);
  std::string LanguageCode() const;

  // ---- The links to relay nodes, one per node for every open vault (nodelinks/node_links.h) ----
  nodelinks::NodeLinks& node_links() { return *node_links_; }

  // ---- Background passes and device conditions (background_passes.h) ----
  BackgroundPasses& passes() { return passes_; }
  // The embedding model every vault's index loop shares, the pass lock, the static model and the
  // re-ranker (shared_embedder.h).
  SharedEmbedder& models() { return *models_; }
  // Replaces the shared models before any vault opened (tests hand in stand-in loaders).
  void SetModelLoadersForTesting(ModelLoaders loaders);
  // Runs after a vault's own parts attached, for the vaults opened from then on (tests put a
  // rights source of their own in place).
  using AttachHook = std::function<void(reconcile::Coordinator&, reconcile::VaultSeams&)>;
  void SetAttachForTesting(AttachHook hook);

  // ---- Dictation (dictator.h) ----
  // The process's dictation controller, made by the program's entry before the metered-network
  // watch starts; none until then (and in tests that make none). Shut-down closes it.
  void SetDictator(std::shared_ptr<Dictator> d);
  std::shared_ptr<Dictator> dictator() const { return dict_.load(); }
  // The parts of the controller this service gives it: every window, the primary vault's titles,
  // the memory-release hook, and the delivery of the catalogue's dictation model.
  Dictator::Parts DictatorParts(const ModelCatalogue& models = BuildCatalogue());

  // ---- Picking ----
  RuntimePtr Rt(const HostCall& call) const;
  // The calling window (when any) shows the runtime; the runtime becomes primary.
  void Bind(const HostCall& call, const RuntimePtr& rt);
  // The window shell's bindings: BindView also makes the window active; UnbindView hands the
  // primary role to another window's vault when the window showed the primary one.
  void BindView(appshell::ViewId id, RuntimePtr rt);
  void UnbindView(appshell::ViewId id);
  void ActivateView(appshell::ViewId id);
  appshell::ViewId Active() const;
  RuntimePtr Primary() const;
  std::vector<RuntimePtr> AllRuntimes() const;
  RuntimePtr RuntimeByRoot(const std::string& root) const;
  RuntimePtr RuntimeByKey(const std::string& key) const;
  // The windows bound to a runtime of that root, in id order.
  std::vector<appshell::ViewId> ViewsOfRoot(const std::string& root) const;

  // ---- Events ----
  void EmitFor(const RuntimePtr& rt, const std::string& name,
               const appshell::Json& args = appshell::Json::array());
  void Emit(const HostCall& call, const std::string& name,
            const appshell::Json& args = appshell::Json::array());
  void Broadcast(const std::string& name, const appshell::Json& args = appshell::Json::array());
  void EmitTo(appshell::ViewId id, const std::string& name, const appshell::Json& args);

  // ---- Registration ----
  // The registered runtime of the vault's root (the hold then released at once), else a new one
  // that owns the hold until its coordinator opened; `first` is the node the new vault syncs
  // with when it names none yet (this device's default node when empty). A runtime still closing
  // is waited for first. The calling window is bound to the answer, which becomes primary.
  RuntimePtr OpenAt(const HostCall& call, std::shared_ptr<vault::Vault> v, reconcile::Hold hold,
                    FirstNode first = {});

  // ---- Releasing ----
  struct Detached {
    VaultInfo next;                       // the vault the windows show now; empty for none
    std::vector<appshell::ViewId> views;  // the windows that showed the runtime
    // Closes the runtime (without its final writes when `discard`), runs `after` when given,
    // drops it from the registry and tells the windows the list changed.
    std::function<void(const std::function<void()>& after, bool discard)> finish;
  };
  // Marks the runtime closing and moves its windows to another open vault, or unbinds them.
  Detached Detach(const RuntimePtr& rt);
  // Detaches and closes (discarding) on a task of its own; answers the successor at once.
  VaultInfo StopVault(const RuntimePtr& rt, std::function<void()> after);
  // The calling window stops showing its vault, which stays open. app::kNoVaultOpen with none.
  base::Result<void> CloseVault(const HostCall& call);
  // The open vaults: recent ones first in recent order, then by name ignoring case, then path.
  std::vector<OpenVaultRef> OpenVaults(const HostCall& call) const;

  // ---- Coordinator access ----
  std::shared_ptr<reconcile::Coordinator> CoordinatorOf(const HostCall& call) const;
  // app::kNoVaultOpen without a runtime; else the runtime's wait.
  CoordinatorOrReason CoordinatorWait(const HostCall& call,
                                      std::chrono::steady_clock::duration limit) const;
  // For operations that change the vault's structure: the coordinator, waited for 60 s; null
  // and no error when its open failed; the reason as the error otherwise.
  base::Result<std::shared_ptr<reconcile::Coordinator>> StructuralCoordinator(
      const HostCall& call) const;
  // For attachment imports: waits only for a coordinator still opening; null and no error with
  // no runtime or a failed open.
  base::Result<std::shared_ptr<reconcile::Coordinator>> AssetCoordinator(
      const HostCall& call) const;
  // Wait without limit for the store: the vault, or app::kNoVaultOpen.
  base::Result<std::shared_ptr<vault::Vault>> Stored(const HostCall& call) const;
  std::shared_ptr<reconcile::Coordinator> StoreCoordinator(const HostCall& call) const;
  SyncStatusInfo SyncStatus(const HostCall& call) const;
  // {"state": ...}: "syncing" while opening, "local" with no runtime or a failed open.
  appshell::Json SyncState(const HostCall& call) const;
  void CheckpointPending(const HostCall& call);

  // ---- Opening a vault folder (vault_open.h) ----
  void SetDialogs(VaultDialogs dialogs);
  VaultOpening& opening() { return opening_; }

  // ---- Creating, reattaching, moving and renaming (vault_folders.h) ----
  VaultFolders& folders() { return folders_; }

  // ---- Vault operations ----
  // The vault's sync, doctor, export, keys and membership; the base VaultOps by default.
  void SetVaultOps(std::shared_ptr<VaultOps> ops);
  VaultOps& ops() const;

  // ---- Deleting vaults and removing devices (vault_delete.h) ----
  VaultDeletion& deletion() { return deletion_; }

  // ---- Known vaults across devices (known_vaults.h) ----
  VaultsAcrossDevices& known() { return known_; }

  // ---- Received share links: preview, accept, join, decline (share_link_joins.h) ----
  ShareLinkJoins& link_joins() { return link_joins_; }

  // ---- Pairing a device (identity/pairing.h) ----
  DevicePairing& pairing() { return pairing_; }

  // ---- Recovery phrase and forgotten passphrase (identity/recovery.h) ----
  Recovery& recovery() { return recovery_; }

  // ---- Per-vault maintenance and plain files (vault_maintenance.h) ----
  VaultMaintenance& maintenance() { return maintenance_; }
  const VaultMaintenance& maintenance() const { return maintenance_; }

  // ---- Sync activity, sync now and push (sync_activity.h) ----
  SyncActivity& sync() { return sync_; }
  const SyncActivity& sync() const { return sync_; }

  // ---- Start-up vault and first run (startup_vault.h) ----
  StartupVaults& startup() { return startup_; }
  const StartupVaults& startup() const { return startup_; }

  // ---- Fast sync and background holds (background_holds.h) ----
  BackgroundHolds& holds() { return holds_; }
  const BackgroundHolds& holds() const { return holds_; }

  // ---- Device key protection (identity/protection.h) ----
  DeviceProtection& protection() { return protection_; }
  const DeviceProtection& protection() const { return protection_; }

  // ---- Shut-down ----
  // Once per process: waits for the service's tasks, remembers the open vaults, empties the
  // registry and closes every runtime in parallel. False when one did not close within 20 s
  // (logged with every thread's stack where the platform gives them); the caller must then leave
  // the process with _exit, since the unfinished close still uses what destructors would free.
  bool Shutdown();
  bool ShuttingDown() const;

  // Counts a task of the service (shut-down waits for it).
  TaskCount& tasks() { return bg_; }

  // ---- The one part a layer above makes on first use (the agent door) ----
  // The part `make` gives the first time, the same part after; made while the service shuts
  // down, it is stopped at once.
  UpperPart& Upper(const std::function<std::unique_ptr<UpperPart>()>& make);

 private:
  friend class VaultRuntime;
  friend class StartupVaults;
  friend class SyncActivity;
  friend class VaultMaintenance;
  friend class DeviceProtection;
  friend class VaultsAcrossDevices;
  friend class VaultDeletion;
  friend class VaultOpening;
  friend class VaultFolders;
  RuntimePtr MakeRuntime(std::shared_ptr<vault::Vault> v, reconcile::Hold hold, FirstNode first);
  void RuntimesChanged();

  std::shared_ptr<HostIdentity> identity_;
  const std::shared_ptr<reconcile::PersonContext> person_;
  // Before the runtimes, whose vaults hold names on it until they close.
  const std::unique_ptr<nodelinks::NodeLinks> node_links_;
  mutable base::SharedMutex mu_;
  std::map<std::string, RuntimePtr> runtimes_ ABSL_GUARDED_BY(mu_);  // by root
  // A window's entry with a null runtime shows no vault.
  std::map<appshell::ViewId, RuntimePtr> views_ ABSL_GUARDED_BY(mu_);
  RuntimePtr primary_ ABSL_GUARDED_BY(mu_);
  appshell::ViewId active_ ABSL_GUARDED_BY(mu_) = 0;
  bool closing_ ABSL_GUARDED_BY(mu_) = false;
  std::function<void()> runtimes_changed_ ABSL_GUARDED_BY(mu_);
  std::function<void()> shutdown_begins_ ABSL_GUARDED_BY(mu_);
  std::atomic<std::shared_ptr<const Emitter>> emit_all_;
  std::atomic<std::shared_ptr<const WindowEmitter>> emit_one_;
  std::atomic<std::shared_ptr<const VaultDialogs>> dialogs_;
  std::atomic<std::shared_ptr<const std::function<std::string()>>> language_code_;
  std::atomic<std::shared_ptr<VaultOps>> ops_;
  std::atomic<std::shared_ptr<Dictator>> dict_;
  std::atomic<std::shared_ptr<const AttachHook>> attach_for_testing_;

  BackgroundPasses passes_{*this};
  BackgroundHolds holds_;
  StartupVaults startup_{*this};
  SyncActivity sync_{*this};
  VaultMaintenance maintenance_{*this};
  std::once_flag shutdown_once_;
  std::atomic<bool> shutdown_result_{true};
  DeviceProtection protection_{*this};
  VaultOpening opening_{*this};
  VaultFolders folders_{*this};
  VaultDeletion deletion_{*this};
  VaultsAcrossDevices known_{*this};
  ShareLinkJoins link_joins_{*this};
  DevicePairing pairing_{*this};
  Recovery recovery_{*this, [this] { protection_.DropProtection(); }};
  TaskCount bg_;
  // Last: its background tasks stop before anything they report through goes.
  std::unique_ptr<SharedEmbedder> models_;
  // After the models: the door's calls use the runtimes and models, so it closes first.
  base::Mutex upper_mu_;
  std::unique_ptr<UpperPart> upper_ ABSL_GUARDED_BY(upper_mu_);
  bool upper_stopped_ ABSL_GUARDED_BY(upper_mu_) = false;
  void StopUpper();
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_SERVICE_H_
