/*
 * Keeps the registry of open vaults by root and the table of windows that show them, and sends
 * events to those windows. OpenAt registers a runtime, tells the hook and the windows, then binds
 * the caller's window. Rt later leads a call back to that runtime, and EmitFor goes the other way,
 * from a runtime to its windows. Registry and window table share one lock, under which methods
 * copy out what they need and release it before they send or call. The emitters are swapped
 * atomically instead.
 */
#include "tavry/host/vault_service.h"

#include <algorithm>
#include <cstdlib>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "identity/person_hello.h"
#include "identity/personal_vault.h"
#include "identity/recovery_publish.h"
#include "identity/set_devices.h"
#include "nodelinks/node_links.h"
#include "orgs/chain_pins.h"
#include "people/revocation/vault_devices.h"
#include "tavry/config/app_config.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/host/dictation_delivery.h"
#include "vsync/keys/keyring_file.h"

namespace tavry {

using appshell::Json;
using appshell::ViewId;

// "limited" and "firstRun" are written only when true, so a reader takes a missing one as false.
Json ToJson(const VaultInfo& info) {
  Json j = {{"name", info.name}, {"path", info.path}, {"open", info.open}, {"key", info.key}};
  if (info.limited) j["limited"] = true;
  if (info.first_run) j["firstRun"] = true;
  return j;
}

Json ToJson(const OpenVaultRef& ref) {
  return {{"name", ref.name}, {"path", ref.path}, {"current", ref.current}};
}

std::string VaultKey(const std::string& root) {
  auto digest = base::Sha256Parts({base::Bytes(root)});
  return base::Hex(base::ByteSpan(digest.data(), 6));
}

bool IsLimitedVault(const std::string& root) {
  auto bytes = base::ReadFile(base::JoinPath({root, ".tavry", "keyring.json"}));
  if (!bytes.ok()) return false;
  auto file = vsync::ParseKeyring(*bytes);
  return file.ok() && !file->limited_to.empty();
}

// Filled by position, so the values must keep the order of VaultInfo's fields. Each call reads the
// keyring file from disk again.
VaultInfo Info(const std::string& root) {
  return {base::BasePath(root), root, true, VaultKey(root), IsLimitedVault(root), false};
}

// A null `rt` leaves the call on the usual choice: its window's vault, then the primary one.
HostCall WithRuntime(HostCall call, RuntimePtr rt) {
  call.runtime = std::move(rt);
  return call;
}

namespace {}  // namespace

// Members are initialised in declaration order, not in this list's: person_ needs identity_ before
// it, and ops_ needs node_links_. Events the models send before SetEmitters ran are dropped by
// Broadcast.
VaultService::VaultService(std::shared_ptr<HostIdentity> identity)
    : identity_(identity ? std::move(identity) : MakeFolderIdentity()),
      person_(identity_->Person() ? identity_->Person()
                                  : std::make_shared<reconcile::PersonContext>()),
      node_links_(std::make_unique<nodelinks::NodeLinks>()),
      ops_(std::make_shared<VaultOps>(node_links_.get())),
      models_(std::make_unique<SharedEmbedder>(ShellModelLoaders(
          [this](const std::string& name, const Json& args) { Broadcast(name, args); }))) {
  // The function shares ownership of the identity and does not capture the service, so it stays
  // valid in a person that outlives the service.
  if (!identity_->Person()) {
    person_->SetIdentityDir([identity = identity_] { return identity->IdentityDir(); });
  }
  // Starts from the hooks already set, so those that nothing here replaces are kept.
  reconcile::PersonHooks hooks = person_->hooks();
  hooks.device_label = [] { return base::Result<std::string>(DeviceLabel().label); };
  hooks.on_person_changed = [this] { Broadcast("person:changed"); };
  identity::InstallPersonHello(hooks);
  identity::InstallPersonalRounds(hooks, *person_);
  identity::InstallSetDevices(hooks, membership::RevokeDevice);
  identity::InstallRecovery(hooks, *person_);
  orgs::InstallChainPins(hooks);
  person_->SetHooks(std::move(hooks));
}

VaultService::~VaultService() {
  Shutdown();
  // The person may outlive this service in the identity that holds it; no vault is open now.
  reconcile::PersonHooks hooks = person_->hooks();
  // This hook holds a bare pointer to the service; the device label's captures nothing and can
  // stay.
  hooks.on_person_changed = nullptr;
  person_->SetHooks(std::move(hooks));
}

// `make` runs under the lock, so two first callers get the same part. It must give a part, not
// null, and must not call Upper itself.
UpperPart& VaultService::Upper(const std::function<std::unique_ptr<UpperPart>()>& make) {
  base::MutexLock lock(upper_mu_);
  if (upper_ == nullptr) {
    upper_ = make();
    if (upper_stopped_) upper_->Stop();
  }
  return *upper_;
}

void VaultService::StopUpper() {
  base::MutexLock lock(upper_mu_);
  // Set even when no part exists yet: Upper reads it and stops a part made later.
  upper_stopped_ = true;
  if (upper_ != nullptr) upper_->Stop();
}

void VaultService::SetDictator(std::shared_ptr<Dictator> d) { dict_.store(std::move(d)); }

Dictator::Parts VaultService::DictatorParts(const ModelCatalogue& models) {
  Dictator::Parts p;
  p.model_size = models.Named(kDictationModelName).Size();
  p.delivery = NativeDictationDelivery(models);
  p.emit = [this](const std::string& name, const Json& args) { Broadcast(name, args); };
  // Looks up the primary vault at each call, so the titles follow a switch of vaults; with no
  // vault the list is empty.
  p.titles = [this] {
    std::vector<std::string> titles;
    if (RuntimePtr rt = Primary()) {
      for (auto& [rel, title] : rt->v->Titles()) titles.push_back(std::move(title));
    }
    std::sort(titles.begin(), titles.end());
    return titles;
  };
  p.release_memory = ReclaimMemory;
  return p;
}

void VaultService::SetModelLoadersForTesting(ModelLoaders loaders) {
  // Destroys the earlier models, so a reference taken from models() before this call is no longer
  // valid.
  models_ = std::make_unique<SharedEmbedder>(std::move(loaders));
}

void VaultService::SetAttachForTesting(AttachHook hook) {
  attach_for_testing_.store(hook ? std::make_shared<const AttachHook>(std::move(hook)) : nullptr);
}

void VaultService::SetEmitters(Emitter all, WindowEmitter one) {
  emit_all_.store(std::make_shared<const Emitter>(std::move(all)));
  emit_one_.store(std::make_shared<const WindowEmitter>(std::move(one)));
}

void VaultService::SetRuntimesChanged(std::function<void()> hook) {
  base::WriterLock lock(mu_);
  runtimes_changed_ = std::move(hook);
}

void VaultService::SetShutdownBegins(std::function<void()> hook) {
  base::WriterLock lock(mu_);
  shutdown_begins_ = std::move(hook);
}

void VaultService::SetVaultOps(std::shared_ptr<VaultOps> ops) { ops_.store(std::move(ops)); }

VaultOps& VaultService::ops() const { return *ops_.load(); }

void VaultService::SetDialogs(VaultDialogs dialogs) {
  dialogs_.store(std::make_shared<const VaultDialogs>(std::move(dialogs)));
}

void VaultService::SetLanguageCode(std::function<std::string()> code) {
  language_code_.store(std::make_shared<const std::function<std::string()>>(std::move(code)));
}

std::string VaultService::LanguageCode() const {
  // The answer of a function that was set is returned as it is, neither shortened nor lower-cased.
  if (auto code = language_code_.load(); code && *code) return (*code)();
  AppConfig c = LoadAppConfig();
  std::string lang = !c.language.empty() ? c.language : c.system_language;
  if (lang.empty()) {
    const char* env = std::getenv("LANG");
    lang = env != nullptr ? env : "";
  }
  // "de_DE.UTF-8" and "de-AT" name the language "de".
  return LowerCase(lang.substr(0, lang.find_first_of("_-.@")));
}

// ---- Picking ----

RuntimePtr VaultService::Rt(const HostCall& call) const {
  if (call.runtime) return call.runtime;
  base::ReaderLock lock(mu_);
  if (call.view != 0) {
    // An entry with a null runtime is answered as null and does not fall through to the primary
    // vault; only a window without an entry does.
    if (auto it = views_.find(call.view); it != views_.end()) return it->second;
  }
  return primary_;
}

void VaultService::Bind(const HostCall& call, const RuntimePtr& rt) {
  base::WriterLock lock(mu_);
  if (call.view != 0) views_[call.view] = rt;
  primary_ = rt;
}

void VaultService::BindView(ViewId id, RuntimePtr rt) {
  base::WriterLock lock(mu_);
  views_[id] = rt;
  primary_ = std::move(rt);
  active_ = id;
}

// The entry is erased, not set to null, so later calls from this id act on the primary vault. With
// windows 1 on A, 2 on none and 5 on B, and A primary, unbinding 1 skips 2 and makes B primary.
// When no other window shows a vault, A stays primary.
void VaultService::UnbindView(ViewId id) {
  base::WriterLock lock(mu_);
  auto it = views_.find(id);
  if (it == views_.end()) return;
  RuntimePtr shown = it->second;
  views_.erase(it);
  if (active_ == id) active_ = 0;
  if (shown == nullptr || shown != primary_) return;
  for (const auto& [other, rt] : views_) {
    if (rt != nullptr) {
      primary_ = rt;
      return;
    }
  }
}

void VaultService::ActivateView(ViewId id) {
  base::WriterLock lock(mu_);
  active_ = id;
}

ViewId VaultService::Active() const {
  base::ReaderLock lock(mu_);
  return active_;
}

RuntimePtr VaultService::Primary() const {
  base::ReaderLock lock(mu_);
  return primary_;
}

std::vector<RuntimePtr> VaultService::AllRuntimes() const {
  base::ReaderLock lock(mu_);
  std::vector<RuntimePtr> all;
  for (const auto& [root, rt] : runtimes_) all.push_back(rt);
  return all;
}

RuntimePtr VaultService::RuntimeByRoot(const std::string& root) const {
  base::ReaderLock lock(mu_);
  auto it = runtimes_.find(root);
  return it == runtimes_.end() ? nullptr : it->second;
}

RuntimePtr VaultService::RuntimeByKey(const std::string& key) const {
  base::ReaderLock lock(mu_);
  // The key is not stored but hashed from each root, so a lookup costs one SHA-256 per vault
  // passed.
  for (const auto& [root, rt] : runtimes_) {
    if (VaultKey(root) == key) return rt;
  }
  return nullptr;
}

std::vector<ViewId> VaultService::ViewsOfRoot(const std::string& root) const {
  base::ReaderLock lock(mu_);
  std::vector<ViewId> ids;
  for (const auto& [id, rt] : views_) {
    if (rt != nullptr && rt->root == root) ids.push_back(id);
  }
  return ids;
}

// ---- Events ----

void VaultService::EmitFor(const RuntimePtr& rt, const std::string& name, const Json& args) {
  std::vector<ViewId> ids;
  bool everyone = false;
  {
    base::ReaderLock lock(mu_);
    for (const auto& [id, shown] : views_) {
      if (shown == rt) ids.push_back(id);
    }
    // Tests the table itself, so even an entry that shows no vault keeps the event from going to
    // everyone.
    everyone = views_.empty() && rt == primary_;
  }
  if (everyone) {
    Broadcast(name, args);
    return;
  }
  for (ViewId id : ids) EmitTo(id, name, args);
}

void VaultService::Emit(const HostCall& call, const std::string& name, const Json& args) {
  if (RuntimePtr rt = Rt(call)) EmitFor(rt, name, args);
}

void VaultService::Broadcast(const std::string& name, const Json& args) {
  // The loaded pointer keeps the emitter alive through the call, even if SetEmitters replaces it
  // meanwhile.
  if (auto all = emit_all_.load(); all && *all) (*all)(name, args);
}

void VaultService::EmitTo(ViewId id, const std::string& name, const Json& args) {
  if (auto one = emit_one_.load(); one && *one) (*one)(id, name, args);
}

// ---- Registration ----

RuntimePtr VaultService::MakeRuntime(std::shared_ptr<vault::Vault> v, reconcile::Hold hold,
                                     FirstNode first) {
  // The runtime must be owned by a shared_ptr before Start, as shared_from_this works only from
  // then on. The private constructor rules out make_shared.
  RuntimePtr rt(new VaultRuntime(*this, std::move(v), std::move(first)));
  rt->Start(std::move(hold));
  return rt;
}

RuntimePtr VaultService::OpenAt(const HostCall& call, std::shared_ptr<vault::Vault> v,
                                reconcile::Hold hold, FirstNode first) {
  // Copied first, because `v` may be moved into the new runtime below.
  const std::string root = v->Root();
  RuntimePtr rt;
  bool made = false;
  {
    base::WriterLock lock(mu_);
    // The lock is dropped for the wait, since taking the old runtime out of the registry needs it.
    // The root is then looked up afresh: another caller may have registered a new runtime, which
    // may itself be closing. The thread that has to finish the close must not wait here.
    for (auto it = runtimes_.find(root); it != runtimes_.end() && it->second->IsClosing();
         it = runtimes_.find(root)) {
      RuntimePtr leaving = it->second;
      lock.Unlock();
      leaving->left_->Wait();
      lock.Lock();
    }
    // Lookup and creation happen under one writer lock, so two callers with the same root share
    // one runtime. Start therefore runs with `mu_` held and must not take it on this thread.
    auto& slot = runtimes_[root];
    if (slot == nullptr) {
      slot = MakeRuntime(std::move(v), std::move(hold), std::move(first));
      made = true;
    }
    rt = slot;
  }
  if (!made) {
    // Here the hold was not moved from, and the caller's vault object goes unused; `rt->v` is the
    // one in use.
    hold.Release();
  } else {
    // Both run before Bind, so a listener that asks for the primary vault now can still get the
    // previous one.
    RuntimesChanged();
    Broadcast("vaults:changed");
  }
  Bind(call, rt);
  return rt;
}

void VaultService::RuntimesChanged() {
  std::function<void()> hook;
  {
    base::ReaderLock lock(mu_);
    // Copied so that the hook runs without the lock and can call back into the service.
    hook = runtimes_changed_;
  }
  if (hook) hook();
}

}  // namespace tavry
