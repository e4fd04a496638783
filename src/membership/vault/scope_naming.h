// What this person records of names in the vault's scopes: their own name in the home scope and
// in every held scope, and, as somebody who manages a scope, the name of a member, an invitee or a
// share link before anybody redeemed it. Every name is a signed field of the scope's profiles
// document (notedoc/manifest/profiles.h).
//
//   ScopeNaming naming(vault, rights.Names(), rights.Identity());
//   naming.SetSelfName("Ann").value();                      // the vault and the held scopes
//   naming.NameInScope(scope_hex, link_id, "Bob").value();  // who the link is for
//
// A held scope in which this person recorded a name other than their vault name keeps it. Names
// that could not be shown (scope_names.h) are refused rather than recorded to no effect.
//
// Thread safety: every method may be called from any thread while the vault is open; each edit
// works on a copy of the profiles document loaded for it, and concurrent edits merge.
#ifndef TAVRY_MEMBERSHIP_VAULT_SCOPE_NAMING_H_
#define TAVRY_MEMBERSHIP_VAULT_SCOPE_NAMING_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crdt/doc.h"
#include "membership/vault/vault_identity.h"
#include "membership/vault/vault_names.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

inline constexpr std::string_view kNobodyToName = "there is nobody to name";
inline constexpr std::string_view kNameNotRemovable =
    "a name given to somebody can be changed but not removed";
inline constexpr std::string_view kMayNotName =
    "only somebody who can invite people to this share can say what they are called";
inline constexpr std::string_view kNoSuchPersonToName =
    "this share has no such person and no invitation waiting for one";
inline constexpr std::string_view kNameNotShowable =
    "a name is at most 256 bytes of text without control or direction characters";

// "not a scope id: %q".
base::Error NotAScope(std::string_view text);

class ScopeNaming {
 public:
  // REQUIRES: `vault` and `names` outlive the value. `identity` null: nothing can be signed.
  ScopeNaming(reconcile::Coordinator& vault, VaultNames& names,
              std::shared_ptr<const VaultIdentity> identity);

  // Loads the scope's profiles document, runs `edit` and, when it reports a change, commits and
  // announces the document and forgets the resolved names. The load, edit and commit errors.
  using ProfilesEdit = std::function<base::Result<bool>(crdt::Doc&)>;
  base::Result<void> EditScopeProfiles(const vsync::ScopeID& scope, const ProfilesEdit& edit);

  // This person's own name in the scope, verified under their key there; empty without an
  // identity or a readable membership or profiles document.
  std::string ScopeSelfClaim(const vsync::ScopeID& scope) const;
  // Records `name` as this person's own in the scope unless it already is; an empty name writes
  // nothing.
  base::Result<void> SetScopeSelfName(const std::string& name, const vsync::ScopeID& scope);
  // The vault name: the home scope (whose failure is returned), then each held scope whose claim
  // is empty or the previous vault name (failures logged).
  base::Result<void> SetSelfName(const std::string& name);
  // At open: a configured name is recorded and published; without one, this person's own claimed
  // name in the home scope is adopted (a vouched name is not). The name and whether it was
  // adopted.
  struct Adopted {
    std::string name;
    bool adopted = false;
  };
  Adopted AdoptSelfName(const std::string& name, bool configured);
  // The vault name recorded in every held scope where this person is a current member and has
  // no claim yet; failures logged.
  void PublishScopeSelfNames();
  // Names `subject` (a member id, a pending invitation's link id or a person the scope knows) in
  // the scope, as one of its administrators. The refusals above, in the order of the checks.
  base::Result<void> NameInScope(std::string_view scope_hex, const std::string& subject,
                                 const std::string& name);

 private:
  // Logs a failure to record the name in a held scope.
  static void LogScopeFailure(const vsync::ScopeID& scope, const base::Error& error);

  reconcile::Coordinator& vault_;
  VaultNames& names_;
  const std::shared_ptr<const VaultIdentity> identity_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_SCOPE_NAMING_H_
