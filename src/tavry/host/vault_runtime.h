// One open vault inside the process: its folder, the file watcher over it and its coordinator,
// which opens on a task of its own while the folder is already usable. The runtime turns the
// coordinator's hooks into window events, feeds the vault's providers from the coordinator,
// starts the background index pass, and closes everything in a fixed order.
//
//   auto rt = svc.OpenAt(ctx, vault, std::move(hold));   // answered before the coordinator opens
//   auto coord = rt->WaitCoordinator(std::chrono::seconds(60));
//   rt->Close();
//
// Runtimes are made only by VaultService::OpenAt, and live as long as anyone holds them: the
// tasks a runtime leaves behind (a pass that did not stop in time) keep what they use alive and
// find the coordinator gone once the close took it.
//
// States: opening (no coordinator, coord_ready not fired) -> open (coordinator stored,
// "vault:ready" sent, store_ready then coord_ready fired) or failed (the open's error kept, the
// link index built from the files, both signals fired) -> closing -> closed.
// Invariants: the coordinator and the open error are never both set; once closing is set no
// coordinator is stored again; store_ready never fires after coord_ready.
//
// Thread safety: every member may be called from any thread. `mu_` guards the watcher, the
// coordinator, the open error, closing and the index pass; it is held only for those reads and
// writes. Lock order: the service's lock may be held while `mu_` is taken, never the reverse.
#ifndef TAVRY_TAVRY_HOST_VAULT_RUNTIME_H_
#define TAVRY_TAVRY_HOST_VAULT_RUNTIME_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

#include "app/shell.h"
#include "app/suggestion_store.h"
#include "appshell/bindings.h"
#include "base/mutex.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/vaultdir/vault_lock.h"
#include "tavry/config/app_config.h"
#include "tavry/config/task_signal.h"
#include "tavry/host/link_preview.h"
#include "tavry/host/picture_cache.h"
#include "vault/vault.h"
#include "vault/watcher.h"

namespace tavry {

class VaultService;

inline constexpr char kHistoryNotAvailable[] = "this vault's history is not available";
inline constexpr char kHistoryNotOpened[] = "this vault's history could not be opened";

// The node a vault opened for the first time syncs with; an empty node: this device's default.
struct FirstNode {
  std::string node;
  int ws_port = 0;
};

// A coordinator, or the reason there is none.
struct CoordinatorOrReason {
  std::shared_ptr<reconcile::Coordinator> coord;
  std::string reason;  // empty when coord is set
};

class VaultRuntime : public std::enable_shared_from_this<VaultRuntime> {
 public:
  VaultRuntime(const VaultRuntime&) = delete;
  VaultRuntime& operator=(const VaultRuntime&) = delete;
  ~VaultRuntime();

  // The vault folder's absolute path; the runtime's key in the registry.
  const std::string root;
  const std::shared_ptr<vault::Vault> v;

  // Null while opening, after a failed open and once the close began.
  std::shared_ptr<reconcile::Coordinator> Coordinator() const;
  // The text of the coordinator's open error; empty unless the open failed.
  std::string CoordinatorError() const;
  bool IsClosing() const;
  // Waits at most `limit` for the opening task: the coordinator, or the open error's text,
  // app::kStillOpening when the limit passed, kHistoryNotOpened when the runtime closed meanwhile.
  CoordinatorOrReason WaitCoordinator(std::chrono::steady_clock::duration limit) const;
  // Fires when the opening task has ended, whatever its outcome.
  const Signal& CoordReady() const { return *coord_ready_; }
  // Fires when the document store may be used: right after "vault:ready", or when the opening
  // task ends without it.
  const Signal& StoreReady() const { return *store_ready_; }
  // Fires when the close has finished.
  const Signal& Closed() const { return *closed_; }

  // Closes at most once: stops the watcher, waits for the opening and warm-up tasks, stops the
  // index pass (2 s at most), then closes the coordinator (with `discard`, without its final
  // writes). A second call waits for the first to finish.
  void Close() { CloseAs(false); }
  void CloseAs(bool discard);
  // Marks the runtime closing without closing it (a detach that closes it later).
  void MarkClosing();
  // Marks it closing unless it already was; whether this call did, so that of two handlers
  // taking the vault away only one acts.
  bool ClaimClosing();

