// A device of one vault as the program opens it: this person's identity, the home rights, the
// shared scopes, the scope registry with sharing's refresh steps, in a folder of its own; and
// the people and scopes a test sets around it.
//
//   SharingDevice d;
//   vsync::ScopeID s = *ScopeFounding(*d.vault).CreateScope("Trip");
//   vsync::NoteID n = d.Note("Plan.md", "# Plan\n");
//   HomeMember reader = d.AddHomeMember("reader");   // certified by this person
//   vsync::ScopeID theirs = d.HoldScopeFoundedBy(reader.key);
//   d.Reopen();
#ifndef TAVRY_SHARING_SHARING_VAULT_TEST_UTIL_H_
#define TAVRY_SHARING_SHARING_VAULT_TEST_UTIL_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/roster.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/test_dir_test_util.h"
#include "sharing/shared_scopes.h"
#include "sharing/sharing_steps.h"

namespace tavry::sharing {

// Somebody else: a signing pair and the member id it gives, and the box pair what is sealed to
// them opens with.
struct HomeMember {
  std::string id;
  base::Ed25519Pair key;
  base::X25519Pair box{};
};

// A fresh signing pair and its member id.
HomeMember NewPerson();

struct SharingDevice {
  // `with_person` false: no identity folder, so the vault opens read-only. `limited_to` set: the
  // folder is first made a limited copy of that vault.
  explicit SharingDevice(bool with_person = true,
                         std::optional<vsync::VaultID> limited_to = std::nullopt);
  ~SharingDevice();
  SharingDevice(const SharingDevice&) = delete;
  SharingDevice& operator=(const SharingDevice&) = delete;

  void Open();
  void Close();
  void Reopen() {
    Close();
    Open();
  }
  vsync::KeyringPtr Ring() const;
  // The note created at `rel`, stored and indexed.
  vsync::NoteID Note(const std::string& rel, const std::string& body);
  // A member of the home document with `role`, certified by this person (at `at` ms, later
  // times for later certificates of the same member).
  HomeMember AddHomeMember(const std::string& role, int64_t at = 1000);
  void CertifyAtHome(const HomeMember& m, const std::string& role, int64_t at);
  // A scope this device holds `key` for (a random one for none), its document founded by
  // `founder` (this person's user there for none), who is its owner; `vault` is the vault the
  // keys name (this one for none).
  vsync::ScopeID HoldScopeFoundedBy(const std::optional<HomeMember>& founder,
                                    const std::optional<vsync::VaultID>& vault = std::nullopt,
                                    const std::optional<base::Key32>& key = std::nullopt);
  // The folder at `path` granted to the scope, signed by this person, without the reconciliation
  // on a background task that ShareFolder starts.
  void Grant(const std::string& path, const vsync::ScopeID& scope);
  // This person's user in `scope`, as somebody a test certifies or signs as.
  HomeMember Me(const vsync::ScopeID& scope) const;
  // `p` on the vault's roster, recorded and signed by this person as an adder does.
  void ListOnRoster(notedoc::Person p);
  // `member` with `role` in `scope`, certified by the scope's founder `by`.
  void CertifyInScope(const vsync::ScopeID& scope, const HomeMember& by, const HomeMember& member,
                      const std::string& role);

  // Parts the program attaches beside sharing's, attached at the next Open.
  std::function<void(reconcile::Coordinator&, reconcile::VaultSeams&)> also_attach;
  reconcile::TestDir identity_dir, vault_dir;
  std::shared_ptr<reconcile::PersonContext> person;
  std::shared_ptr<SharingSteps> steps;
  std::unique_ptr<reconcile::Coordinator> vault;
  identity::PersonInVault* self = nullptr;
  membership::ScopeRegistry* registry = nullptr;
};

// Whole-vault rounds of `devices`, in turn, until `done` holds, for up to a minute; whether it
// did.
bool RoundsUntil(const std::vector<SharingDevice*>& devices, const std::function<bool()>& done);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SHARING_VAULT_TEST_UTIL_H_
