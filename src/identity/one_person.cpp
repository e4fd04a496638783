/*
 * Records in scope profiles that several identities belong to one person. PublishMerges goes over
 * the home scope and the joined ones; for each, PublishMerge loads the membership, keeps this
 * person's live identities and has DeclareSameAs write the signed statements into the profiles.
 * Statements already held are skipped, so running it again adds nothing while identities,
 * membership and profiles are unchanged.
 */
#include "identity/one_person.h"

#include "base/clock.h"
#include "base/log.h"
#include "identity/person_in_vault.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/merged_people.h"
#include "notedoc/manifest/profiles.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::identity {
namespace {

// This person's live member identities in the scope: its own user first, then the others.
std::vector<vident::User> Candidates(const PersonInVault& self, const Identity& id,
                                     const notedoc::MemberMap& members,
                                     const vsync::ScopeID& scope) {
  auto live = [&](const vident::User& u) {
    auto m = members.find(u.id.Hex());
    return m != members.end() && m->second.Active();
  };
  std::vector<vident::User> out;
  if (vident::User own = self.IdentityIn(scope); live(own)) out.push_back(std::move(own));
  // The other roots' users must be derived in the identity space that belongs to this scope's
  // vault, or their ids would not match the member map.
  for (vident::User& other : id.InVaultOthers(self.SpaceOf(self.VaultFor(scope)))) {
    if (live(other)) out.push_back(std::move(other));
  }
  return out;
}

}  // namespace

// Each candidate signs one statement about each of the others with its own key: two candidates
// give two statements, three give six. An error part way leaves the statements already put in the
// document handed in.
base::Result<bool> DeclareSameAs(crdt::Doc& profiles, std::span<const vident::User> candidates,
                                 const std::string& scope_hex, int64_t now) {
  bool wrote = false;
  for (const vident::User& u : candidates) {
    const std::string from = u.id.Hex();
    for (const vident::User& v : candidates) {
      const std::string to = v.id.Hex();
      if (to == from) continue;
      const std::string key = std::string(notedoc::kSameAsPrefix) + to;
      // Without this a repeat run would sign the same value again with a newer time.
      if (auto held = notedoc::SelfField(profiles, from, key); held && held->value == to) continue;
      notedoc::ProfileField f = notedoc::SignSelfField(
          scope_hex, u.sign_priv.span(), {.person = from, .field = key, .value = to, .at = now});
      TAVRY_ASSIGN_OR_RETURN(bool put, notedoc::PutSelfField(profiles, f));
      wrote = wrote || put;
    }
  }
  return wrote;
}

base::Result<void> PublishMerge(reconcile::Coordinator& vault, const vsync::ScopeID& scope) {
  const PersonInVault* self = PersonInVault::Of(vault);
  std::shared_ptr<const Identity> id = self ? self->Current() : nullptr;
  if (!id) return base::Ok();
  // The home scope's membership has a fixed note id, while other scopes derive theirs from the
  // scope id.
  const vsync::NoteID manifest =
      scope == vault.VaultId() ? vsync::kHomeManifestID : vsync::ManifestID(scope);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, reconcile::ScopeStore::Of(vault).Load(manifest));
  const std::vector<vident::User> candidates = Candidates(*self, *id, notedoc::Members(doc), scope);
  // With one live identity there is no pair to declare, so the profiles are not opened for
  // editing.
  if (candidates.size() < 2) return base::Ok();
  const std::string scope_hex = base::Hex(scope);
  const int64_t now = base::NowUnixMillis();
  TAVRY_RETURN_IF_ERROR(vault.records().EditScopeProfiles(scope, [&](crdt::Doc& profiles) {
    return DeclareSameAs(profiles, candidates, scope_hex, now);
  }));
  return base::Ok();
}

void PublishMerges(reconcile::Coordinator& vault) {
  const PersonInVault* self = PersonInVault::Of(vault);
  std::shared_ptr<const Identity> id = self ? self->Current() : nullptr;
  if (!id || id->others.empty()) return;
  std::vector<vsync::ScopeID> scopes{vault.VaultId()};
  for (const vsync::ScopeID& scope : vault.sync().CurrentKeyring()->JoinedScopes()) {
    // Home is already first in the list, so it is not handled twice if the keyring names it too.
    if (scope != scopes.front()) scopes.push_back(scope);
  }
  for (const vsync::ScopeID& scope : scopes) {
    // One scope's failure is logged and the remaining scopes still get their turn.
    if (base::Result<void> done = PublishMerge(vault, scope); !done.ok()) {
      base::Logf("[identity] telling scope {} that this device's identities are one person: {}",
                 vsync::ShortHex(scope), done.error().Text());
    }
  }
}

}  // namespace tavry::identity
