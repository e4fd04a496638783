/*
 * Takes members or a device out of shared scopes and then changes the scope key. Removing members
 * runs in a fixed order: check the right, pull from the node, take one cutoff from the local
 * heads, write cutoffs and removals in a single edit, rotate; a failed edit ends it before the
 * rotation. Removing a device instead walks the scopes held here, editing and rotating them one at
 * a time and gathering the failures. All state lives in the coordinator passed in; nothing is kept
 * between calls.
 */
#include "sharing/scope_removal.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/error_list.h"
#include "base/log.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/scope_members.h"
#include "sharing/scope_rotation.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::sharing {
namespace {

// The lowest certified rank that may remove people: an admin reaches it, a writer does not.
constexpr int kManageRank = 4;

// This person's user in the scope; none without an identity.
std::optional<vident::User> RemoverIn(reconcile::Coordinator& vault, const vsync::ScopeID& scope) {
  identity::PersonInVault* person = identity::PersonInVault::Of(vault);
  if (person == nullptr || person->Current() == nullptr) return std::nullopt;
  return person->IdentityIn(scope);
}

// Whether `self` may remove every one of `members` from the scope whose document is `doc`. The
// readers drop a removal whose signer may not make it, so one written without the right would
// only seem to have taken effect.
bool MayRemove(reconcile::Coordinator& vault, const crdt::Doc& doc, const std::string& self,
               const std::vector<std::string>& members, const vsync::ScopeID& scope) {
  // This person's own rank has to be certified, while the members to be removed are judged by the
  // role in their record. Equal ranks pass, so an admin can remove another admin but not a
  // maintainer.
  const int mine = CertifiedRank(vault, doc, self, scope);
  if (mine < kManageRank) return false;
  const notedoc::ByteString founder = notedoc::Founder(doc);
  const notedoc::MemberMap all = notedoc::Members(doc);
  for (const std::string& id : members) {
    auto it = all.find(id);
    // An id the document does not list has no role to compare and does not hold up the others.
    if (it == all.end()) continue;
    if (notedoc::Rank(it->second.role) > mine) return false;
    // Compared by signing key, not by id or role, so the founder stays protected whatever role
    // their record shows. Without a recorded founder the comparison is skipped, since an empty key
    // would match a record that has none.
    if (!founder.empty() && it->second.sign_pub == founder) return false;
  }
  return true;
}

base::Result<void> CheckRight(reconcile::Coordinator& vault, const crdt::Doc& doc,
                              const std::string& self, const std::vector<std::string>& members,
                              const vsync::ScopeID& scope) {
  if (MayRemove(vault, doc, self, members, scope)) return base::Ok();
  return base::Error::New(std::string(kMayNotRemove));
}

}  // namespace

base::Result<void> RevokeFromScope(reconcile::Coordinator& vault, const std::string& member,
                                   const vsync::ScopeID& scope) {
  // A list of one also decides the wording of a failed rotation: the member's short id instead of
  // a count.
  return RevokeManyFromScope(vault, {member}, scope);
}

base::Result<void> RevokeManyFromScope(reconcile::Coordinator& vault,
                                       const std::vector<std::string>& members,
                                       const vsync::ScopeID& scope) {
  if (members.empty()) return base::Ok();
  const std::optional<vident::User> self = RemoverIn(vault, scope);
  if (!self) return base::Error::New(std::string(membership::kNoSigningKey));
  const std::string self_id = self->id.Hex();
  {
    TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc,
                           vault.records().PeekScopeManifest(scope));
    // Asked before the pull, so a refusal costs no traffic and leaves no trace. The block also
    // lets go of the peeked document, which the pull may make out of date.
    TAVRY_RETURN_IF_ERROR(CheckRight(vault, *doc, self_id, members, scope));
  }
  // What the node holds counts toward the cutoff; without it, this device's heads do.
  if (vault.sync().cloud().HasCloudURL()) (void)SyncScopeWithNode(vault, scope);
  // Taken once, after the pull and before the edit, so every member in the list is measured
  // against the same heads.
  const notedoc::Cutoff cutoff = CutoffMap(vault, scope);
  const int64_t now = base::NowUnixMillis();
  TAVRY_RETURN_IF_ERROR(membership::ScopeRegistry::Of(vault)->EditScope(
      scope, [&](crdt::Doc& doc) -> base::Result<bool> {
        // The pull may have brought changes of the document in.
        TAVRY_RETURN_IF_ERROR(CheckRight(vault, doc, self_id, members, scope));
        bool changed = false;
        for (const std::string& id : members) {
          // Skipping only leaves out the records: a list holding just this person changes nothing
          // in the document, yet the key is still rotated below.
          if (id == self_id) continue;
          TAVRY_ASSIGN_OR_RETURN(
              bool cut, notedoc::SetCutoffBy(doc, id, cutoff, self_id, self->sign_priv.span()));
          TAVRY_ASSIGN_OR_RETURN(
              bool removed, notedoc::RemoveMemberBy(doc, id, self_id, now, self->sign_priv.span()));
          // Either record counts by itself. Somebody the document does not list gets a cutoff
          // without a removal, and the edit still reports a change.
          changed = changed || cut || removed;
        }
        return changed;
      }));
  // Also when nothing changed: a removal repeated after a failed rotation rotates again.
  if (auto rotated = RotateScopeKey(vault, scope); !rotated.ok()) {
    return base::Error::Wrap(fmt::format("{} no longer accepted as a writer, but the scope key "
                                         "could not be rotated, so they can still read what is "
                                         "written next: ",
                                         WhoIsNoLongerAccepted(members)),
                             rotated.error());
  }
  return base::Ok();
}

