/*
 * Keeps one runtime per vault root and tracks which window shows which. ClaimVault locks a vault
 * against other processes, and OpenAt stores that claim in the runtime it creates and binds the
 * calling window. Binding, unbinding and activating windows update the view map, the primary
 * runtime and the active window, from which Rt and EmitFor route calls and events. The service
 * methods here take mu_ themselves, shared to read and exclusive to write, so none may be called
 * with it held.
 */
#include "tavry/vault_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/fs.h"
#include "base/os_error.h"
#include "base/path.h"

namespace tavry {

// Closing the descriptor releases the lock; app.lock stays on disk, and its mere presence means
// nothing.
VaultClaim::~VaultClaim() { ::close(fd_); }

base::Result<std::unique_ptr<VaultClaim>> ClaimVault(const vault::Vault& v) {
  std::string dir = base::JoinPath(v.Root(), ".tavry");
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0755));
  std::string path = base::JoinPath(dir, "app.lock");
  // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
  // the lock after the claim is gone.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return base::OsError("open", path, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return base::Error::New(kAlreadyOpenElsewhere);
    return base::OsError("lock", path, err);
  }
  return std::make_unique<VaultClaim>(fd);
}

// True only for a folder without ".tavry" that has a note directly inside it; subfolders are not
// searched, and a folder that cannot be read gives false.
bool NeedsPlainFilesChoice(const std::string& folder) {
  struct stat st;
  if (::stat(base::JoinPath(folder, ".tavry").c_str(), &st) == 0) return false;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool notes = false;
  // A folder of notes shows it among its first entries; a huge folder of other files is not
  // read to its end.
  int looked = 0;
  while (dirent* e = ::readdir(dir)) {
    // "." and ".." count too, so at most 4096 entries, those included, are examined.
    if (++looked > 4096) break;
    std::string_view ext = base::ExtPath(e->d_name);
    if (ext == ".md" || ext == ".svg") {
      notes = true;
      break;
    }
  }
  ::closedir(dir);
  return notes;
}

appshell::Json ToJson(const VaultInfo& info) {
  return {{"name", info.name}, {"path", info.path}, {"open", info.open}};
}

VaultInfo Info(const vault::Vault& v) { return {v.Name(), v.Root(), true}; }

void VaultService::SetEmitters(Emitter all, WindowEmitter one) {
  std::unique_lock lock(mu_);
  emit_all_ = std::move(all);
  emit_one_ = std::move(one);
}

std::shared_ptr<VaultRuntime> VaultService::OpenAt(const appshell::CallContext& ctx,
                                                   std::shared_ptr<vault::Vault> v,
                                                   std::unique_ptr<VaultClaim> claim) {
  std::shared_ptr<VaultRuntime> rt;
  {
    std::unique_lock lock(mu_);
    // operator[] inserts a null slot for a new root, so null means first open. For a root already
    // open, the existing runtime keeps its own vault and claim.
    auto& slot = runtimes_[v->Root()];
    if (slot == nullptr) {
      slot = std::make_shared<VaultRuntime>();
      slot->root = v->Root();
      slot->v = std::move(v);
      slot->claim = std::move(claim);
    }
    // Copied out under the lock; binding waits until the block ends because BindView locks mu_
    // again.
    rt = slot;
  }
  // An extra claim of a root already open goes when `claim` does, here.
  if (ctx.view != 0) BindView(ctx.view, rt);
  return rt;
}

std::shared_ptr<VaultRuntime> VaultService::RuntimeOf(const std::string& root) const {
  std::shared_lock lock(mu_);
  auto it = runtimes_.find(root);
  return it == runtimes_.end() ? nullptr : it->second;
}

std::shared_ptr<VaultRuntime> VaultService::Rt(const appshell::CallContext& ctx) const {
  std::shared_lock lock(mu_);
  // A view bound to nothing, 0 included, gets the primary runtime, which may be null.
  if (auto it = views_.find(ctx.view); it != views_.end()) return it->second;
  return primary_;
}

void VaultService::BindView(appshell::ViewId id, std::shared_ptr<VaultRuntime> rt) {
  std::unique_lock lock(mu_);
  views_[id] = rt;
  primary_ = std::move(rt);
  active_ = id;
}

void VaultService::UnbindView(appshell::ViewId id) {
  std::unique_lock lock(mu_);
  auto it = views_.find(id);
  if (it == views_.end()) return;
  std::shared_ptr<VaultRuntime> shown = it->second;
  views_.erase(it);
  if (active_ == id) active_ = 0;
  // When the last view goes, primary_ stays, so calls from no window still find that vault.
  if (shown == primary_ && !views_.empty()) primary_ = views_.begin()->second;
}

void VaultService::ActivateView(appshell::ViewId id) {
  std::unique_lock lock(mu_);
  active_ = id;
}

std::vector<appshell::ViewId> VaultService::ViewsOfRoot(const std::string& root) const {
  std::shared_lock lock(mu_);
  std::vector<appshell::ViewId> ids;
  for (const auto& [id, rt] : views_) {
    if (rt->root == root) ids.push_back(id);
  }
  return ids;
}

std::shared_ptr<VaultRuntime> VaultService::Primary() const {
  std::shared_lock lock(mu_);
  return primary_;
}

appshell::ViewId VaultService::Active() const {
  std::shared_lock lock(mu_);
  return active_;
}

// Targets and emitters are copied under the lock and called after it is released, so an emitter
// may call back into the service.
void VaultService::EmitFor(const std::shared_ptr<VaultRuntime>& rt, const std::string& name,
                           const appshell::Json& args) {
  std::vector<appshell::ViewId> ids;
  bool everyone = false;
  Emitter all;
  WindowEmitter one;
  {
    std::shared_lock lock(mu_);
    for (const auto& [id, shown] : views_) {
      if (shown == rt) ids.push_back(id);
    }
    // With no views bound, the primary runtime's events go to everyone; another runtime's events
    // then reach nobody.
    everyone = views_.empty() && rt == primary_;
    all = emit_all_;
    one = emit_one_;
  }
  if (everyone && all) all(name, args);
  if (one) {
    for (appshell::ViewId id : ids) one(id, name, args);
  }
}

}  // namespace tavry
