/*
 * Decides whether this person's identities belong to the vault's home, and certifies those that
 * are recorded but still unsigned. Each answer starts from the founder the document names: a key
 * of the wrong length means membership has not arrived, otherwise certificates are followed back
 * to that key. Admission writes to the document it is given, whereas the chain and offer checks
 * only read. None of this consults the founder pin; that comparison is made in founder_trust.cpp.
 */
#include "identity/home_chain.h"

#include "base/crypto.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/values.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/sync_rounds.h"

namespace tavry::identity {
namespace {

constexpr int kAdmitsOthers = 4;  // admin and above admit others

bool FounderKnown(const notedoc::ByteString& founder) { return founder.size() == 32; }

// The record as `by` certifies it at `role`, signed with `priv`.
notedoc::ByteString Signed(const std::string& scope_hex, notedoc::Member record,
                           const std::string& by, const notedoc::Role& role,
                           std::span<const uint8_t, 64> priv) {
  // `record` is a copy, so the caller's stays as it was. The binding is computed after role and
  // admitter are filled in, so PutMemberAdmission must be given the same two values or the
  // signature will not match the stored record.
  record.role = role;
  record.added_by = by;
  const notedoc::ByteString binding = notedoc::MemberBinding(scope_hex, record);
  const std::array<uint8_t, 64> sig = base::Ed25519Sign(priv, binding);
  return notedoc::ByteString(sig.begin(), sig.end());
}

bool Uncertified(const notedoc::MemberMap& members, const std::string& id) {
  auto it = members.find(id);
  return it != members.end() && it->second.cert.empty() && it->second.Active();
}

}  // namespace

notedoc::RedemptionCheck LinkRedemption(const vsync::ScopeID& scope) {
  return notedoc::LinkRedeemed(base::Hex(scope));
}

std::map<std::string, vident::User> HomeUsers(const PersonInVault& self, const Identity& id) {
  std::map<std::string, vident::User> users;
  users.insert_or_assign(id.user.id.Hex(), id.user);
  for (vident::User& other : id.InVaultOthers(self.SpaceOf(self.Home()))) {
    std::string key = other.id.Hex();
    users.insert_or_assign(std::move(key), std::move(other));
  }
  return users;
}

bool HomeChainValid(const crdt::Reader& doc, const vsync::ScopeID& home,
                    const std::string& member) {
  const notedoc::ByteString founder = notedoc::Founder(doc);
  if (!FounderKnown(founder)) return false;
  return notedoc::VerifyMemberChain(doc, base::Hex(home), founder, notedoc::UserIDHex(founder),
                                    LinkRedemption(home), member);
}

base::Result<bool> AdmitMyIDs(crdt::Doc& doc, const vsync::ScopeID& home, const MyUsers& mine) {
  const notedoc::ByteString founder = notedoc::Founder(doc);
  if (!FounderKnown(founder)) return false;
  const std::string founder_id = notedoc::UserIDHex(founder);
  const std::string scope_hex = base::Hex(home);
  bool changed = false;
  // The member map is read once per pass, so someone admitted in one pass can admit others in the
  // next. With an unsigned founder recorded as writer and a second identity, pass one signs the
  // founder as owner; pass two sees that rank and can admit the second. Each useful pass certifies
  // at least one identity, so `mine.size()` passes are enough.
  for (size_t pass = 0; pass < mine.size(); ++pass) {
    const notedoc::MemberMap members = notedoc::Members(doc);
    bool pass_changed = false;
    for (const auto& [user_id, user] : mine) {
      if (!Uncertified(members, user_id)) continue;
      const notedoc::Member& record = members.at(user_id);
      base::Result<bool> put = false;
      // Nobody stands above the founder, so it signs its own record, with an empty admitter.
      if (user_id == founder_id) {
        put = notedoc::PutMemberAdmission(
            doc, user_id, "", Signed(scope_hex, record, "", "owner", user.sign_priv.span()),
            "owner");
      } else {
        for (const auto& [admitter_id, admitter] : mine) {
          auto it = members.find(admitter_id);
          if (admitter_id == user_id || it == members.end() || !it->second.Active() ||
              notedoc::Rank(it->second.role) < kAdmitsOthers ||
              !HomeChainValid(doc, home, admitter_id)) {
            continue;
          }
          const notedoc::Role& role = it->second.role;
          put = notedoc::PutMemberAdmission(
              doc, user_id, admitter_id,
              Signed(scope_hex, record, admitter_id, role, admitter.sign_priv.span()), role);
          // One admission is enough; the first eligible identity in the order of `mine` provides
          // both signature and role.
          break;
        }
      }
      // Admissions already written to `doc` stay there when a later one fails.
      if (!put.ok()) return put.error();
      pass_changed |= *put;
    }
    changed |= pass_changed;
    if (!pass_changed) break;
  }
  return changed;
}

namespace {

// A recorded removal holds when the member removed itself or the remover's chain is valid.
bool RemovalHolds(const crdt::Reader& doc, const vsync::ScopeID& home, const notedoc::Member& m) {
  if (m.removed_at == 0) return false;
  return m.removed_by == m.id || HomeChainValid(doc, home, m.removed_by);
}

}  // namespace

base::Result<void> MayOffer(reconcile::Coordinator& vault) {
  PersonInVault* self = PersonInVault::Of(vault);
  std::shared_ptr<const Identity> id = self != nullptr ? self->Current() : nullptr;
  if (!id)
    return base::Error::New("this device has no identity here, so it cannot pair another device");
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc, vault.records().PeekManifest());
  return MayOfferFrom(*doc, self->Home(), HomeUsers(*self, *id));
}

base::Result<void> MayOfferFrom(const crdt::Reader& doc, const vsync::ScopeID& home,
                                const MyUsers& mine) {
  if (!FounderKnown(notedoc::Founder(doc))) {
    return base::Error::New(
        "this device has not received this vault's membership yet; let it sync, then try again");
  }
  // Removals as the document verifies them: one forged in a member's name reads as none.
  const notedoc::MemberMap members = notedoc::Members(doc);
  for (const auto& [user_id, user] : mine) {
    auto it = members.find(user_id);
    if (it == members.end()) continue;
    // An inactive record is not enough by itself: the removal must also hold, or the member is
    // judged by its chain. The check is needed beside the chain because the chain of a member that
    // removed itself can still verify.
    const bool removed = !it->second.Active() && RemovalHolds(doc, home, it->second);
    if (!removed && HomeChainValid(doc, home, user_id)) return {};
  }
  return base::Error::New(
      "this device is not a member of this vault, so it cannot pair another device into it — a "
      "member has to invite you");
}

void SyncForFounder(reconcile::Coordinator& vault) {
  auto doc = vault.records().PeekManifest();
  // A manifest that cannot be read is treated like one without a founder, and both lead to a sync.
  // The sync's result is dropped, so a caller must read the manifest again to learn whether the
  // founder arrived.
  if (doc.ok() && FounderKnown(notedoc::Founder(**doc))) return;
  (void)vault.sync().rounds().SyncAllUnlessRunningFor("the home chain");
}

}  // namespace tavry::identity