base::Result<void> RevokeDeviceFromScopes(reconcile::Coordinator& vault,
                                          const vsync::DeviceID& device) {
  // The shared pointer keeps this set alive for the whole loop, even though each rotation
  // refreshes the scopes of the current keyring.
  const std::shared_ptr<const vsync::ScopeSet> set = vault.sync().CurrentKeyring()->Scopes();
  if (set->scopes.empty()) return base::Ok();
  identity::PersonInVault* person = identity::PersonInVault::Of(vault);
  if (person == nullptr || person->Current() == nullptr) {
    return base::Error::New(std::string(membership::kNoSigningKey));
  }
  const int64_t now = base::NowUnixMillis();
  base::ErrorList failed;
  for (const auto& [scope, keys] : set->scopes) {
    // The signer and the device's key are both asked for per scope, so neither can be carried over
    // from one turn of the loop to the next.
    const vident::User by = person->IdentityIn(scope);
    const std::array<uint8_t, 32> key = person->DeviceKeyIn(scope, device).pub;
    bool changed = false;
    auto edited = membership::ScopeRegistry::Of(vault)->EditScope(
        scope, [&](crdt::Doc& doc) -> base::Result<bool> {
          // The flag is read after the edit, so it starts over inside the closure and describes
          // only its latest run.
          changed = false;
          for (const auto& [name, record] : notedoc::Devices(doc)) {  // in name order
            // The four-iterator form compares lengths too, so a record with a key shorter or
            // longer than 32 bytes is no match and is not read past its end.
            if (!std::equal(record.sign_pub.begin(), record.sign_pub.end(), key.begin(),
                            key.end())) {
              continue;
            }
            TAVRY_ASSIGN_OR_RETURN(
                bool revoked,
                notedoc::RevokeDeviceBy(doc, name, by.id.Hex(), now, 0, by.sign_priv.span()));
            // One device may be recorded under several names. Two matching records still lead to
            // one edit and one rotation.
            changed = changed || revoked;
          }
          return changed;
        });
    if (!edited.ok()) {
      base::Logf("[scopes] recording the removal of a device from scope {}: {}",
                 vsync::ShortHex(scope), edited.error().Text());
      failed.Add(base::Error::Wrap(
          fmt::format("the device could not be recorded as removed from scope {}, so it can still "
                      "read what is written next: ",
                      vsync::ShortHex(scope)),
          edited.error()));
      continue;
    }
    // A scope that never recorded the device, or has it revoked already, keeps its key.
    if (!changed) continue;
    if (auto rotated = RotateScopeKey(vault, scope); !rotated.ok()) {
      base::Logf("[scopes] rotating scope {} after removing a device: {}", vsync::ShortHex(scope),
                 rotated.error().Text());
      failed.Add(base::Error::Wrap(
          fmt::format("the device is recorded as removed from scope {}, but the key could not "
                      "be rotated, so it can still read what is written next: ",
                      vsync::ShortHex(scope)),
          rotated.error()));
    }
  }
  return failed.Joined();
}

base::Result<void> SyncScopeWithNode(reconcile::Coordinator& vault, const vsync::ScopeID& scope) {
  TAVRY_ASSIGN_OR_RETURN(
      std::unique_ptr<reconcile::CloudBlobPeer> bucket,
      reconcile::DialScopeBucket(vault.sync().cloud().CloudDial(),
                                 reconcile::VaultArmingKeys(vault, nullptr), scope));
  vsync::RoundResult pulled =
      vsync::BucketSync(reconcile::ScopeStore::Of(vault)).PullNotes(*bucket);
  // Nothing is placed when the pull reports an error; otherwise the list of landed notes is handed
  // over whole.
  if (!pulled.ok()) return *pulled.error;
  return vault.incoming().ApplyChanged(std::move(pulled.landed));
}

notedoc::Cutoff CutoffMap(reconcile::Coordinator& vault, const vsync::ScopeID& scope) {
  notedoc::Cutoff cutoff;
  // The vault's own id is not a shared scope, so there is nothing to cut off.
  if (scope == vault.VaultId()) return cutoff;
  auto doc = vault.records().PeekScopeManifest(scope);
  if (!doc.ok()) {
    base::Logf("[scopes] cannot read the manifest of scope {}; serving it nothing: {}",
               vsync::ShortHex(scope), doc.error().Text());
    // An unreadable manifest gives an empty map rather than an error, so a caller cannot tell it
    // from a scope without notes except by the log.
    return cutoff;
  }
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault);
  for (const auto& [hex, entry] : notedoc::ScopeNotes(**doc)) {
    std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    // Malformed ids and entries that are no longer live are left out, which means the cutoff says
    // nothing about those notes.
    if (!note || !entry.Live()) continue;
    auto heads = docs.HeadsOf(*note);
    // A note the store has no heads for gets no entry at all, not an empty frontier.
    if (heads.ok() && !heads->empty()) cutoff[hex] = vsync::FormatFrontier(*heads);
  }
  return cutoff;
}

int64_t QuarantinedChanges(reconcile::Coordinator& vault) {
  return static_cast<int64_t>(reconcile::ScopeStore::Of(vault).ingest().quarantine().size());
}

std::string WhoIsNoLongerAccepted(const std::vector<std::string>& members) {
  // The verb belongs to the returned text, since the caller's sentence goes on with "no longer
  // accepted". An id of 3f2a9c01aaaa... gives "3f2a 9c01 is"; the count in the other form is the
  // length of the list, so an id given twice counts twice.
  if (members.size() == 1) return ShortMemberID(members.front()) + " is";
  return fmt::format("{} people are", members.size());
}

}  // namespace tavry::sharing
