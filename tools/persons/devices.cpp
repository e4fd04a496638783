/*
 * Builds two devices of one person inside this process and reports how far their pairing has come.
 * Environment variables first point settings, home and node address at one fresh folder. Device A
 * then gets an identity and a synced vault of numbered notes, and B starts from an empty identity
 * folder and joins through A's link. The setup runs in a fixed order, and the first failing step
 * returns its error. Afterwards the pair is judged by polling three signs: B's notes, A's list of
 * devices and a live session between them.
 */
#include "persons/devices.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "syncround/vault_round.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/pairing.h"
#include "tavry/host/vault_folders.h"
#include "tavry/host/vault_ops.h"
#include "vident/roots.h"

namespace tavry::persons {
namespace {

namespace fs = std::filesystem;

// One id serves both devices, because each Device asks its own VaultService about it.
constexpr appshell::ViewId kWindow = 1;

// Both services keep this process's settings (the settings file, its folder, the documents folder
// vaults are made in) where two programs would keep one each, all below `dir`.
base::Result<void> KeepEverythingIn(const fs::path& dir) {
  std::error_code ec;
  // A folder that can't be listed is refused too: is_empty gives false on an error, which reads
  // here as not empty.
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
    return base::Error::New(dir.string() + " is not a new or empty folder");
  }
  for (const char* sub : {"config", "home"}) {
    if (fs::create_directories(dir / sub, ec); ec) {
      return base::Error::New("making " + (dir / sub).string() + ": " + ec.message());
    }
  }
  // The environment belongs to the whole process, so this has to come before the first Device is
  // made and its service starts. The 1 overwrites values inherited from the caller.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (dir / "home").c_str(), 1);
  unsetenv("TAVRY_VAULT");
  atrest::SetMode(atrest::kModeNone);
  return base::Ok();
}

// A's identity: a root of its own; B brings none.
base::Result<void> FoundPerson(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  TAVRY_ASSIGN_OR_RETURN(vident::Root root, vident::NewRoot());
  TAVRY_ASSIGN_OR_RETURN(std::string user, vident::Marshal(vident::NewUserFile(root)));
  // Mode 0600, since the file carries the person's root.
  return atomicfile::WriteFile((dir / "user.json").string(), user, 0600);
}

// A's vault of `notes` notes, opened in A's window and pushed to the node.
base::Result<Vault> VaultWithNotes(Device& a, const fs::path& folder, int notes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  TAVRY_RETURN_IF_ERROR(a.svc->folders().CreateVault(kWindow, folder.string()));
  // Waits up to kCoordinatorWait for the vault to open; a null coordinator is the sign that it did
  // not.
  Vault vault = a.svc->CoordinatorWait(kWindow, kCoordinatorWait).coord;
  if (vault == nullptr) return base::Error::New("A's vault did not open");
  // B finds a vault's folder by its id among the recent vaults, which here are A's too.
  ForgetVault(folder.string());
  TAVRY_RETURN_IF_ERROR(WriteNotes(a, *vault, notes, "Note"));
  return vault;
}

}  // namespace

// The identity is declared before the service, so it exists when the service is built from it and
// is released after it.
Device::Device(const std::string& folder)
    : identity(MakeFolderIdentityAt(folder)), svc(std::make_unique<VaultService>(identity)) {}

Device::~Device() { svc->Shutdown(); }

std::string NoteName(int i, const std::string& prefix) {
  return prefix + " " + std::to_string(i) + ".md";
}

// Goes by path alone and looks up every number, so a gap doesn't end the count: with notes 0 and 2
// of 3 present it returns 2.
int NotesHeld(reconcile::Coordinator& vault, int notes, const std::string& prefix) {
  int held = 0;
  for (int i = 0; i < notes; ++i) {
    if (vault.notes().NoteIDForPath(NoteName(i, prefix))) ++held;
  }
  return held;
}

