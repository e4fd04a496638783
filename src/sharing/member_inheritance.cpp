/*
 * Walks the scope tree depth first, and at each step reads a scope's manifest into a
 * ParentMembers, then applies that to each child through a CarryEdit run by the registry.
 * Certificates are checked while reading, so the edit works from entries that are already
 * filtered. A child is edited before the walk descends into it, and its manifest is read afresh
 * for its own children, which lets a member travel several levels in one walk. Repeated walks
 * settle, because records that already match are not written again.
 */
#include "sharing/member_inheritance.h"

#include <algorithm>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "identity/person_in_vault.h"
#include "membership/manifest_read.h"
#include "membership/rights/member_chain.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vident/identity.h"

namespace tavry::sharing {
namespace {

// Compared with this person's rank in the child, not with their rank in the parent.
constexpr int kManageRank = 4;

// The carrying edit of one child: the members, their removals and cutoffs, then the devices.
class CarryEdit {
 public:
  CarryEdit(const ParentMembers& from, const vident::User& self, std::string parent_id,
            std::string origin, std::string child_hex)
      : from_(from),
        self_(self),
        child_id_(self.id.Hex()),
        parent_id_(std::move(parent_id)),
        origin_(std::move(origin)),
        child_hex_(std::move(child_hex)),
        now_(base::NowUnixMillis()) {}

  // Returns whether anything was written. The child's members are read once into a const map, so
  // the record pointers handed to Carry and CarryRemoval stay valid while the document changes.
  base::Result<bool> operator()(crdt::Doc& doc) {
    const notedoc::MemberMap have = notedoc::Members(doc);
    auto me = have.find(child_id_);
    if (me == have.end() || !me->second.Active() || notedoc::Rank(me->second.role) < kManageRank) {
      return false;
    }
    bool changed = false;
    for (const auto& [id, m] : from_.members) {
      // This person is skipped under both ids, the one used in the child and the one used in the
      // parent; otherwise the pass could rewrite their own record or add them a second time.
      if (id == child_id_ || id == parent_id_) continue;
      const bool direct = from_.direct.contains(id);
      auto there = have.find(id);
      // A record may be touched when it came from this parent, or when it has no origin and the id
      // is in `direct`. One carried from another parent is left alone even for a direct id, so a
      // removal here does not undo what that parent gave.
      if (there != have.end() && there->second.origin != origin_ &&
          !(direct && there->second.origin.empty())) {
        continue;
      }
      const notedoc::Member* had = there == have.end() ? nullptr : &there->second;
      TAVRY_ASSIGN_OR_RETURN(bool wrote, m.Active() ? Carry(doc, m, had, me->second.role)
                                                    : CarryRemoval(doc, id, had));
      changed = changed || wrote;
    }
    TAVRY_ASSIGN_OR_RETURN(bool devices, CarryDevices(doc));
    return changed || devices;
  }

 private:
  // A live parent member: written new, or re-admitted when their carried role changed. One the
  // child holds removed stays removed.
  base::Result<bool> Carry(crdt::Doc& doc, const notedoc::Member& m, const notedoc::Member* had,
                           const std::string& my_role) {
    // Nobody is given a role above this person's own: with this person at rank 4, a parent role of
    // rank 5 becomes theirs, while one of rank 3 is kept.
    const std::string role = notedoc::Rank(m.role) > notedoc::Rank(my_role) ? my_role : m.role;
    const std::string origin = from_.direct.contains(m.id) ? "" : origin_;
    // Only role and origin are compared, so a member whose keys or person alone differ is not
    // rewritten.
    if (had != nullptr && (!had->Active() || (had->role == role && had->origin == origin))) {
      return false;
    }
    notedoc::Member rec{.id = m.id,
                        .sign_pub = m.sign_pub,
                        .box_pub = m.box_pub,
                        .role = role,
                        .added_by = child_id_,
                        .added_at = now_,
                        .origin = origin,
                        .person = m.person};
    // The signature covers the binding of this child and the record, so the fields are filled in
    // first and the certificate is added last.
    const auto cert =
        base::Ed25519Sign(self_.sign_priv.span(), notedoc::MemberBinding(child_hex_, rec));
    rec.cert.assign(cert.begin(), cert.end());
    if (had == nullptr) return notedoc::PutMember(doc, rec);
    return notedoc::ReadmitMemberAs(doc, m.id, rec);
  }

  // A parent member removed: the cutoff once, then the removal, for a member the child has.
  base::Result<bool> CarryRemoval(crdt::Doc& doc, const std::string& id,
                                  const notedoc::Member* had) {
    // A member the child never had needs neither a cutoff nor a removal.
    if (had == nullptr) return false;
    bool changed = false;
    auto cutoff = from_.cutoffs.find(id);
    // The cutoff goes in before the removal, and a failure here returns with the member still in
    // place. It is also written for a member the child already removed, which is why the inactive
    // case below returns `changed` and not false.
    if (cutoff != from_.cutoffs.end() && !cutoff->second.empty() &&
        !notedoc::CutoffRecorded(doc, id)) {
      TAVRY_ASSIGN_OR_RETURN(changed, notedoc::SetCutoffBy(doc, id, cutoff->second, child_id_,
                                                           self_.sign_priv.span()));
    }
    if (!had->Active()) return changed;
    TAVRY_ASSIGN_OR_RETURN(
        bool removed, notedoc::RemoveMemberBy(doc, id, child_id_, now_, self_.sign_priv.span()));
    return changed || removed;
  }

