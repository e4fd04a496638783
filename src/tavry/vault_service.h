// The one service bound to the page, as far as the window shell needs it: the open vaults'
// runtimes, which window shows which, and the vault calls fall back to.
//
// This is the vault host's stand-in until it lands: a runtime is an opened vault and its
// folder's claim, with no engine behind it yet.
//
//   auto rt = svc.OpenAt(vault, std::move(claim), ctx);   // the root's runtime, made once
//   svc.BindView(window_id, rt);
//   svc.EmitFor(rt, "vault:changed", Json::array());
//
// Thread safety: every member may be called from any thread; `mu_` guards the window binding and
// the runtimes, and is never held while calling out.
#ifndef TAVRY_TAVRY_VAULT_SERVICE_H_
#define TAVRY_TAVRY_VAULT_SERVICE_H_

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"
#include "vault/vault.h"

namespace tavry {

// A folder's cross-process lock: held while the object lives.
class VaultClaim {
 public:
  explicit VaultClaim(int fd) : fd_(fd) {}
  ~VaultClaim();
  VaultClaim(const VaultClaim&) = delete;
  VaultClaim& operator=(const VaultClaim&) = delete;

 private:
  int fd_;
};

inline constexpr char kAlreadyOpenElsewhere[] =
    "This vault is already open in another Tavry. Close it there first.";

// Takes the folder's lock ("<root>/.tavry/app.lock"); kAlreadyOpenElsewhere when another process
// holds it, the system's error otherwise.
base::Result<std::unique_ptr<VaultClaim>> ClaimVault(const vault::Vault& v);

// Whether the folder must first be given a plain-files choice: it holds notes (".md" or ".svg"
// files among its first entries) but is no vault yet (no ".tavry" folder).
bool NeedsPlainFilesChoice(const std::string& folder);

struct VaultRuntime {
  std::string root;
  std::shared_ptr<vault::Vault> v;
  std::unique_ptr<VaultClaim> claim;
};

// What the page is told of an open vault.
struct VaultInfo {
  std::string name;
  std::string path;
  bool open = false;
};
appshell::Json ToJson(const VaultInfo& info);
VaultInfo Info(const vault::Vault& v);

class VaultService {
 public:
  using Emitter = std::function<void(const std::string& name, const appshell::Json& args)>;
  using WindowEmitter =
      std::function<void(appshell::ViewId, const std::string& name, const appshell::Json& args)>;

  // Stored once at start: the broadcast and the per-window senders.
  void SetEmitters(Emitter all, WindowEmitter one);

  // The registered runtime of the vault's root (the new claim then released), else a new one
  // made from the vault and its claim. A calling window is bound to it.
  std::shared_ptr<VaultRuntime> OpenAt(const appshell::CallContext& ctx,
                                       std::shared_ptr<vault::Vault> v,
                                       std::unique_ptr<VaultClaim> claim);

  // The registered runtime of the root, or null.
  std::shared_ptr<VaultRuntime> RuntimeOf(const std::string& root) const;

  // The runtime a call acts on: its window's, else the primary one; null when none is open.
  std::shared_ptr<VaultRuntime> Rt(const appshell::CallContext& ctx) const;

  // The window's runtime becomes primary and the window active; Unbind moves primary to another
  // window's runtime when the window's was primary, and leaves it when no other window has one.
  void BindView(appshell::ViewId id, std::shared_ptr<VaultRuntime> rt);
  void UnbindView(appshell::ViewId id);
  void ActivateView(appshell::ViewId id);

  // The windows bound to a runtime of that root (exactly equal), in id order.
  std::vector<appshell::ViewId> ViewsOfRoot(const std::string& root) const;
  std::shared_ptr<VaultRuntime> Primary() const;
  appshell::ViewId Active() const;

  // The event to every window of the runtime; with none bound and the runtime primary, to all.
  void EmitFor(const std::shared_ptr<VaultRuntime>& rt, const std::string& name,
               const appshell::Json& args);

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<VaultRuntime>> runtimes_;    // by root; guarded by mu_
  std::map<appshell::ViewId, std::shared_ptr<VaultRuntime>> views_;  // guarded by mu_
  std::shared_ptr<VaultRuntime> primary_;                            // guarded by mu_
  appshell::ViewId active_ = 0;                                      // guarded by mu_
  Emitter emit_all_;                                                 // guarded by mu_
  WindowEmitter emit_one_;                                           // guarded by mu_
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_VAULT_SERVICE_H_
