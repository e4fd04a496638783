/*
 * Records a member's removal in the home membership document, then ends the person's group
 * memberships unless they are kept, then queues a rotation of the home key. The checks and the
 * removal share one EditStatements callback, so the document that was judged is the one changed.
 * The callback also hands out `person`, which the group step needs.
 */
#include "membership/people/home_key_removal.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/log.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "membership/members_list.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_groups.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::membership {
namespace {

// Rotates the home key past the removed member, as the other rotations do: under the key lock.
void RotateSoon(reconcile::Coordinator& vault) {
  // The task holds `vault` by reference, so the coordinator must outlive it.
  vault.Background([&vault] {
    reconcile::SyncLock::Exclusive locked = vault.sync_lock().Exclude();
    keygen::HomeKeys* keys = keygen::HomeKeys::Of(vault);
    if (keys == nullptr) return;
    // The removal is already recorded by now and the caller may have its answer, so a failure is
    // only logged.
    if (auto rotated = keys->RotateHomeGeneration(); !rotated.ok()) {
      base::Logf("[people] rotating the vault's key past a removed member: {}",
                 rotated.error().Text());
    }
  });
}

}  // namespace

base::Result<void> RemoveHomeKey(reconcile::Coordinator& vault, const std::string& member,
                                 HomeKeyRemoval how) {
  HomeRights* rights = HomeRights::Of(vault);
  if (rights == nullptr || rights->Identity() == nullptr) return keygen::ErrNoSigningKey;
  const std::shared_ptr<const VaultIdentity> identity = rights->Identity();
  const vsync::ScopeID home = vault.VaultId();
  std::string person;
  TAVRY_RETURN_IF_ERROR(
      rights->EditStatements(std::nullopt, [&](crdt::Doc& doc) -> base::Result<bool> {
        const notedoc::MemberMap members = notedoc::Members(doc);
        auto it = members.find(member);
        // A record that is no longer active is refused like a missing one, so removing the same
        // member twice fails the second time.
        if (it == members.end() || !it->second.Active()) {
          return base::Error::New(
              fmt::format("{} is not a member of this vault", Fingerprint(member)));
        }
        if (HomeUserIDs(*identity).contains(member)) {
          return base::Error::New("you cannot remove yourself; another owner has to");
        }
        std::optional<vident::User> by = keygen::HomeAdmitter(doc, home, identity.get());
        if (!by) return keygen::ErrOnlyOwnerOrAdmin;
        // Equal ranks pass; only a strictly higher one is refused. The lookup with `at` relies on
        // the admitting identity having a record in this same document.
        if (notedoc::Rank(it->second.role) > notedoc::Rank(members.at(by->id.Hex()).role)) {
          return base::Error::New(fmt::format(
              "{} holds a higher role than you and cannot be removed by you", Fingerprint(member)));
        }
        // A record that names no person stands for itself, so its member id serves as the person.
        person = it->second.person.empty() ? member : it->second.person;
        return notedoc::RemoveMemberBy(doc, member, by->id.Hex(), base::NowUnixMillis(),
                                       by->sign_priv.span());
      }));
  if (!how.keep_groups) {
    VaultPermissions permissions(vault, *rights, identity);
    TAVRY_RETURN_IF_ERROR(VaultGroups(permissions).RetireGroupMemberships(person));
  }
  RotateSoon(vault);
  return base::Ok();
}

}  // namespace tavry::membership
