// The change authority of an open vault: the scope authoriser (scope_authorizer.h) over what the
// vault knows of this person, its founders, its held scopes and its folder rules, installed as
// the store's authoriser so that every change another device signed is judged by its author's
// standing before it lands.
//
//   VaultAuthority::AttachTo(vault, seams, HomeRights::AttachTo(vault, seams, self));
//   VaultAuthority::Of(vault)->SetCeilings(...);      // by the agent ceilings, when attached
//
// Without the agent ceilings no ceiling refuses a change. The shared scopes are those the seams'
// carriage holds when asked, so the sharing code attached later is the one that answers.
//
// Thread safety: every method may be called from any thread while the vault is open; the
// ceilings are set inside OpenOptions::attach, before the store asks anything.
#ifndef TAVRY_MEMBERSHIP_VAULT_VAULT_AUTHORITY_H_
#define TAVRY_MEMBERSHIP_VAULT_VAULT_AUTHORITY_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reconcile/authority/authority_context.h"
#include "reconcile/authority/scope_authorizer.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/vault_seams.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

class HomeRights;

class VaultAuthority final : public reconcile::AuthorityContext {
 public:
  using Ceilings = reconcile::CeilingAnswer(reconcile::CommentsOnlyCheck, const vsync::NoteID&,
                                            const vsync::Attribution&);

  // REQUIRES: `vault`, `seams` and `rights` outlive every question the store asks (they do once
  // attached: the store asks nothing once the vault's tasks stopped, before its parts go).
  VaultAuthority(reconcile::Coordinator& vault, const reconcile::VaultSeams& seams,
                 HomeRights& rights);
  // Makes the authority a part of the vault and the seams' authoriser. Only inside
  // OpenOptions::attach, after the home rights.
  static VaultAuthority& AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                                  HomeRights& rights);
  // The attached authority; null when none is.
  static VaultAuthority* Of(reconcile::Coordinator& vault);

  // The agent ceilings' answer; empty: no ceiling refuses.
  void SetCeilings(std::function<Ceilings> ceilings) { ceilings_.Set(std::move(ceilings)); }
  const reconcile::ScopeAuthorizer& Authorizer() const { return authorizer_; }

  // ---- AuthorityContext ----
  // The identity's user and its other roots' users; none without an identity.
  std::vector<vsync::UserID16> OwnUsers() const override;
  vsync::ScopeID HomeScope() const override;
  // The home founder the rights trust (founder_pins.h), else the scope's pin.
  std::optional<std::vector<uint8_t>> FounderPin(const vsync::ScopeID& scope) const override;
  std::vector<vsync::ScopeID> HeldScopes() const override;
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note) const override;
  vsync::NoteID ManifestIDFor(const vsync::ScopeID& scope) const override;
  // The meta note is the home scope's log; a held scope's is its own purge document.
  std::optional<vsync::ScopeID> PurgeScopeOf(const vsync::NoteID& log) const override;
  // The folder and group rules of that state of the home document, along the note's folders.
  reconcile::FolderRole FolderRoleOf(const crdt::Doc& home, const std::string& member_hex,
                                     const vsync::NoteID& note) const override;
  reconcile::CeilingAnswer CeilingRefuses(reconcile::CommentsOnlyCheck comments_only,
                                          const vsync::NoteID& note,
                                          const vsync::Attribution& author) const override;

 private:
  const reconcile::VaultSeams& seams_;
  HomeRights& rights_;
  const vsync::ScopeID home_;
  reconcile::AtomicHook<Ceilings> ceilings_;
  reconcile::ScopeAuthorizer authorizer_;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_VAULT_AUTHORITY_H_
