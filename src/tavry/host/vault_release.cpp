// Releasing vaults from the registry, reaching their coordinators, and the shut-down.
#include <execinfo.h>

#include <algorithm>
#include <cctype>

#include "base/log.h"
#include "base/path.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_service.h"

namespace tavry {

using appshell::Json;
using appshell::ViewId;

// Under one hold of the lock the vault is marked closing, a successor is chosen, and the views and
// the primary place are moved to it, so no reader of the registry sees a half-done handover. The
// runtime itself stays in runtimes_ until the caller runs the returned `finish`, which does the
// slow closing without the lock.
VaultService::Detached VaultService::Detach(const RuntimePtr& rt) {
  Detached out;
  RuntimePtr next;
  {
    base::WriterLock lock(mu_);
    rt->MarkClosing();
    // The primary is preferred as successor when it is another vault that is not closing;
    // otherwise the first such runtime in the map's order is taken. With A (primary), B closing
    // and C open, detaching A picks C; detaching the last open vault leaves `next` null.
    if (primary_ != nullptr && primary_ != rt && !primary_->IsClosing()) {
      next = primary_;
    } else {
      for (const auto& [root, other] : runtimes_) {
        if (other != rt && !other->IsClosing()) {
          next = other;
          break;
        }
      }
    }
    for (auto it = views_.begin(); it != views_.end();) {
      if (it->second != rt) {
        ++it;
        continue;
      }
      // Noted whether the view is handed over or dropped, because the caller tells these views
      // that their vault closed.
      out.views.push_back(it->first);
      if (next != nullptr) {
        it->second = next;
        ++it;
      } else {
        it = views_.erase(it);
      }
    }
    if (primary_ == rt) primary_ = next;
  }
  if (next != nullptr) out.next = Info(next->root);
  out.finish = [this, rt](const std::function<void()>& after, bool discard) {
    rt->CloseAs(discard);
    if (after) after();
    {
      base::WriterLock lock(mu_);
      // The entry goes only if it still holds this very runtime: the same root may have been given
      // another one meanwhile, or Shutdown may have emptied the map. `after` has already run by
      // then, so whoever waits on `left_` finds its work done.
      if (auto it = runtimes_.find(rt->root); it != runtimes_.end() && it->second == rt) {
        runtimes_.erase(it);
      }
    }
    rt->left_->Fire();
    RuntimesChanged();
    Broadcast("vaults:changed");
  };
  return out;
}

VaultInfo VaultService::StopVault(const RuntimePtr& rt, std::function<void()> after) {
  // Asked before Detach, which gives the primary place away. It decides who is told below: the
  // views that showed the vault, or everyone when no view did but it was the primary; a vault that
  // was neither closes without "vault:closed".
  const bool was_primary = Rt(HostCall{}) == rt;
  Detached d = Detach(rt);
  Json args = Json::array({ToJson(d.next)});
  if (d.views.empty() && was_primary) {
    Broadcast("vault:closed", args);
  } else {
    for (ViewId id : d.views) EmitTo(id, "vault:closed", args);
  }
  // Closing runs in the background, so the successor is returned while the vault may still be
  // closing. Shutdown waits on `bg_` for this task. "vaults:changed" therefore goes out twice:
  // now, as OpenVaults already skips a closing vault, and again from `finish` once the runtime has
  // left the registry.
  bg_.Go([finish = d.finish, after = std::move(after)] { finish(after, true); });
  Broadcast("vaults:changed");
  return d.next;
}

// Only takes the vault away from the calling view, or from the primary place for a call without a
// view. The runtime is neither marked closing nor closed and stays in runtimes_, unlike with
// StopVault.
base::Result<void> VaultService::CloseVault(const HostCall& call) {
  RuntimePtr rt = Rt(call);
  if (rt == nullptr) return base::Error::New(app::kNoVaultOpen);
  {
    base::WriterLock lock(mu_);
    if (call.view != 0) {
      views_[call.view] = nullptr;
    } else if (primary_ == rt) {
      // Compared again under the lock, since the primary may have changed after Rt looked it up.
      primary_ = nullptr;
    }
  }
  Broadcast("vaults:changed");
  return {};
}

std::string LowerCase(std::string s) {
  // The cast matters: std::tolower is undefined for negative values, which a plain char holds for
  // non-ASCII bytes where it is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<OpenVaultRef> VaultService::OpenVaults(const HostCall& call) const {
  RuntimePtr current = Rt(call);
  std::vector<OpenVaultRef> refs;
  for (const RuntimePtr& rt : AllRuntimes()) {
    if (rt->IsClosing()) continue;
    refs.push_back({base::BasePath(rt->root), rt->root, rt == current});
  }
  std::vector<std::string> recent = RecentVaults();
  // The position in the recent list, or the list's size for a path not on it, which puts unlisted
  // vaults last. With recent {"/b", "/a"}, "/b" ranks 0, "/a" 1 and any other path 2.
  auto rank = [&](const std::string& path) {
    auto it = std::find(recent.begin(), recent.end(), path);
    return it == recent.end() ? recent.size() : static_cast<size_t>(it - recent.begin());
  };
  std::sort(refs.begin(), refs.end(), [&](const OpenVaultRef& a, const OpenVaultRef& b) {
    size_t ra = rank(a.path), rb = rank(b.path);
    if (ra != rb) return ra < rb;
    // Equal ranks within the list mean the same path, and std::sort needs a comparison that is
    // false for equal elements. Only unlisted vaults go on to the name, then the path.
    if (ra < recent.size()) return false;
    std::string la = LowerCase(a.name), lb = LowerCase(b.name);
    if (la != lb) return la < lb;
    return a.path < b.path;
  });
  return refs;
}

// ---- Coordinator access ----

std::shared_ptr<reconcile::Coordinator> VaultService::CoordinatorOf(const HostCall& call) const {
  RuntimePtr rt = Rt(call);
  return rt ? rt->Coordinator() : nullptr;
}

CoordinatorOrReason VaultService::CoordinatorWait(const HostCall& call,
                                                  std::chrono::steady_clock::duration limit) const {
  RuntimePtr rt = Rt(call);
  if (rt == nullptr) return {nullptr, app::kNoVaultOpen};
  return rt->WaitCoordinator(limit);
}

// Success can carry a null pointer: that is the answer when the coordinator failed with an error
// of its own. An error means no vault, or a wait that ended without a coordinator and without such
// a failure. Callers must test both.
base::Result<std::shared_ptr<reconcile::Coordinator>> VaultService::StructuralCoordinator(
    const HostCall& call) const {
  RuntimePtr rt = Rt(call);
  if (rt == nullptr) return base::Error::New(app::kNoVaultOpen);
  CoordinatorOrReason got = rt->WaitCoordinator(kCoordinatorWait);
  if (got.coord) return got.coord;
  if (!rt->CoordinatorError().empty()) return std::shared_ptr<reconcile::Coordinator>();
  return base::Error::New(got.reason);
}

// Differs from StructuralCoordinator in that having no vault is a null success, and in that it
// does not wait once the opening has ended without a coordinator.
base::Result<std::shared_ptr<reconcile::Coordinator>> VaultService::AssetCoordinator(
    const HostCall& call) const {
  RuntimePtr rt = Rt(call);
  if (rt == nullptr) return std::shared_ptr<reconcile::Coordinator>();
  if (auto c = rt->Coordinator()) return c;
  if (!rt->CoordinatorError().empty() || rt->CoordReady().Fired()) {
    return std::shared_ptr<reconcile::Coordinator>();
  }
  CoordinatorOrReason got = rt->WaitCoordinator(kCoordinatorWait);
  if (got.coord) return got.coord;
  if (!rt->CoordinatorError().empty()) return std::shared_ptr<reconcile::Coordinator>();
  return base::Error::New(got.reason);
}

base::Result<std::shared_ptr<vault::Vault>> VaultService::Stored(const HostCall& call) const {
  RuntimePtr rt = Rt(call);
  if (rt == nullptr) return base::Error::New(app::kNoVaultOpen);
  // This wait has no time limit, and `v` is read only after it.
  rt->StoreReady().Wait();
  return rt->v;
}

// The coordinator may still be null after the wait, as only the store's readiness is awaited.
std::shared_ptr<reconcile::Coordinator> VaultService::StoreCoordinator(const HostCall& call) const {
  RuntimePtr rt = Rt(call);
  if (rt == nullptr) return nullptr;
  rt->StoreReady().Wait();
  return rt->Coordinator();
}

SyncStatusInfo VaultService::SyncStatus(const HostCall& call) const {
  RuntimePtr rt = Rt(call);
  if (rt == nullptr) return {};
  return {rt->Coordinator() != nullptr, rt->CoordinatorError()};
}

Json VaultService::SyncState(const HostCall& call) const {
  RuntimePtr rt = Rt(call);
  if (rt == nullptr) return {{"state", "local"}};
  if (std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator()) {
    Json state = Json::parse(reconcile::SyncStateJson(c->sync().rounds().SyncState()));
    // A vault nobody set up a node for tries the default one; while that cannot be reached and
    // nobody asked it to sync, it is quietly not syncing rather than failing. A node named for
    // the program (the demo's, say, which serves models) was not set up for a vault that keeps
    // the default one.
    if (state.value("state", "") == "offline" && !state.value("connected", false) &&
        !state.contains("apart") && !rt->SyncAsked() &&
        c->sync().cloud().CloudURL() == kDefaultNode && !NodeChosen(kDefaultNode)) {
      state["quiet"] = true;
    }
    return state;
  }
  // Still opening: the vault has not said yet whether it has a node.
  return {{"state", rt->CoordinatorError().empty() ? "syncing" : "local"}};
}

void VaultService::CheckpointPending(const HostCall& call) {
  // The task holds its own reference, so the coordinator outlives this call until the checkpoint
  // has run. Without a coordinator nothing is queued.
  if (auto c = CoordinatorOf(call)) c->Background([c] { c->Checkpoint(); });
}

// ---- Shut-down ----

namespace {

// The stacks of this thread only: the platform offers no portable capture of other threads'.
std::string CaptureStacks() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  // The loop may overshoot 1 MiB by one line, which the final substr cuts off. backtrace_symbols
  // returns null on failure, and otherwise a single block, so one free releases all the names.
  for (int i = 0; names != nullptr && i < n && out.size() < (1u << 20); ++i) {
    out += names[i];
    out += '\n';
  }
  free(names);
  return out.substr(0, 1u << 20);
}

}  // namespace

