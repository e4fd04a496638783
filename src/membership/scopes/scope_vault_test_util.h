// An open vault with this person's identity, the home rights and the scope registry attached as
// the program attaches them, and the means to put scope membership documents and held keys in
// place.
//
//   ScopeVault v;                                    // RecordingSteps stand in for the others
//   v.Scope(s, {.founder = v.identity->user.sign_pub, .notes = 200});
//   v.Hold({s});                                     // its key in scopes.json
//   v.registry->RefreshScopes();
#ifndef TAVRY_MEMBERSHIP_SCOPES_SCOPE_VAULT_TEST_UTIL_H_
#define TAVRY_MEMBERSHIP_SCOPES_SCOPE_VAULT_TEST_UTIL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "membership/scopes/refresh_steps.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/test_dir_test_util.h"
#include "vident/identity.h"

namespace tavry::membership {

// What a scope's membership document holds.
struct ScopeDocSpec {
  std::vector<uint8_t> founder = {};  // empty: none
  int notes = 0;                      // live entries, each with a key sealed under Key(scope)
  bool own_notes = false;             // each entry tagged as the scope's own note
  // Further live entries tagged as the scope's own, each with the key given for it, by its
  // combined generation, when there is one.
  std::vector<vsync::NoteID> claims = {};
  std::map<vsync::NoteID, std::pair<uint32_t, base::Key32>> claim_keys = {};
};

class ScopeVault {
 public:
  // Opens a new vault; `steps` null: RecordingSteps (kept in `recording`).
  explicit ScopeVault(std::shared_ptr<RefreshSteps> steps = nullptr);
  ~ScopeVault();
  ScopeVault(const ScopeVault&) = delete;
  ScopeVault& operator=(const ScopeVault&) = delete;

  // Closes the vault and opens it again from its folder.
  void Reopen();
  // Commits the membership document of `scope` as `spec` says, straight into the store.
  void Scope(const vsync::ScopeID& scope, const ScopeDocSpec& spec);
  // Stores generation 0 keys (KeyOf(scope)) for `scopes` in the keys file.
  void Hold(const std::vector<vsync::ScopeID>& scopes);
  static base::Key32 KeyOf(const vsync::ScopeID& scope);
  vsync::KeyringPtr Ring() const;

  reconcile::TestDir dir;
  const vident::Root person;
  std::shared_ptr<RefreshSteps> steps;
  std::shared_ptr<RecordingSteps> recording;  // null when the caller gave its own steps
  std::shared_ptr<const VaultIdentity> identity;
  std::unique_ptr<reconcile::Coordinator> vault;
  ScopeRegistry* registry = nullptr;

 private:
  void Open();
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SCOPE_VAULT_TEST_UTIL_H_
