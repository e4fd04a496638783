// "pair": devices A and B as the person meets them, each a service over an identity folder of its
// own, in this process.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "nlohmann/json.hpp"
#include "persons/persons.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "syncround/vault_round.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/host_identity.h"
#include "tavry/host/identity/pairing.h"
#include "tavry/host/vault_folders.h"
#include "tavry/host/vault_ops.h"
#include "tavry/host/vault_service.h"
#include "vident/roots.h"

namespace tavry::persons {
namespace {

namespace fs = std::filesystem;
using Vault = std::shared_ptr<reconcile::Coordinator>;

constexpr appshell::ViewId kWindow = 1;

std::string NoteName(int i) { return "Note " + std::to_string(i) + ".md"; }

// One device: its identity folder and its service.
struct Device {
  explicit Device(const std::string& folder)
      : identity(MakeFolderIdentityAt(folder)), svc(std::make_unique<VaultService>(identity)) {}
  ~Device() { svc->Shutdown(); }
  std::shared_ptr<HostIdentity> identity;
  std::unique_ptr<VaultService> svc;
};

// Both services keep this process's settings (the settings file, its folder, the documents folder
// vaults are made in) where two programs would keep one each, all below `dir`.
base::Result<void> KeepEverythingIn(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) {
    return base::Error::New(dir.string() + " is not a new or empty folder");
  }
  for (const char* sub : {"config", "home"}) {
    if (fs::create_directories(dir / sub, ec); ec) {
      return base::Error::New("making " + (dir / sub).string() + ": " + ec.message());
    }
  }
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
  return atomicfile::WriteFile((dir / "user.json").string(), user, 0600);
}

// A's vault of `notes` notes, opened in A's window and pushed to the node.
base::Result<Vault> VaultWithNotes(Device& a, const fs::path& folder, int notes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  TAVRY_RETURN_IF_ERROR(a.svc->folders().CreateVault(kWindow, folder.string()));
  Vault vault = a.svc->CoordinatorWait(kWindow, kCoordinatorWait).coord;
  if (vault == nullptr) return base::Error::New("A's vault did not open");
  // B finds a vault's folder by its id among the recent vaults, which here are A's too.
  ForgetVault(folder.string());
  for (int i = 0; i < notes; ++i) {
    TAVRY_RETURN_IF_ERROR(vault->edits().CreateNote(
        NoteName(i), "# Note " + std::to_string(i) + "\n\nWritten on A.\n"));
  }
  TAVRY_RETURN_IF_ERROR(a.svc->ops().SyncAllFor(*vault, "Sync now", false));
  return vault;
}

int NotesHeld(reconcile::Coordinator& vault, int notes) {
  int held = 0;
  for (int i = 0; i < notes; ++i) {
    if (vault.notes().NoteIDForPath(NoteName(i))) ++held;
  }
  return held;
}

PairOutcome Look(Device& a, reconcile::Coordinator& va, reconcile::Coordinator& vb, int notes) {
  PairOutcome out{.notes = notes, .notes_b = NotesHeld(vb, notes)};
  for (const RingDevice& d : a.svc->ops().Devices(va)) out.b_in_a_keyring |= d.id == vb.DeviceId();
  syncround::VaultRound* round = syncround::VaultRound::Of(va);
  out.session = round != nullptr && round->sessions().Get(va.VaultId(), vb.DeviceId()) != nullptr;
  return out;
}

}  // namespace

base::Result<PairOutcome> Pair(const Options& options) {
  const fs::path dir = fs::absolute(options.dir);
  TAVRY_RETURN_IF_ERROR(KeepEverythingIn(dir));
  setenv("TAVRY_CLOUD_ADDR", options.node.c_str(), 1);
  TAVRY_RETURN_IF_ERROR(FoundPerson(dir / "a-identity"));
  std::error_code ec;
  fs::create_directories(dir / "b-identity", ec);
  Device a((dir / "a-identity").string());
  Device b((dir / "b-identity").string());
  TAVRY_ASSIGN_OR_RETURN(Vault va, VaultWithNotes(a, dir / "Notes", options.notes));
  a.identity->StartPersonMailbox();
  b.identity->StartPersonMailbox();
  TAVRY_ASSIGN_OR_RETURN(std::string link, a.svc->pairing().StartPairing(kWindow));
  TAVRY_ASSIGN_OR_RETURN(VaultInfo opened, b.svc->pairing().PairDevice(kWindow, link));
  if (opened.path.empty()) return base::Error::New("the pairing named no vault to open");
  Vault vb = b.svc->CoordinatorWait(kWindow, kCoordinatorWait).coord;
  if (vb == nullptr) return base::Error::New("B's vault did not open");
  // B's records of the vault reach A by the person mailbox.
  a.identity->PersonMailboxFast(options.wait);
  b.identity->PersonMailboxFast(options.wait);
  const auto until = std::chrono::steady_clock::now() + options.wait;
  PairOutcome out = Look(a, *va, *vb, options.notes);
  while (!out.Holds() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    out = Look(a, *va, *vb, options.notes);
  }
  return out;
}

std::string Describe(const PairOutcome& outcome) {
  nlohmann::ordered_json line = {{"notes_b", outcome.notes_b},
                                 {"b_in_a_keyring", outcome.b_in_a_keyring},
                                 {"session", outcome.session}};
  return line.dump() + "\n";
}

}  // namespace tavry::persons
