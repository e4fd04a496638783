// The start-up vault, the remembered vaults and the first run.
#include "tavry/host/startup_vault.h"

#include <cstdlib>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_service.h"
#include "welcomenotes/welcome_notes.h"

namespace tavry {

using appshell::Json;

// Each call makes a new object instead of changing the old one. Readers copy the pointer under the
// lock and use it after unlocking, so a replacement cannot change the environment under them, and
// its callbacks run without startup_mu_ held.
void StartupVaults::SetStartupEnv(StartupEnv env) {
  base::MutexLock lock(startup_mu_);
  startup_env_ = std::make_shared<StartupEnv>(std::move(env));
}

void StartupVaults::PrewarmStartup() {
  // Returns before startup_started_ is set, so that a call after the unlock can still start the
  // resolution.
  if (host_.protection().UnlockProtection()) return;
  base::MutexLock lock(startup_mu_);
  if (startup_started_) return;
  startup_started_ = true;
  // The task holds its own references to the signal and the answer. If ResetStartup clears the
  // members meanwhile, the task still finishes on this pair and those already waiting on it are
  // still woken.
  auto done = std::make_shared<Signal>();
  auto info = std::make_shared<VaultInfo>();
  startup_done_ = done;
  startup_info_ = info;
  host_.bg_.Go([this, done, info] {
    *info = ResolveStartupVault();
    // Fired before the other vaults are opened, so a waiting window is held up only by its own
    // vault. The answer must not be written after this point, because waiters read it without a
    // lock.
    done->Fire();
    if (info->open) OpenRememberedVaults(info->path);
    host_.protection().AdoptDefaultProtection();
  });
}

// Does not stop a resolution that is already running; it only lets the next PrewarmStartup begin
// another with a fresh signal and answer.
void StartupVaults::ResetStartup() {
  base::MutexLock lock(startup_mu_);
  startup_started_ = false;
  startup_done_ = nullptr;
  startup_info_ = nullptr;
}

// Tries the sources in order, and a source that is named is final. If the folder argument is "/x"
// and cannot be opened, folder_failed is called and the answer is empty; neither TAVRY_VAULT nor
// the recent vaults are tried in its place.
VaultInfo StartupVaults::ResolveStartupVault() {
  if (VaultInfo current = CurrentVault({}); current.open) return current;
  std::shared_ptr<StartupEnv> env;
  {
    base::MutexLock lock(startup_mu_);
    env = startup_env_;
  }
  if (env && !env->folder_arg.empty()) {
    auto opened = host_.opening().OpenVault({}, env->folder_arg);
    if (opened.ok()) return *opened;
    if (env->folder_failed) env->folder_failed(env->folder_arg, opened.error());
    return {};
  }
  if (const char* named = std::getenv("TAVRY_VAULT"); named != nullptr && *named != '\0') {
    const std::string folder = named;
    auto opened = host_.opening().OpenVault({}, folder);
    if (opened.ok()) return *opened;
    // A vault is made only where there is nothing to lose: a folder that is missing or empty. Any
    // other failure (a vault revoked from this device, locked keys, another process) is reported,
    // never covered over with a fresh vault.
    auto names = base::ReadDirNames(folder);
    // A folder that cannot be listed for any reason other than not existing, such as missing
    // permission, counts as holding something. So does one that contains nothing but ".tavry".
    const bool nothing_there =
        names.ok() ? names->empty() : base::Is(names.error(), base::ErrNotExist);
    if (!nothing_there) {
      base::Logf("[startup] {}: {}", folder, opened.error().Text());
      return {};
    }
    auto created = host_.folders().CreateVault({}, folder);
    if (created.ok()) return *created;
    base::Logf("[startup] {}: {}", folder, created.error().Text());
    return {};
  }
  if (VaultInfo last = OpenLastVault({}); last.open) return last;
  // With a recent vault on record, getting here means the newest one did not open, so the start
  // stays empty. Only a device with neither a recent vault nor a person is a first run.
  if (!RecentVaults().empty() || host_.identity_->HasPerson()) return {};
  VaultInfo first;
  first.first_run = true;
  return first;
}

// A vault that fails to open is logged and the loop goes on, so one broken folder does not keep
// the rest closed.
void StartupVaults::OpenRememberedVaults(const std::string& startup_root) {
  for (const std::string& folder : HeldVaults()) {
    if (folder == startup_root) continue;
    if (auto opened = host_.opening().OpenPath({}, folder); !opened.ok()) {
      base::Logf("[startup] {}: {}", folder, opened.error().Text());
    }
  }
  // Done after the loop, so that the start-up vault ends as the primary one whatever the openings
  // did to primary_. If it has been closed in the meantime, primary_ is left alone.
  base::WriterLock lock(host_.mu_);
  if (auto it = host_.runtimes_.find(startup_root); it != host_.runtimes_.end())
    host_.primary_ = it->second;
}

VaultInfo StartupVaults::StartupVault(const HostCall& call) {
  if (call.view != 0) {
    base::ReaderLock lock(host_.mu_);
    if (auto it = host_.views_.find(call.view); it != host_.views_.end() && it->second != nullptr) {
      return Info(it->second->root);
    }
  }
  // Does nothing when the resolution has already started, so several windows can call this and
  // wait for the same answer.
  PrewarmStartup();
  SignalPtr done;
  std::shared_ptr<VaultInfo> info;
  {
    base::MutexLock lock(startup_mu_);
    done = startup_done_;
    info = startup_info_;
  }
  // No signal exists when PrewarmStartup declined because the device is locked; waiting would have
  // nothing to wake it.
  if (done == nullptr) return {};
  // Waits with startup_mu_ released, since other windows need that lock to fetch the same signal.
  done->Wait();
  if (info->open) {
    // The vault may have been closed since it was resolved; the window then stays unbound but
    // still gets the answer.
    if (RuntimePtr rt = host_.RuntimeByRoot(info->path)) host_.Bind(call, rt);
  }
  return *info;
}

VaultInfo StartupVaults::CurrentVault(const HostCall& call) const {
  RuntimePtr rt = host_.Rt(call);
  return rt ? Info(rt->root) : VaultInfo{};
}

// Tries only the front of the list; when that vault fails, the older ones are not tried.
VaultInfo StartupVaults::OpenLastVault(const HostCall& call) {
  std::vector<std::string> recent = RecentVaults();
  if (recent.empty()) return {};
  auto opened = host_.opening().OpenVault(call, recent.front());
  return opened.ok() ? *opened : VaultInfo{};
}

base::Result<VaultInfo> StartupVaults::StartFresh(const HostCall& call) {
  if (!RecentVaults().empty()) return base::Error::New("this device already has a vault");
  return CreateDefaultVault(call);
}

base::Result<VaultInfo> StartupVaults::CreateDefaultVault(const HostCall& call) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, VaultsDir());
  TAVRY_ASSIGN_OR_RETURN(
      VaultInfo info,
      host_.folders().CreateVault(call, base::JoinPath(dir, FirstVaultName(host_.LanguageCode()))));
  // The vault exists by now, so a failure to write the welcome notes is logged and the vault is
  // still returned.
  if (auto seeded = SeedWelcomeNote(call, info.path); !seeded.ok()) {
    base::Logf("welcome note: {}", seeded.error().Text());
  }
  return info;
}

