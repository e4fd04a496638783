/*
 * Admits one person to a scope over a connection, by an invitation code. InviteToScope checks the
 * inviter's keys, role and rank, builds the grant, marks the code as spent, and only then runs the
 * exchange, which yields the joiner's identity and device. Admit writes these into the scope's
 * membership document after checking the rank again. The label and the roster entry follow once
 * that edit has succeeded.
 */
#include <fmt/format.h>

#include <array>
#include <set>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "base/trim_space.h"
#include "identity/founder_trust.h"
#include "identity/person_in_vault.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/membership_repair.h"
#include "membership/vault/scope_naming.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_links.h"
#include "people/invites/scope_invitation.h"
#include "people/roster.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/scope_members.h"
#include "syncround/manifest_reads.h"

namespace tavry::membership {
namespace {

// The lowest certified rank that may admit anyone, whatever role is being given.
constexpr int kManageRank = 4;

base::Error NotAboveOwnRole() { return base::Error::New(std::string(kNotAboveOwnRole)); }

notedoc::ByteString Bytes(base::ByteSpan b) { return {b.begin(), b.end()}; }

// The codes this process exchanged on, kept only as digests.
struct SpentCodes {
  base::Mutex mu;
  std::set<std::array<uint8_t, 32>> digests ABSL_GUARDED_BY(mu);
};

// Marks the code as used for this vault; false when it was already. Codes are folded as the
// node's pairing codes are typed.
bool Spend(const vsync::VaultID& vault, std::string_view code) {
  // One set serves every call in the process, whichever vault it is for, hence the mutex.
  static SpentCodes spent;
  // Trimming and upper-casing make " ab12 " and "AB12" the same code. Only ASCII letters are
  // folded.
  std::string folded(base::TrimSpace(code));
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The vault's id is hashed with the code, so the same code used for another vault counts
  // separately.
  const std::array<uint8_t, 32> digest = base::Sha256Parts({vault, base::Bytes(folded)});
  base::MutexLock lock(spent.mu);
  // Insertion both tests and marks under one lock, so of two calls racing with the same code just
  // one gets true.
  return spent.digests.insert(digest).second;
}

// What the inviter hands over, from the keys file and the scope's membership document.
base::Result<vsync::ScopeGrant> GrantOf(reconcile::Coordinator& vault, const vsync::ScopeKeys& held,
                                        const crdt::Doc& doc, const std::string& self_id,
                                        const vsync::ScopeID& scope) {
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault);
  vsync::ScopeGrant grant;
  grant.scope = scope;
  grant.gen = held.gen;
  // Every key generation held is handed over, not just the current one named in gen.
  for (const auto& [gen, key] : held.keys) {
    std::copy(key.span().begin(), key.span().end(), grant.keys[gen].begin());
  }
  grant.name = notedoc::ScopeName(doc);
  grant.vault = person.VaultFor(scope);
  // Having no claim for this vault is not an error; the grant then carries an empty one.
  grant.realm_claim = person.ClaimOf(grant.vault).value_or(std::vector<uint8_t>{});
  TAVRY_ASSIGN_OR_RETURN(grant.founder, identity::FounderToHandOn(vault, self_id, scope));
  auto [admin, from] = syncround::PublishedBucketAdminIn(doc, scope);
  grant.bucket_admin = std::move(admin);
  grant.bucket_admin_from = static_cast<uint16_t>(from);
  return grant;
}

// The joiner as member and device of the scope, certified by this person, provided this person
// still may admit at that role. A joiner the scope already lists is not recorded again: its
// record would take a role its certificate does not cover, or bring back someone removed. A
// listing no reader believes (no certificate chained to the founder) is no membership, only a
// writer's way of keeping that person out, so it is recorded over.
base::Result<bool> Admit(reconcile::Coordinator& vault, crdt::Doc& doc, const vident::User& self,
                         const vsync::ScopeJoiner& j, const std::string& role,
                         const vsync::ScopeID& scope) {
  const std::string self_id = self.id.Hex();
  // The rank is taken from the document being edited, since it may have changed while the exchange
  // ran. It must reach both kManageRank and the role given: rank 3 admits nobody, and rank 4
  // cannot give a role of rank 5.
  const int rank = sharing::CertifiedRank(vault, doc, self_id, scope);
  if (rank < kManageRank || rank < notedoc::Rank(role)) return NotAboveOwnRole();
  const std::string member_id = base::Hex(j.user);
  const notedoc::MemberMap members = notedoc::Members(doc);
  const auto listed = members.find(member_id);
  // An inactive record counts as believed without a certificate, so a removal holds. An active one
  // needs a certified rank above 0. That leaves two ways on: a joiner who is not listed, and one
  // listed as active without a valid certificate.
  const bool believed =
      listed != members.end() &&
      (!listed->second.Active() || sharing::CertifiedRank(vault, doc, member_id, scope) > 0);
  if (believed && listed->second.Active()) {
    return base::Error::New(fmt::format("{} is already in this share", ShortID(member_id)));
  }
  if (believed) {
    return base::Error::New(
        fmt::format("{} was removed from this share; an invitation code does not bring them back",
                    ShortID(member_id)));
  }
  const int64_t now = base::NowUnixMillis();
  notedoc::Member m{.id = member_id,
                    .sign_pub = j.sign_pub,
                    .box_pub = Bytes(j.box_pub),
                    .role = role,
                    .added_by = self_id,
                    .added_at = now};
  // The signature covers a binding computed from m and the scope, so the other fields are filled
  // in first.
  m.cert =
      Bytes(base::Ed25519Sign(self.sign_priv.span(), notedoc::MemberBinding(HexScope(scope), m)));
  // PutMember serves a joiner with no record; RewriteMember replaces the listing that was not
  // believed.
  TAVRY_RETURN_IF_ERROR(listed == members.end() ? notedoc::PutMember(doc, m)
                                                : notedoc::RewriteMember(doc, m));
  // The device's certificate and its time come from the joiner as received; the inviter signs the
  // member record only.
  const notedoc::Device d{.id = base::Hex(j.device),
                          .user = member_id,
                          .sign_pub = j.device_sign,
                          .cert = j.cert,
                          .cert_at = j.cert_at,
                          .platform = j.platform,
                          .added_at = now};
  TAVRY_RETURN_IF_ERROR(notedoc::PutDevice(doc, d));
  return true;
}

// Gives the new member a name in the scope. A failure is only logged, because the admission is
// already recorded by then and a missing label must not make the invitation look failed.
void Label(reconcile::Coordinator& vault, const std::string& member_id, const std::string& label,
           const vsync::ScopeID& scope) {
  if (label.empty()) return;
  HomeRights* rights = HomeRights::Of(vault);
  base::Result<void> named = ScopeNaming(vault, rights->Names(), rights->Identity())
                                 .NameInScope(HexScope(scope), member_id, label);
  if (!named.ok()) {
    base::Logf("[scopes] {} was admitted but could not be labeled {:?}: {}", member_id.substr(0, 8),
               label, named.error().Text());
  }
}

}  // namespace