  // Owners are looked up among the parent's members, and only live ones have their devices
  // carried.
  base::Result<bool> CarryDevices(crdt::Doc& doc) {
    const notedoc::DeviceMap have = notedoc::Devices(doc);
    bool changed = false;
    for (const auto& [id, d] : from_.devices) {
      if (!d.Active() || d.user == child_id_ || d.user == parent_id_) continue;
      auto member = from_.members.find(d.user);
      if (member == from_.members.end() || !member->second.Active()) continue;
      auto there = have.find(id);
      // An active device record in the child is left as it stands; an absent or inactive one goes
      // to PutDevice, whose answer decides whether it counts as a change.
      if (there != have.end() && there->second.Active()) continue;
      TAVRY_ASSIGN_OR_RETURN(bool wrote, notedoc::PutDevice(doc, d));
      changed = changed || wrote;
    }
    return changed;
  }

  // Both are references: the parent's members and the identity must outlive the edit.
  const ParentMembers& from_;
  const vident::User& self_;
  const std::string child_id_, parent_id_, origin_, child_hex_;
  // Taken once, so all additions and removals of one edit carry the same time.
  const int64_t now_;
};

}  // namespace

bool DeviceCertified(const notedoc::Member& member, const std::string& id,
                     const notedoc::Device& d) {
  std::optional<vsync::ScopeID> device = membership::ParseScope(id);
  // The length has to be checked before the copy below, because `box` holds exactly 32 bytes.
  if (!device || d.box_pub.size() != 32) return false;
  vsync::DeviceID device_id{};
  std::copy(device->begin(), device->end(), device_id.begin());
  std::array<uint8_t, 32> box{};
  std::copy(d.box_pub.begin(), d.box_pub.end(), box.begin());
  return vident::VerifyDeviceCert(member.sign_pub, d.sign_pub, d.cert_at, device_id, box, d.cert);
}

// An unreadable manifest or missing home rights gives an empty result. That carries nothing and
// removes nobody, since the edit acts on listed members only and does not take absence for
// removal. `direct` is left empty here.
ParentMembers MemberInheritance::ReadParent(const vsync::ScopeID& parent) const {
  ParentMembers out;
  auto doc = vault_.records().PeekScopeManifest(parent);
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  if (!doc.ok() || home == nullptr) return out;
  // The home scope is judged from its pinned founder, other scopes from their own pin, or from
  // empty bytes when none is held.
  const membership::rights::Bytes pinned =
      parent == vault_.VaultId()
          ? home->PinnedFounder()
          : home->Pins().Pinned(parent).value_or(membership::rights::Bytes{});
  const std::set<std::string> certified =
      membership::rights::CertifiedMembers(membership::ReadMembership(**doc), pinned);
  // A live member must be certified to be listed; a removed one is kept either way, because
  // CarryRemoval works from its entry.
  for (auto& [id, m] : notedoc::Members(**doc)) {
    if (!m.Active() || certified.contains(id)) out.members.emplace(id, std::move(m));
  }
  // Runs after the members are filled in, so a device whose owner was dropped above is dropped
  // too.
  for (auto& [id, d] : notedoc::Devices(**doc)) {
    auto member = out.members.find(d.user);
    if (member != out.members.end() && member->second.Active() &&
        DeviceCertified(member->second, id, d)) {
      out.devices.emplace(id, std::move(d));
    }
  }
  out.cutoffs = notedoc::Cutoffs(**doc);
  return out;
}

// Levels 0 to 15 do work and 16 returns at once. This also ends a loop in the links: if two scopes
// list each other, the walk alternates between them until the limit, as the test below catches
// only a scope that lists itself.
void MemberInheritance::InheritIntoChildren(int depth, const vsync::ScopeID& scope) const {
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  if (depth >= kInheritDepth || person == nullptr || person->Current() == nullptr) return;
  auto doc = vault_.records().PeekScopeManifest(scope);
  if (!doc.ok()) return;
  const notedoc::ChildGenerations children = notedoc::ScopeChildren(**doc);
  if (children.empty()) return;
  const ParentMembers from = ReadParent(scope);
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  for (const auto& [hex, gens] : children) {
    std::optional<vsync::ScopeID> child = membership::ParseScope(hex);
    // The home is nobody's child: a scope listing it would carry its own members into the
    // vault.
    if (!child || *child == scope || *child == vault_.VaultId() || !ring ||
        !ring->ScopeGenNow(*child)) {
      // A skipped child is not descended into either, so its own children are reached only if
      // another scope lists them.
      continue;
    }
    InheritInto(from, scope, *child);
    InheritIntoChildren(depth + 1, *child);
  }
}

void MemberInheritance::InheritInto(const ParentMembers& from, const vsync::ScopeID& parent,
                                    const vsync::ScopeID& child) const {
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  if (person == nullptr || person->Current() == nullptr || registry == nullptr) return;
  const vident::User self = person->IdentityIn(child);
  CarryEdit edit(from, self, registry->ScopeMemberID(parent), membership::HexScope(parent),
                 membership::HexScope(child));
  // std::ref hands over this very edit without copying it. A failure is only logged, so the walk
  // goes on to the child's own children and its siblings.
  if (auto done = registry->EditScope(child, std::ref(edit)); !done.ok()) {
    base::Logf("[scopes] carrying the members of scope {} into {}: {}", base::Hex(parent),
               base::Hex(child), done.error().Text());
  }
}

}  // namespace tavry::sharing