// Two notes with prefix "Note" become "Note 0.md" and "Note 1.md". The single sync follows the
// last note; if a note fails, the earlier ones stay in the vault without it.
base::Result<void> WriteNotes(Device& device, reconcile::Coordinator& vault, int notes,
                              const std::string& prefix) {
  for (int i = 0; i < notes; ++i) {
    TAVRY_RETURN_IF_ERROR(vault.edits().CreateNote(
        NoteName(i, prefix), "# " + prefix + " " + std::to_string(i) + "\n\nWritten on A.\n"));
  }
  return device.svc->ops().SyncAllFor(vault, "Sync now", false);
}

// The state is checked before the clock, so it is asked at least once even with a wait of zero. A
// slow check can overrun the wait, as the deadline is read between checks.
bool WaitFor(std::chrono::seconds wait, const std::function<bool()>& state) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!state()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

base::Result<std::unique_ptr<Device>> MakeFirstDevice(const Options& options, Vault& vault) {
  const fs::path dir = fs::absolute(options.dir);
  TAVRY_RETURN_IF_ERROR(KeepEverythingIn(dir));
  // Set before A's service exists, and shared by B, which is made later in the same process.
  setenv("TAVRY_CLOUD_ADDR", options.node.c_str(), 1);
  TAVRY_RETURN_IF_ERROR(FoundPerson(dir / "a-identity"));
  auto a = std::make_unique<Device>((dir / "a-identity").string());
  TAVRY_ASSIGN_OR_RETURN(vault, VaultWithNotes(*a, dir / "Notes", options.notes));
  return a;
}

PairedDevices::PairedDevices(const Options& options) : options_(options) {}

base::Result<std::unique_ptr<PairedDevices>> PairedDevices::Make(const Options& options) {
  // Plain new, because make_unique can't reach the private constructor. An early return below
  // destroys whatever has been built so far.
  std::unique_ptr<PairedDevices> two(new PairedDevices(options));
  TAVRY_ASSIGN_OR_RETURN(two->a_, MakeFirstDevice(options, two->va_));
  const fs::path dir = fs::absolute(options.dir);
  std::error_code ec;
  fs::create_directories(dir / "b-identity", ec);
  two->b_ = std::make_unique<Device>((dir / "b-identity").string());
  two->a_->identity->StartPersonMailbox();
  two->b_->identity->StartPersonMailbox();
  TAVRY_ASSIGN_OR_RETURN(std::string link, two->a_->svc->pairing().StartPairing(kWindow));
  TAVRY_ASSIGN_OR_RETURN(VaultInfo opened, two->b_->svc->pairing().PairDevice(kWindow, link));
  if (opened.path.empty()) return base::Error::New("the pairing named no vault to open");
  two->vb_ = two->b_->svc->CoordinatorWait(kWindow, kCoordinatorWait).coord;
  if (two->vb_ == nullptr) return base::Error::New("B's vault did not open");
  // B's records of the vault reach A by the person mailbox.
  two->a_->identity->PersonMailboxFast(options.wait);
  two->b_->identity->PersonMailboxFast(options.wait);
  return two;
}

// Needs both vaults open: it dereferences vb_, so it must not be called after TakeBOffline.
PairOutcome PairedDevices::Look() {
  PairOutcome out{.notes = options_.notes, .notes_b = NotesHeld(*vb_, options_.notes)};
  for (const RingDevice& d : a_->svc->ops().Devices(*va_)) {
    out.b_in_a_keyring |= d.id == vb_->DeviceId();
  }
  // No round for A's vault simply counts as no session.
  syncround::VaultRound* round = syncround::VaultRound::Of(*va_);
  out.session =
      round != nullptr && round->sessions().Get(va_->VaultId(), vb_->DeviceId()) != nullptr;
  return out;
}

PairOutcome PairedDevices::WaitUntilItHolds() {
  PairOutcome out = Look();
  // Each look replaces `out`, so after a timeout the caller gets the latest state and can see
  // which sign is missing.
  WaitFor(options_.wait, [&] { return (out = Look()).Holds(); });
  return out;
}

}  // namespace tavry::persons
