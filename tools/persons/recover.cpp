// "recover": A makes a recovery phrase; a new machine with an empty identity folder becomes A's
// person from the words, makes the vault's folder from its entry and syncs it.
#include <filesystem>
#include <memory>
#include <string>

#include "base/crypto.h"
#include "identity/identity.h"
#include "nlohmann/json.hpp"
#include "persons/devices.h"
#include "persons/persons.h"
#include "tavry/host/identity/recovery.h"
#include "tavry/host/known_vaults.h"

namespace tavry::persons {
namespace {

namespace fs = std::filesystem;

constexpr appshell::ViewId kWindow = 1;

std::vector<vident::RootEntry> RootsIn(const Device& device) {
  auto dir = device.identity->IdentityDir();
  return dir.ok() ? identity::LocalRootsAt(*dir + "/user.json") : std::vector<vident::RootEntry>{};
}

bool SameRoots(const Device& a, const Device& b) {
  const std::vector<vident::RootEntry> x = RootsIn(a), y = RootsIn(b);
  return !x.empty() && x.size() == y.size() &&
         std::equal(x.begin(), x.end(), y.begin(), [](const auto& l, const auto& r) {
           return l.root == r.root && l.created_at == r.created_at;
         });
}

// Whether A's set carries the vault's entry with its keys, which the phrase then brings back.
bool EntryKept(Device& a, const vsync::VaultID& vault) {
  auto set = a.identity->LocalPersonSet();
  const PersonVault* entry = set.ok() ? set->Find(vault) : nullptr;
  return entry != nullptr && entry->carries_keys && !entry->node.empty();
}

// Whether A's set lists `device` as one of the person's live devices.
bool NamesDevice(Device& a, const vsync::DeviceID& device) {
  auto set = a.identity->LocalPersonSet();
  const PersonDevice* named = set.ok() ? set->Device(device) : nullptr;
  return named != nullptr && named->revoked_at == 0;
}

}  // namespace

base::Result<RecoverOutcome> Recover(const Options& options) {
  // Declared before the vaults: a service shuts down after its vaults are let go.
  std::unique_ptr<Device> a;
  Vault va;
  TAVRY_ASSIGN_OR_RETURN(a, MakeFirstDevice(options, va));
  a->identity->StartPersonMailbox();
  if (!WaitFor(options.wait, [&] { return EntryKept(*a, va->VaultId()); })) {
    return base::Error::New("A's person set never carried the vault's entry");
  }
  TAVRY_ASSIGN_OR_RETURN(std::string words, a->svc->recovery().CreateRecoveryPhrase(false));

  const fs::path dir = fs::absolute(options.dir) / "new-identity";
  std::error_code ec;
  fs::create_directories(dir, ec);
  Device fresh(dir.string());  // before `vb`, for the same reason
  fresh.identity->StartPersonMailbox();
  TAVRY_RETURN_IF_ERROR(fresh.svc->recovery().RecoverWithPhrase(words, ""));
  RecoverOutcome out{.notes = options.notes, .same_roots = SameRoots(*a, fresh)};
  TAVRY_ASSIGN_OR_RETURN(VaultInfo opened,
                         fresh.svc->known().OpenKnownVault(kWindow, base::Hex(va->VaultId())));
  if (opened.path.empty()) return base::Error::New("the recovered vault did not open");
  Vault vb = fresh.svc->CoordinatorWait(kWindow, kCoordinatorWait).coord;
  if (vb == nullptr) return base::Error::New("the recovered vault did not open");
  WaitFor(options.wait,
          [&] { return (out.notes_new = NotesHeld(*vb, options.notes)) == out.notes; });
  // What the recovered machine writes reaches the device that survived, which names it. Its
  // first rounds may meet A before A heard of it; what A holds then is the outcome.
  (void)WriteNotes(fresh, *vb, kWrittenAfter, "Recovered");
  a->identity->PersonMailboxFast(options.wait);
  const std::optional<vsync::DeviceID> person_device = fresh.identity->LocalPersonDevice();
  if (!person_device) return base::Error::New("the recovered machine keeps no person device");
  WaitFor(options.wait, [&] {
    out.named_on_a = NamesDevice(*a, *person_device);
    out.notes_on_a = NotesHeld(*va, kWrittenAfter, "Recovered");
    return out.named_on_a && out.notes_on_a == kWrittenAfter;
  });
  return out;
}

std::string Describe(const RecoverOutcome& outcome) {
  nlohmann::ordered_json line = {{"same_roots", outcome.same_roots},
                                 {"notes_new", outcome.notes_new},
                                 {"named_on_a", outcome.named_on_a},
                                 {"notes_on_a", outcome.notes_on_a}};
  return line.dump() + "\n";
}

}  // namespace tavry::persons