base::Result<void> StartupVaults::SeedWelcomeNote(const HostCall& call, const std::string& root) {
  // Writes into the vault the call acts on, so that vault must be open before this runs; `root`
  // only goes into the text of the notes.
  RuntimePtr rt = host_.Rt(call);
  if (rt == nullptr) return base::Error::New(app::kNoVaultOpen);
  std::shared_ptr<StartupEnv> env;
  {
    base::MutexLock lock(startup_mu_);
    env = startup_env_;
  }
  const bool builtin = env == nullptr || env->builtin_app_id;
  // Without an environment, or without the start_at_login hook, the built-in application counts as
  // starting at login. Under another identifier the answer is no, and the hook is not asked.
  const bool at_login =
      builtin && (env == nullptr || !env->start_at_login || env->start_at_login());
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::Coordinator> coord,
                         host_.StructuralCoordinator(WithRuntime(call, rt)));
  const bool plain_files = coord == nullptr || coord->plain_files().PlainFiles();
  WelcomeNotes notes = WelcomeNotesFor(host_.LanguageCode(), root,
                                       {.keeps_running = at_login, .plain_files = plain_files});
  for (const WelcomeNote* note : {&notes.first, &notes.second}) {
    if (coord != nullptr) {
      TAVRY_RETURN_IF_ERROR(coord->edits().CreateNote(note->file, note->text));
    } else {
      // Without a store the note is a plain file of the vault.
      TAVRY_RETURN_IF_ERROR(
          atomicfile::WriteKeepingMode(base::JoinPath(rt->root, note->file), note->text, 0644));
    }
  }
  // Comes after both notes are written, so the setting never names a welcome note whose creation
  // failed.
  auto updated = rt->v->settings().UpdateSettings(
      [&](vault::Settings& s) { s.last_open_note = notes.first.file; });
  if (!updated.ok()) return updated.error();
  return {};
}

Json StartupVaults::Startup() const {
  std::shared_ptr<StartupEnv> env;
  {
    base::MutexLock lock(startup_mu_);
    env = startup_env_;
  }
  const bool builtin = env == nullptr || env->builtin_app_id;
  const bool at_login = builtin && env != nullptr && env->start_at_login && env->start_at_login();
  return {{"available", builtin}, {"startAtLogin", at_login}, {"devBuild", !builtin}};
}

Json StartupVaults::SyncHealth() const {
  std::shared_ptr<StartupEnv> env;
  {
    base::MutexLock lock(startup_mu_);
    env = startup_env_;
  }
  // Without an environment or a tray hook there is nothing to report a problem, so sync counts as
  // healthy.
  const bool healthy = env == nullptr || !env->tray_healthy || env->tray_healthy();
  return {{"healthy", healthy},
          {"message", healthy ? ""
                              : "Tavry can't reach the sync server right now. Your notes are safe "
                                "and will sync when it's back."}};
}

}  // namespace tavry
