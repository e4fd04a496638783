#include "keygen/member_removal.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/log.h"
#include "identity/home_chain.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "membership/members_list.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_groups.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/devices.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/home_round.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"

namespace tavry::keygen {
namespace {

using membership::Fingerprint;

// What the checks before the edit settled: who is removed, by whom, and whose devices go.
struct Removal {
  std::string member, person;
  vident::User by;
  std::vector<std::string> devices;
};

base::Result<Removal> Judge(const crdt::Doc& doc, const vsync::ScopeID& home,
                            const membership::VaultIdentity& identity, const std::string& key) {
  TAVRY_RETURN_IF_ERROR(MayRotateHome(doc, home, &identity));
  std::optional<vident::User> by = HomeAdmitter(doc, home, &identity);
  if (!by) return ErrOnlyOwnerOrAdmin;
  const notedoc::MemberMap members = notedoc::Members(doc);
  const std::string member = ResolveMemberKey(members, key);
  auto it = members.find(member);
  if (it == members.end() || !it->second.Active()) {
    return base::Error::New(fmt::format("{} is not a member of this vault", Fingerprint(member)));
  }
  if (membership::HomeUserIDs(identity).contains(member)) {
    return base::Error::New("you cannot remove yourself; another owner has to");
  }
  if (notedoc::Rank(it->second.role) > notedoc::Rank(members.at(by->id.Hex()).role)) {
    return base::Error::New(fmt::format(
        "{} holds a higher role than you and cannot be removed by you", Fingerprint(member)));
  }
  Removal out{.member = member,
              .person = it->second.person.empty() ? member : it->second.person,
              .by = *std::move(by),
              .devices = {}};
  for (const auto& [id, device] : notedoc::Devices(doc)) {
    if (device.user == member && device.Active()) out.devices.push_back(id);
  }
  return out;
}

// The cutoff, the removal and the revocations, in one change.
base::Result<bool> RecordRemoval(crdt::Doc& doc, const Removal& r, const notedoc::Cutoff& cutoff,
                                 int64_t now) {
  const std::string by = r.by.id.Hex();
  const auto key = r.by.sign_priv.span();
  TAVRY_ASSIGN_OR_RETURN(bool changed, notedoc::SetCutoffBy(doc, r.member, cutoff, by, key));
  TAVRY_ASSIGN_OR_RETURN(bool removed, notedoc::RemoveMemberBy(doc, r.member, by, now, key));
  changed = changed || removed;
  for (const std::string& device : r.devices) {
    TAVRY_ASSIGN_OR_RETURN(bool revoked, notedoc::RevokeDeviceBy(doc, device, by, now, 0, key));
    changed = changed || revoked;
  }
  return changed;
}

}  // namespace

std::string ResolveMemberKey(const notedoc::MemberMap& members, const std::string& key) {
  if (auto it = members.find(key); it != members.end() && it->second.Active()) return key;
  std::string only;
  for (const auto& [id, m] : members) {
    if (!m.Active() || m.person != key) continue;
    if (!only.empty()) return key;
    only = id;
  }
  return only.empty() ? key : only;
}

notedoc::Cutoff CutoffAtHeads(vsync::DocStore& docs, const std::vector<vsync::NoteID>& notes) {
  notedoc::Cutoff cutoff;
  for (const vsync::NoteID& note : notes) {
    auto heads = docs.HeadsOf(note);
    if (heads.ok() && !heads->empty())
      cutoff.emplace(vsync::NoteHex(note), vsync::FormatFrontier(*heads));
  }
  return cutoff;
}

base::Result<void> RemoveHomeKey(reconcile::Coordinator& vault, const std::string& key,
                                 HomeKeyRemoval how) {
  identity::SyncForFounder(vault);
  // No round and no other key change runs from here on, so the cutoff is what this device
  // holds when the removal is recorded.
  reconcile::SyncLock::Exclusive locked = vault.sync_lock().Exclude();
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  if (rights == nullptr || rights->Identity() == nullptr) return ErrNoSigningKey;
  const std::shared_ptr<const membership::VaultIdentity> identity = rights->Identity();
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault);
  // Read from the store's cache: under the key lock nothing changes it but this removal.
  TAVRY_ASSIGN_OR_RETURN(const std::shared_ptr<const crdt::Doc> doc,
                         vault.records().PeekManifest());
  TAVRY_ASSIGN_OR_RETURN(const Removal removal, Judge(*doc, vault.VaultId(), *identity, key));

  // The bucket may hold writing of theirs this device has not seen; without it the cutoff is
  // what this device holds.
  if (auto round = vault.sync().home_round().Now(); !round.ok()) {
    base::Logf("[identity] the cutoff of {} is taken from this device's notes: {}",
               Fingerprint(removal.member), round.error().Text());
  }
  auto stored = docs.Notes();
  const notedoc::Cutoff cutoff =
      CutoffAtHeads(docs, stored.ok() ? *stored : std::vector<vsync::NoteID>{});
  const int64_t now = base::NowUnixMillis();
  const uint16_t gen = vault.sync().CurrentKeyring()->HomeKey().gen;
  TAVRY_RETURN_IF_ERROR(rights->EditStatements(
      std::nullopt, [&](crdt::Doc& d) { return RecordRemoval(d, removal, cutoff, now); }));
  HomeKeys* keys = HomeKeys::Of(vault);
  // Owed before anything else can fail, so that a restart or a failed step leaves the rotation
  // to be tried again rather than the member reading on.
  if (keys != nullptr) keys->OweRemovalRotation({.member = removal.member, .at = now, .gen = gen});
  if (!how.keep_groups) {
    membership::VaultPermissions permissions(vault, *rights, identity);
    TAVRY_RETURN_IF_ERROR(
        membership::VaultGroups(permissions).RetireGroupMemberships(removal.person));
  }
  if (keys != nullptr) keys->RotatePastRemoval(removal.member);
  return base::Ok();
}

base::Result<void> RemoveHomeMember(reconcile::Coordinator& vault, const std::string& key) {
  return RemoveHomeKey(vault, key, {});
}

}  // namespace tavry::keygen