base::Result<void> InviteToScope(reconcile::Coordinator& vault, base::NetConn& conn,
                                 std::string_view code, const std::string& role_text,
                                 const std::string& label, const vsync::ScopeID& scope,
                                 base::Deadline deadline) {
  ScopeRegistry& registry = *ScopeRegistry::Of(vault);
  // Without the scope's keys on this device there is nothing to hand over, so the call ends here.
  const HeldKeys held = registry.KeysFile().Load(registry.Device());
  auto keys = held.find(scope);
  if (keys == held.end()) {
    return base::Error::New(fmt::format("this device is not in scope {}", HexScope(scope)));
  }
  // The default is put in before the rank check, so an empty role passes as "writer" while an
  // unknown name is refused.
  const std::string role = role_text.empty() ? "writer" : role_text;
  if (notedoc::Rank(role) == 0) return base::Error::New(fmt::format("{:?} is not a role", role));
  const identity::PersonInVault& person = *identity::PersonInVault::Of(vault);
  if (person.Current() == nullptr) return base::Error::New(std::string(kNoSigningKey));
  // The person's identity for this scope, which signs the joiner's record in Admit; its id is the
  // one whose rank is checked.
  const vident::User self = person.IdentityIn(scope);
  const std::string self_id = self.id.Hex();

  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc,
                         vault.records().PeekScopeManifest(scope));
  // The same test as in Admit, made early so that an inviter who may not admit is turned away
  // before the code is spent or the peer is contacted.
  const int rank = sharing::CertifiedRank(vault, *doc, self_id, scope);
  if (rank < kManageRank || rank < notedoc::Rank(role)) return NotAboveOwnRole();
  TAVRY_ASSIGN_OR_RETURN(vsync::ScopeGrant grant,
                         GrantOf(vault, keys->second, *doc, self_id, scope));
  // Spending comes after all local checks, so a refusal above leaves the code usable. From here on
  // it stays spent, even when the exchange or the edit fails, and another try needs a new code.
  if (!Spend(vault.VaultId(), code)) return base::Error::New(std::string(kInviteCodeSpent));

  TAVRY_ASSIGN_OR_RETURN(vsync::ScopeJoiner joiner,
                         vsync::InviteAccept(conn, code, grant, deadline));
  // A refusal by Admit comes back as this call's error, and neither the label nor the roster entry
  // is then written.
  TAVRY_RETURN_IF_ERROR(registry.EditScope(
      scope, [&](crdt::Doc& d) { return Admit(vault, d, self, joiner, role, scope); }));
  const std::string member_id = base::Hex(joiner.user);
  Label(vault, member_id, label, scope);
  Roster(vault).RosterPut(member_id, label, role, scope);
  return base::Ok();
}

}  // namespace tavry::membership
