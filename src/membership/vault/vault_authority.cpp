/*
 * Answers the store's questions about who may change what, by putting together the home rights,
 * the seams' carriage and the optional ceilings. AttachTo builds one authority, gives its
 * authorizer to the seams and stores the authority in the vault, where Of finds it again. The
 * authorizer is built over the authority itself, so its questions come back into the const
 * overrides here. Those ask the rights, carriage and ceilings anew on each call; only the home
 * scope's ID is fixed at construction.
 */
#include "membership/vault/vault_authority.h"

#include <algorithm>

#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/vault_part.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {

namespace {

// What the vault keeps so that VaultAuthority::Of finds the authority the store asks. Named apart
// from the home rights' own holder: with clang's type names, dynamic_cast takes two classes of one
// name in different files' anonymous namespaces for one class.
class AuthorityHolder final : public reconcile::VaultPart {
 public:
  explicit AuthorityHolder(std::shared_ptr<VaultAuthority> authority)
      : authority(std::move(authority)) {}
  // Shared rather than unique, because the seams' authorizer pointer counts on the same ownership.
  const std::shared_ptr<VaultAuthority> authority;
};

// The answers without a role stay distinct: nothing set when no rules apply, `applies` alone when
// the rules give nothing, and `undecided` on top when they cannot tell.
reconcile::FolderRole FromRules(const rights::FolderRole& rules) {
  switch (rules.answer) {
    case rights::FolderAnswer::kNoRulesApply:
      return {};
    case rights::FolderAnswer::kUndecided:
      return {.role = "", .applies = true, .gives = false, .undecided = true};
    case rights::FolderAnswer::kNoRole:
      return {.role = "", .applies = true, .gives = false};
    case rights::FolderAnswer::kRole:
      return {.role = rules.role, .applies = true, .gives = true};
  }
  // Reached only by a value that no case names, which then counts as no rules applying.
  return {};
}

}  // namespace

// Members are built in declaration order, so `authorizer_` comes last and gets a context whose
// other fields are ready.
VaultAuthority::VaultAuthority(reconcile::Coordinator& vault, const reconcile::VaultSeams& seams,
                               HomeRights& rights)
    : seams_(seams),
      rights_(rights),
      home_(vault.VaultId()),
      authorizer_(*this, reconcile::ScopeStore::Of(vault)) {}

VaultAuthority& VaultAuthority::AttachTo(reconcile::Coordinator& vault,
                                         reconcile::VaultSeams& seams, HomeRights& rights) {
  auto authority = std::make_shared<VaultAuthority>(vault, seams, rights);
  // The authoriser lives as long as the authority, which the vault's part keeps until the
  // vault is gone.
  seams.authorizer = std::shared_ptr<vsync::Authorizer>(authority, &authority->authorizer_);
  // The move has to come after the aliasing pointer above is made, since that line still reads
  // `authority`.
  return *vault.Attach(std::make_unique<AuthorityHolder>(std::move(authority))).authority;
}

VaultAuthority* VaultAuthority::Of(reconcile::Coordinator& vault) {
  AuthorityHolder* held = vault.Find<AuthorityHolder>();
  return held == nullptr ? nullptr : held->authority.get();
}

std::vector<vsync::UserID16> VaultAuthority::OwnUsers() const {
  std::vector<vsync::UserID16> out;
  if (const std::shared_ptr<const VaultIdentity>& identity = rights_.Identity()) {
    for (const auto& [hex, user] : HomeUsersOf(*identity)) out.push_back(user.id.bytes);
  }
  return out;
}

vsync::ScopeID VaultAuthority::HomeScope() const { return home_; }

std::optional<std::vector<uint8_t>> VaultAuthority::FounderPin(const vsync::ScopeID& scope) const {
  // A missing pin becomes empty bytes, so the one test below covers both sources and an empty pin
  // is never handed out as a founder.
  rights::Bytes pin = scope == home_ ? rights_.PinnedFounder()
                                     : rights_.Pins().Pinned(scope).value_or(rights::Bytes{});
  if (pin.empty()) return std::nullopt;
  return pin;
}

std::vector<vsync::ScopeID> VaultAuthority::HeldScopes() const {
  std::vector<vsync::ScopeID> held = seams_.carriage->HeldScopes();
  // Drops every occurrence of the home scope and keeps the order of the rest: [A, home, B] becomes
  // [A, B].
  held.erase(std::remove(held.begin(), held.end(), home_), held.end());
  return held;
}

std::vector<vsync::ScopeID> VaultAuthority::ScopesCarrying(const vsync::NoteID& note) const {
  return seams_.carriage->ScopesCarrying(note, home_);
}

vsync::NoteID VaultAuthority::ManifestIDFor(const vsync::ScopeID& scope) const {
  return scope == home_ ? vsync::kHomeManifestID : vsync::ManifestID(scope);
}

std::optional<vsync::ScopeID> VaultAuthority::PurgeScopeOf(const vsync::NoteID& log) const {
  if (vsync::IsMeta(log)) return home_;
  // The log's ID is compared with the one derived from each held scope, so the log of a scope not
  // held gives no answer.
  for (const vsync::ScopeID& scope : HeldScopes()) {
    if (vsync::PurgeID(scope) == log) return scope;
  }
  return std::nullopt;
}

reconcile::FolderRole VaultAuthority::FolderRoleOf(const crdt::Doc& home,
                                                   const std::string& member_hex,
                                                   const vsync::NoteID& note) const {
  return FromRules(rights_.FolderRoleInDoc(home, member_hex, note));
}

reconcile::CeilingAnswer VaultAuthority::CeilingRefuses(reconcile::CommentsOnlyCheck comments_only,
                                                        const vsync::NoteID& note,
                                                        const vsync::Attribution& author) const {
  // Read once into a local, so the null test and the call use the same hook even if it is replaced
  // in between.
  const auto ceilings = ceilings_.Get();
  if (ceilings == nullptr) return {};
  return (*ceilings)(comments_only, note, author);
}

}  // namespace tavry::membership