  // The watcher's note callback: the coordinator is told, and a changed (not removed) file sends
  // "note:changed".
  void HandleNoteEvent(const std::string& rel, bool removed);
  // Notes changed underneath the vault: an indexed note that re-reads cleanly sends only
  // "note:changed"; otherwise the link index is marked stale and "vault:changed" sent.
  void SyncArrived(const std::string& rel);
  // A note file the store brought up to date from another device: SyncArrived for it on a task
  // of its own, as the store tells of it under the engine's lock, which neither the indexes nor a
  // window may wait behind. Files arriving meanwhile are taken by the same task.
  void RemoteArrived(const std::string& rel);
  // The coordinator engine's flag, else the choice written in the folder.
  bool KeepsPlainFiles() const;
  // Readies the first search: the vault's note texts, then the coordinator's note vectors.
  void PrewarmSearch();
  // Records the application's activity for this vault; whether it calls for a round: every
  // inactive signal does, an active one only first or after an inactive one.
  bool MarkSyncActive(bool active);
  // The person asked this vault to sync ("Sync now"): from then on a node it cannot reach is
  // shown as offline, even the default node nobody set up.
  void NoteSyncAsked() { sync_asked_ = true; }
  bool SyncAsked() const { return sync_asked_; }
  // The vault's suggestions and this device's drafts in the folder's sealed state files, made at
  // the first use and kept for the runtime's life.
  app::SuggestionStore& Suggestions();
  // The pictures of whiteboards that notes of this vault embed.
  PictureCache& Pictures() { return pictures_; }
  // The share link previewed in this vault and not taken yet (share_link_joins.h).
  PreviewSlot& preview() { return preview_; }

 private:
  friend class VaultService;
  friend class BackgroundPasses;  // restarts the passes when the device load changes
  VaultRuntime(VaultService& svc, std::shared_ptr<vault::Vault> vault, FirstNode first);

  // Starts the watcher and the two tasks; `hold` is released when the opening task ends.
  void Start(reconcile::Hold hold);
  void OpenCoordinator();
  // The revoked hook: the vault is taken off this device once its opening ended.
  void InstallRevokedHook(reconcile::Coordinator& c);
  // Hooks and providers of a coordinator just stored.
  void Wire(const std::shared_ptr<reconcile::Coordinator>& c);
  // Presence in the vault's notes: the stored publish choice, and its events to the windows.
  void WirePresence(reconcile::Coordinator& c);
  // Once settled, the suggestions kept in the state file before notes carried them are moved in.
  void MoveKeptSuggestionsAfterSettle(const std::shared_ptr<reconcile::Coordinator>& c);
  void AdoptVaultSettings(const std::shared_ptr<reconcile::Coordinator>& c);
  void AdoptTemplatesAfterSettle(const std::shared_ptr<reconcile::Coordinator>& c);
  void StoreAttached();
  void StartIndexing();
  void StopIndexing();
  void Emit(const std::string& name, const appshell::Json& args = appshell::Json::array());

  VaultService& svc_;
  const FirstNode first_;
  mutable base::SharedMutex mu_;
  std::unique_ptr<vault::Watcher> watcher_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<reconcile::Coordinator> coord_ ABSL_GUARDED_BY(mu_);
  std::string coord_err_ ABSL_GUARDED_BY(mu_);
  bool closing_ ABSL_GUARDED_BY(mu_) = false;
  bool sync_active_ ABSL_GUARDED_BY(mu_) = false;
  bool sync_active_known_ ABSL_GUARDED_BY(mu_) = false;
  std::shared_ptr<std::stop_source> idx_cancel_ ABSL_GUARDED_BY(mu_);
  SignalPtr idx_done_ ABSL_GUARDED_BY(mu_);
  std::mutex idx_mu_;  // serialises starting the pass
  SignalPtr coord_ready_ = std::make_shared<Signal>();
  SignalPtr store_ready_ = std::make_shared<Signal>();
  SignalPtr closed_ = std::make_shared<Signal>();
  // Fired by a detach's finishing step once the registry no longer holds the runtime.
  SignalPtr left_ = std::make_shared<Signal>();
  std::once_flag store_once_, close_once_;
  std::once_flag suggestions_once_;
  std::unique_ptr<app::SuggestionStore> suggestions_;  // set once under suggestions_once_
  PictureCache pictures_;
  PreviewSlot preview_;
  base::Mutex arrived_mu_;  // a leaf
  std::set<std::string> arrived_ ABSL_GUARDED_BY(arrived_mu_);
  bool draining_ ABSL_GUARDED_BY(arrived_mu_) = false;
  std::atomic<bool> sync_asked_{false};
  // The opening task, the link warm-up task, the search prewarm after the settle, the store's
  // temporary-file sweep and the task that tells of files arrived from other devices.
  TaskCount bg_;
};

using RuntimePtr = std::shared_ptr<VaultRuntime>;

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_RUNTIME_H_