bool VaultService::ShuttingDown() const {
  base::ReaderLock lock(mu_);
  return closing_;
}

bool VaultService::Shutdown() {
  // Concurrent callers block here until the first run is done, and every later call returns the
  // same stored result.
  std::call_once(shutdown_once_, [&] {
    std::function<void()> begins;
    {
      base::WriterLock lock(mu_);
      closing_ = true;
      begins = shutdown_begins_;
    }
    // Called from a copy after the lock is released, so the callback may itself ask the service,
    // for example ShuttingDown, which takes the same lock.
    if (begins) begins();
    // No agent call may start on a vault that is about to close.
    StopUpper();
    bg_.Wait();
    // A session ends and a download is cancelled before the vaults go.
    if (std::shared_ptr<Dictator> d = dict_.load()) d->Close();
    std::vector<RuntimePtr> all = AllRuntimes();
    std::vector<std::string> open;
    for (const RuntimePtr& rt : all) {
      if (!rt->IsClosing()) open.push_back(rt->root);
    }
    // Must come before the registry is cleared. Vaults already closing are left out, so one being
    // taken off is not remembered as open.
    RememberOpenVaults(open);
    {
      base::WriterLock lock(mu_);
      runtimes_.clear();
      views_.clear();
      primary_ = nullptr;
    }
    TaskCount closes;
    // The vaults close side by side, so the limit covers all of them together rather than each in
    // turn. `all` keeps the runtimes alive though the registry has let go of them.
    for (const RuntimePtr& rt : all) closes.Go([rt] { rt->Close(); });
    if (!closes.WaitFor(kShutdownLimit)) {
      base::Logf("[shutdown] a vault did not close within 20s; exiting without it. stacks:\n{}",
                 CaptureStacks());
      shutdown_result_ = false;
    }
    // A vault taken off while the others closed (its deletion learnt in a last round) finishes
    // before the service goes.
    if (!bg_.WaitFor(kShutdownLimit)) shutdown_result_ = false;
  });
  return shutdown_result_;
}

}  // namespace tavry
