/*
 * Runs both ends of a scope invitation in one process, over the connection pair that RunPair hands
 * its two callbacks, and then compares what each device holds. Invite sets InviteToScope against
 * JoinScope; InviteForged replaces the joining end with a bare vsync::InviteJoin whose answer the
 * test makes up, and one table replaces the inviting end with vsync::InviteAccept to send grants
 * of its own. Outcomes are read from the scope's membership document on the inviter and the keys
 * file on the joiner, not just from the returned results. Because InviteToScope spends a code on
 * the device that ran the exchange, a test that invites again needs a fresh device, a fresh code,
 * or a refusal that comes before the code is spent.
 */
#include "people/invites/scope_invitation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/membership_repair.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "people/roster.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/notices/notices.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/scope_founding.h"
#include "sharing/scope_members.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/pairing/frames.h"
#include "vsync/pairing/pairing_test_util.h"

namespace tavry::membership {
namespace {

using sharing::HomeMember;
using sharing::SharingDevice;
using vsync::testing::RunPair;

// ACodeServesOneExchange depends on how this is spelled: its mistyped code differs in the last
// letter alone (T against V), and its retyped one in case and surrounding whitespace alone.
constexpr std::string_view kCode = "7QX-4K9M2T";

std::vector<uint8_t> Bytes(base::ByteSpan b) { return {b.begin(), b.end()}; }

// The peeked result is dereferenced twice unchecked, so call this just for a scope whose
// membership document the device holds. The map is returned by value, so one taken before an
// invitation still shows the old state afterwards.
notedoc::MemberMap MembersOf(SharingDevice& d, const vsync::ScopeID& scope) {
  return notedoc::Members(**d.vault->records().PeekScopeManifest(scope));
}

// Both results are kept because the ends can fail for different reasons: with a mistyped code the
// joiner reports a frame it could not open, while the inviter has an error of its own.
struct Sides {
  base::Result<void> invited;
  base::Result<vsync::ScopeID> joined;
};

// The inviter's code is fixed at kCode and join_code changes what the joiner types. A second call
// with the same inviter therefore ends in kInviteCodeSpent once an earlier call has got as far as
// the exchange.
Sides Invite(SharingDevice& inviter, SharingDevice& joiner, const vsync::ScopeID& scope,
             const std::string& role, const std::string& label = "",
             std::string_view join_code = kCode) {
  auto [invited, joined] = RunPair(
      [&](base::NetConn& c) { return InviteToScope(*inviter.vault, c, kCode, role, label, scope); },
      [&](base::NetConn& c) { return JoinScope(*joiner.vault, c, join_code); });
  return {std::move(invited), std::move(joined)};
}

// A joiner who answers with a record of its own making.
Sides InviteForged(SharingDevice& inviter, const vsync::ScopeID& scope, std::string_view code,
                   const std::function<vsync::ScopeJoiner(const vsync::ScopeGrant&)>& forge) {
  auto [invited, joined] = RunPair(
      [&](base::NetConn& c) { return InviteToScope(*inviter.vault, c, code, "", "", scope); },
      [&](base::NetConn& c) -> base::Result<vsync::ScopeID> {
        // Of the grant, this end uses nothing but the scope id and stores no keys, so a test built
        // on it can judge the inviter's side alone.
        TAVRY_ASSIGN_OR_RETURN(vsync::ScopeGrant g,
                               vsync::InviteJoin(c, code, [&](const vsync::ScopeGrant& grant) {
                                 return base::Result<vsync::ScopeJoiner>(forge(grant));
                               }));
        return g.scope;
      });
  return {std::move(invited), std::move(joined)};
}

// The role is passed empty on purpose: it has to come out as "writer" both in the member record
// and on the roster.
TEST(ScopeInvitation, TheJoinerIsAdmittedNamedAndOnTheRosterAndHoldsTheKeys) {
  SharingDevice ann, bea;
  const vsync::ScopeID scope = *sharing::ScopeFounding(*ann.vault).CreateScope("Trip");
  std::vector<std::string> lines;
  // A label that cannot be recorded is logged and does not fail InviteToScope, so the log is the
  // one place where that would show. The lines are searched at the end of the test.
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  Sides run = Invite(ann, bea, scope, "", "Bea");
  // Taken off before the first ASSERT, which may return early: the sink refers to the local vector
  // and must not outlive it.
  base::SetLogSink(nullptr);
  ASSERT_TRUE(run.invited.ok()) << run.invited.error().Text();
  ASSERT_TRUE(run.joined.ok()) << run.joined.error().Text();
  EXPECT_EQ(*run.joined, scope);

  // On the joining device: the inviter's keys, the scope's vault and its founder.
  const HeldKeys held_a = ann.registry->KeysFile().Load(ann.registry->Device());
  const HeldKeys held_b = bea.registry->KeysFile().Load(bea.registry->Device());
  ASSERT_TRUE(held_b.contains(scope));
  // The scope was founded a moment ago, so generation 0 is there to compare byte for byte; the
  // generation and the number of keys show that nothing was dropped or added on the way.
  EXPECT_EQ(held_b.at(scope).gen, held_a.at(scope).gen);
  EXPECT_EQ(held_b.at(scope).keys.size(), held_a.at(scope).keys.size());
  EXPECT_TRUE(held_b.at(scope).keys.at(0) == held_a.at(scope).keys.at(0));
  EXPECT_EQ(held_b.at(scope).vault, ann.vault->VaultId());
  const vident::User founder = ann.self->IdentityIn(scope);
  // The pin is what Bea's device later measures standing in this scope against, so it has to be
  // the key of the founder's identity in this very scope.
  EXPECT_EQ(HomeRights::Of(*bea.vault)->Pins().Pinned(scope), Bytes(founder.sign_pub));
  EXPECT_TRUE(reconcile::Eventually([&] {
    bea.registry->RefreshScopes();
    return bea.Ring()->Scopes()->scopes.contains(scope);
  }));

  // On the inviting device: a member certified by the inviter and the joining device.
  const vident::User joiner = bea.self->IdentityIn(scope);
  // Identities are taken per scope, so the member is looked up under the id Bea has in this one.
  const std::string id = joiner.id.Hex();
  const notedoc::MemberMap members = MembersOf(ann, scope);
  ASSERT_TRUE(members.contains(id));
  const notedoc::Member& m = members.at(id);
  EXPECT_EQ(m.role, "writer");
  EXPECT_EQ(m.added_by, founder.id.Hex());
  EXPECT_EQ(m.sign_pub, Bytes(joiner.sign_pub));
  EXPECT_EQ(m.box_pub, Bytes(joiner.box_pub));
  // The certificate is checked with the inviter's key over the scope id and the member's fields
  // together, so a record altered after signing, or copied from another scope, would not pass.
  EXPECT_TRUE(notedoc::VerifyMemberCert(founder.sign_pub, HexScope(scope), m.cert, m));
  const notedoc::DeviceMap devices =
      notedoc::Devices(**ann.vault->records().PeekScopeManifest(scope));
  // The device too is listed under the id it has in this scope, not under the vault's DeviceId()
  // itself.
  const std::string device = base::Hex(bea.self->DeviceIDIn(scope, bea.vault->DeviceId()));
  ASSERT_TRUE(devices.contains(device));
  const notedoc::Device& d = devices.at(device);
  EXPECT_EQ(d.user, id);
  EXPECT_EQ(d.sign_pub, Bytes(bea.self->DeviceKeyIn(scope, bea.vault->DeviceId()).pub));
  EXPECT_EQ(d.platform, "linux");
  EXPECT_TRUE(d.box_pub.empty());  // the device publishes its own, signed
  EXPECT_TRUE(d.name.empty());
  EXPECT_EQ(d.added_at, m.added_at);

  std::vector<RosterEntry> roster = *Roster(*ann.vault).VaultRoster();
  auto listed = std::find_if(roster.begin(), roster.end(),
                             [&](const RosterEntry& e) { return e.name == "Bea"; });
  ASSERT_NE(listed, roster.end());
  EXPECT_EQ(listed->role, "writer");
  for (const std::string& line : lines) EXPECT_EQ(line.find("could not be labeled"), line.npos);
}

// Who may invite whom: every refusal comes before any key leaves, so the joiner holds nothing
// and the scope lists nobody new.
TEST(ScopeInvitation, TheInviterIsCheckedBeforeAnyKeyLeaves) {
  SharingDevice ann;
  // The rank cases need scopes founded by somebody else: in a scope of her own Ann is the founder,
  // and no role would be above hers.
  const HomeMember founder = sharing::NewPerson();
  const vsync::ScopeID mine = *sharing::ScopeFounding(*ann.vault).CreateScope("Trip");
  // A child held only by deriving it from its parent's key.
  const vsync::ScopeID derived =
      *sharing::ScopeFounding(*ann.vault).CreateScopeUnder("Inner", mine);
  // With the entry gone, the key can still be derived from that of the parent scope. InviteToScope
  // goes by the keys file, so it has to refuse all the same.
  ASSERT_TRUE(
      ann.registry->KeysFile()
          .Update(ann.registry->Device(),
                  [&](HeldKeys& held) -> base::Result<bool> { return held.erase(derived) == 1; })
          .ok());
  struct Case {
    std::string name;
    std::string role_there;  // in a scope of somebody else's; empty: the derived scope
    std::string invited_role;
    std::string error;  // empty: admitted
  };
  const std::string not_above(kNotAboveOwnRole);
  // Two rules meet here. Inviting takes admin or above, so a reader is refused even for "reader",
  // and a writer for the default "writer". The role given may equal the inviter's but not exceed
  // it: an admin may invite an admin but not a maintainer. Role names are case-sensitive, so
  // "Owner" is no role at all. The admitted case stands last because it spends kCode; the refusals
  // before it come ahead of that check and leave the code usable.
  const std::vector<Case> cases = {
      {"ReaderInvites", "reader", "reader", not_above},
      {"WriterInvites", "writer", "", not_above},
      {"InviteAboveOwnRank", "admin", "maintainer", not_above},
      {"not a role", "admin", "Owner", "\"Owner\" is not a role"},
      {"derived-only scope", "", "reader", "this device is not in scope " + HexScope(derived)},
      {"an admin at their own rank", "admin", "admin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vsync::ScopeID scope = derived;
    if (!c.role_there.empty()) {
      // Ann gets her role by a certificate from the scope's founder, so her rank is a certified
      // one and the refusals below are about its height, not about a missing chain.
      scope = ann.HoldScopeFoundedBy(founder);
      ann.CertifyInScope(scope, founder, ann.Me(scope), c.role_there);
    }
    SharingDevice joiner;
    // The count is left at 0 for the derived scope, where it is not compared afterwards.
    const size_t before = scope == derived ? 0 : MembersOf(ann, scope).size();
    Sides run = Invite(ann, joiner, scope, c.invited_role);
    if (c.error.empty()) {
      ASSERT_TRUE(run.invited.ok()) << run.invited.error().Text();
      EXPECT_EQ(MembersOf(ann, scope).at(joiner.self->IdentityIn(scope).id.Hex()).role,
                c.invited_role);
      continue;
    }
    ASSERT_FALSE(run.invited.ok());
    EXPECT_EQ(run.invited.error().Text(), c.error);
    EXPECT_FALSE(run.joined.ok());  // the inviter hung up, or never answered
    // The joiner is new in each case, so an entry for the scope could come from this exchange
    // alone.
    EXPECT_FALSE(joiner.registry->KeysFile().Load(joiner.registry->Device()).contains(scope));
    if (scope != derived) {
      EXPECT_EQ(MembersOf(ann, scope).size(), before);
    }
  }
}

// A device that holds the scope's keys but no identity cannot certify anybody, so it admits
// nobody rather than record a member no chain reaches.
TEST(ScopeInvitation, ADeviceWithoutAnIdentityAdmitsNobody) {
  SharingDevice keys_only(/*with_person=*/false), bea;
  // Holding the keys gets the device past the "not in scope" check, and the empty role counts as
  // "writer", so the missing signing key is the first thing left to refuse.
  const vsync::ScopeID scope = keys_only.HoldScopeFoundedBy(sharing::NewPerson());
  Sides run = Invite(keys_only, bea, scope, "");
  ASSERT_FALSE(run.invited.ok());
  EXPECT_EQ(run.invited.error().Text(), kNoSigningKey);
  EXPECT_FALSE(run.joined.ok());
  EXPECT_FALSE(bea.registry->KeysFile().Load(bea.registry->Device()).contains(scope));
}

// Joiner records that would put someone in the scope who is not the joiner: none is admitted.
TEST(ScopeInvitation, AJoinerThatIsNotWhoItClaimsIsNotAdmitted) {
  SharingDevice ann, bea;
  const vsync::ScopeID scope = *sharing::ScopeFounding(*ann.vault).CreateScope("Trip");
  const vident::User owner = ann.self->IdentityIn(scope);
  const notedoc::DeviceMap devices =
      notedoc::Devices(**ann.vault->records().PeekScopeManifest(scope));
  // The replay case takes the owner's device with begin(), which is a definite choice only while
  // there is exactly one. The cases refer into this map, so it has to outlive them.
  ASSERT_EQ(devices.size(), 1u);
  const notedoc::Device& owner_device = devices.begin()->second;
  const HomeMember other = sharing::NewPerson();

  struct Case {
    std::string name;
    std::function<void(vsync::ScopeJoiner&)> forge;
    std::string error;
  };
  // The first two records contradict themselves, a certificate by the wrong signer and a user id
  // that does not belong to the key, and fall while the answer is being checked. The third is
  // consistent in itself, so it gets further and is refused because the scope already lists the
  // owner.
  const std::vector<Case> cases = {
      {"ForgedJoinerCert",
       [&](vsync::ScopeJoiner& j) {
         // Bea's device with a certificate signed by somebody else.
         j.cert = Bytes(base::Ed25519Sign(other.key.priv.span(), Bytes(j.device)));
       },
       "vsync: malformed scope grant"},
      {"the owner's user id with Bea's key",
       [&](vsync::ScopeJoiner& j) { j.user = owner.id.bytes; }, "vsync: malformed scope grant"},
      {"the owner's own records played back",
       [&](vsync::ScopeJoiner& j) {
         // Each field is copied along with the certificate: it was signed over the device's id,
         // keys and time, so a single field left as Bea's would end in the "malformed" error and
         // the membership check would not be reached.
         j.user = owner.id.bytes;
         j.sign_pub = Bytes(owner.sign_pub);
         j.box_pub = owner.box_pub;
         // The id is kept as hex in the document; ParseScope serves here to turn it back into its
         // 16 bytes.
         std::copy_n(ParseScope(owner_device.id)->begin(), 16, j.device.begin());
         j.device_sign = owner_device.sign_pub;
         j.cert = owner_device.cert;
         j.cert_at = owner_device.cert_at;
         std::copy_n(owner_device.box_pub.begin(), 32, j.device_box_pub.begin());
       },
       ShortID(owner.id.Hex()) + " is already in this share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Members and roster are compared whole and not by size, so a record that overwrote the
    // owner's own would be noticed as well.
    const notedoc::MemberMap before = MembersOf(ann, scope);
    const std::vector<RosterEntry> roster = *Roster(*ann.vault).VaultRoster();
    // A fresh code each time: the inviter spends one on every exchange.
    Sides run = InviteForged(ann, scope, c.name, [&](const vsync::ScopeGrant&) {
      // An honest answer is built first and signed, and the case then spoils it, so the error can
      // be traced to the fields that the case touches. The certificate covers device_box_pub as it
      // was constructed, and it no longer fits once one of the signed fields changes.
      const vident::User u = bea.self->IdentityIn(scope);
      vsync::ScopeJoiner j;
      j.user = u.id.bytes;
      j.sign_pub = Bytes(u.sign_pub);
      j.box_pub = u.box_pub;
      j.device = bea.self->DeviceIDIn(scope, bea.vault->DeviceId());
      const vident::DeviceKey key = bea.self->DeviceKeyIn(scope, bea.vault->DeviceId());
      j.device_sign = Bytes(key.pub);
      j.cert_at = 1700000000000;
      j.cert = Bytes(u.CertifyDevice(j.device, key.pub, j.device_box_pub, j.cert_at));
      c.forge(j);
      return j;
    });
    ASSERT_FALSE(run.invited.ok());
    EXPECT_EQ(run.invited.error().Text(), c.error);
    EXPECT_EQ(MembersOf(ann, scope), before);
    EXPECT_EQ(*Roster(*ann.vault).VaultRoster(), roster);
  }
}

// A writer can list anyone; a listing that chains to no founder must not keep that person out.
TEST(ScopeInvitation, AnUncertifiedListingOfTheJoinerIsRecordedOver) {
  SharingDevice ann, bea;
  const vsync::ScopeID scope = *sharing::ScopeFounding(*ann.vault).CreateScope("Trip");
  const vident::User joiner = bea.self->IdentityIn(scope);
  const HomeMember forger = sharing::NewPerson();
  // Written straight into Ann's own document, past any invitation, as a listing that a writer
  // could have made.
  ASSERT_TRUE(ann.registry
                  ->EditScope(scope,
                              [&](crdt::Doc& doc) -> base::Result<bool> {
                                notedoc::Member m{.id = joiner.id.Hex(),
                                                  .sign_pub = Bytes(joiner.sign_pub),
                                                  .role = "reader",
                                                  .added_by = forger.id,
                                                  .added_at = base::NowUnixMillis()};
                                // The signature itself is genuine and the binding is computed
                                // before cert is filled in. What the record lacks is a path from
                                // the founder to the forger, who is no member of the scope.
                                m.cert = Bytes(
                                    base::Ed25519Sign(forger.key.priv.span(),
                                                      notedoc::MemberBinding(HexScope(scope), m)));
                                TAVRY_RETURN_IF_ERROR(notedoc::PutMember(doc, m));
                                return true;
                              })
                  .ok());
  // The record counts as active, so an admission that looked at the listing alone would answer "is
  // already in this share".
  ASSERT_TRUE(MembersOf(ann, scope).at(joiner.id.Hex()).Active());

  Sides run = Invite(ann, bea, scope, "writer");
  ASSERT_TRUE(run.invited.ok()) << run.invited.error().Text();
  ASSERT_TRUE(run.joined.ok()) << run.joined.error().Text();
  // Both fields tell the new record from the forged one, which said "reader" and named the forger.
  const notedoc::Member admitted = MembersOf(ann, scope).at(joiner.id.Hex());
  EXPECT_EQ(admitted.added_by, ann.self->IdentityIn(scope).id.Hex());
  EXPECT_EQ(admitted.role, "writer");
  const crdt::Doc& doc = **ann.vault->records().PeekScopeManifest(scope);
  // Reading the role back would not be enough, since the forged record had a role too. The
  // certified rank counts the role only if the certificates lead back to the founder.
  EXPECT_EQ(sharing::CertifiedRank(*ann.vault, doc, joiner.id.Hex(), scope),
            notedoc::Rank("writer"));
}

TEST(ScopeInvitation, ACodeServesOneExchange) {
  SharingDevice ann, bea;
  const vsync::ScopeID scope = *sharing::ScopeFounding(*ann.vault).CreateScope("Trip");
  // Ann uses kCode here while Bea types one letter wrong, so the exchange starts and fails. That
  // is enough to spend the code on Ann's device.
  Sides wrong = Invite(ann, bea, scope, "", "", "7QX-4K9M2V");
  ASSERT_FALSE(wrong.joined.ok());
  EXPECT_TRUE(wrong.joined.error() == vsync::ErrSealedFrameUnopened) << wrong.joined.error().Text();
  EXPECT_FALSE(wrong.invited.ok());
  // The right code after it, even typed otherwise, finds the invitation spent.
  auto [again, joined] = RunPair(
      [&](base::NetConn& c) {
        // The same code in lower case, with a space before it and a newline after it. If spent
        // codes were compared as typed, this spelling would pass for a new one and give a second
        // try at the same invitation.
        return InviteToScope(*ann.vault, c, " 7qx-4k9m2t\n", "", "", scope);
      },
      [&](base::NetConn& c) { return JoinScope(*bea.vault, c, kCode); });
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(), kInviteCodeSpent);
  EXPECT_FALSE(joined.ok());
  EXPECT_FALSE(bea.registry->KeysFile().Load(bea.registry->Device()).contains(scope));
  EXPECT_FALSE(MembersOf(ann, scope).contains(bea.self->IdentityIn(scope).id.Hex()));
}

TEST(ScopeInvitation, JoiningKeepsTheKeysHeldAndRefusesAnotherKeyForOneOfThem) {
  SharingDevice ann, bea;
  const vsync::ScopeID scope = *sharing::ScopeFounding(*ann.vault).CreateScope("Trip");
  vsync::ScopeKeys earlier;
  // A random key stored at generation 0, the generation of the key that Ann's new scope hands
  // over, so the two are bound to clash.
  base::RandomBytes(earlier.keys[0].mutable_span());
  ASSERT_TRUE(bea.registry->KeysFile()
                  .Update(bea.registry->Device(),
                          [&](HeldKeys& held) -> base::Result<bool> {
                            held[scope] = earlier;
                            return true;
                          })
                  .ok());
  const std::string file = bea.registry->KeysFile().dir() + "/" + kScopeKeysName;
  // The raw text is compared, not the parsed keys, so a rewrite that left the same keys behind
  // would fail the test too.
  const std::string before = *base::ReadFile(file);
  Sides run = Invite(ann, bea, scope, "");
  ASSERT_FALSE(run.joined.ok());
  EXPECT_EQ(run.joined.error().Text(), "the invitation's key for generation 0 of scope " +
                                           ShortID(HexScope(scope)) +
                                           " differs from the key held here");
  EXPECT_EQ(*base::ReadFile(file), before);
  // Refused before Bea answered, so Ann records nobody.
  EXPECT_FALSE(run.invited.ok());
  EXPECT_FALSE(MembersOf(ann, scope).contains(bea.self->IdentityIn(scope).id.Hex()));
}

// What the joining device keeps of a grant, against what it held: whatever it held survives, and a
// refused join leaves "scopes.json" byte for byte as it was.
TEST(ScopeInvitation, JoiningAddsTheGrantedKeysToThoseHeldOrLeavesTheFileAlone) {
  SharingDevice ann, bea;
  using Keys = std::map<uint16_t, std::array<uint8_t, 32>>;
  // A key is 32 times one byte, and a generation's proper key repeats its own number: key(3)
  // belongs at generation 3, while key(9) there is a stranger.
  auto key = [](uint8_t b) {
    std::array<uint8_t, 32> k{};
    k.fill(b);
    return k;
  };
  const Keys one_to_three = {{1, key(1)}, {2, key(2)}, {3, key(3)}};
  struct Case {
    std::string name;
    // With neither a text nor held keys, the row starts without a keys file.
    std::optional<std::string> file;  // the file's text before the join; none: keys held
    Keys held;
    uint16_t held_gen = 0;
    uint16_t gen;
    Keys granted;
    std::string error;  // empty: joined; "%x" stands for the scope's short id
    std::set<uint16_t> gens_after = {};
    uint16_t gen_after = 0;
  };
  // Granted keys join the held ones and the larger generation wins: 1-3 held at 3 plus a grant at
  // 4 gives 1-4 at 4, while 5 held at 5 plus a grant at 4 gives 4 and 5, still at 5. A grant at
  // generation 4 that carries only key 3 lacks its own current key. In the clash at 3, key 4 would
  // have been new, but it is not stored either: a join takes the whole grant or nothing.
  const std::vector<Case> cases = {
      {"keys lacking Gen", std::nullopt, {}, 0, 4, {{3, key(3)}}, "vsync: malformed scope grant"},
      {"held 1-3, granted 4", std::nullopt, one_to_three, 3, 4, {{4, key(4)}}, "", {1, 2, 3, 4}, 4},
      {"held ahead of the grant", std::nullopt, {{5, key(5)}}, 5, 4, {{4, key(4)}}, "", {4, 5}, 5},
      {"another key at 3",
       std::nullopt,
       one_to_three,
       3,
       4,
       {{3, key(9)}, {4, key(4)}},
       "the invitation's key for generation 3 of scope %x differs from the key held here"},
      {"scopes.json unreadable",
       "{\"version\": 1, \"scopes\": [",
       {},
       0,
       4,
       {{4, key(4)}},
       "scopes.json cannot be read, so scope %x is not joined over it"},
  };
  const std::string file = bea.registry->KeysFile().dir() + "/" + kScopeKeysName;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vsync::ScopeID scope{};
    // The rows share Bea's device, so each gets a scope id of its own and starts with the keys
    // file removed; otherwise keys from the row before would count as held.
    base::RandomBytes(scope);
    (void)std::remove(file.c_str());
    if (c.file) {
      ASSERT_TRUE(atomicfile::WriteFile(file, *c.file, 0600).ok());
    } else if (!c.held.empty()) {
      ASSERT_TRUE(bea.registry->KeysFile()
                      .Update(bea.registry->Device(),
                              [&](HeldKeys& held) -> base::Result<bool> {
                                vsync::ScopeKeys& entry = held[scope];
                                entry.gen = c.held_gen;
                                for (const auto& [g, k] : c.held) entry.keys.emplace(g, k);
                                return true;
                              })
                      .ok());
    }
    // Kept as a Result because the file may not exist. A refused join must not create it either,
    // so the check below first compares whether it could be read, and then the text.
    const base::Result<std::string> before = base::ReadFile(file);
    // The grant is made by hand and sent with vsync::InviteAccept, since InviteToScope would send
    // Ann's real keys and could not produce a gap or a clash. The check for spent codes belongs to
    // InviteToScope, so kCode can serve each row.
    vsync::ScopeGrant grant;
    grant.scope = scope;
    grant.gen = c.gen;
    grant.keys = c.granted;
    grant.vault = ann.vault->VaultId();
    auto [invited, joined] =
        RunPair([&](base::NetConn& conn) { return vsync::InviteAccept(conn, kCode, grant); },
                [&](base::NetConn& conn) { return JoinScope(*bea.vault, conn, kCode); });
    if (!c.error.empty()) {
      std::string want = c.error;
      // The scope id is random, so its short form can be put into the expected text only now. The
      // "malformed" row has no "%x" and stays as it is.
      if (auto at = want.find("%x"); at != want.npos) {
        want.replace(at, 2, ShortID(HexScope(scope)));
      }
      ASSERT_FALSE(joined.ok());
      EXPECT_EQ(joined.error().Text(), want);
      EXPECT_FALSE(invited.ok());  // refused before the joiner answered
      const base::Result<std::string> after = base::ReadFile(file);
      EXPECT_EQ(after.ok(), before.ok());
      if (before.ok() && after.ok()) {
        EXPECT_EQ(*after, *before);
      }
      continue;
    }
    ASSERT_TRUE(joined.ok()) << joined.error().Text();
    ASSERT_TRUE(invited.ok()) << invited.error().Text();
    const HeldKeys held = bea.registry->KeysFile().Load(bea.registry->Device());
    ASSERT_TRUE(held.contains(scope));
    const vsync::ScopeKeys& entry = held.at(scope);
    std::set<uint16_t> gens;
    for (const auto& [g, k] : entry.keys) {
      gens.insert(g);
      // Each key is compared with the one made from its generation number, which would show keys
      // filed under the wrong generation.
      EXPECT_TRUE(std::equal(k.span().begin(), k.span().end(), key(g).begin())) << g;
    }
    EXPECT_EQ(gens, c.gens_after);
    EXPECT_EQ(entry.gen, c.gen_after);
    // Keys held beforehand were stored without a vault, so this value has to come from the grant,
    // even where the entry already existed.
    EXPECT_EQ(entry.vault, ann.vault->VaultId());
  }
}

// The grant marks the scope as this person's own doing before its keys are stored, and the
// refresh that follows the join takes the mark instead of announcing the scope.
TEST(ScopeInvitation, AScopeJoinedHereRaisesNoShareNotice) {
  SharingDevice ann, bea;
  const vsync::ScopeID scope = *sharing::ScopeFounding(*ann.vault).CreateScope("Trip");
  Sides run = Invite(ann, bea, scope, "");
  const base::Result<void>& invited = run.invited;
  const base::Result<vsync::ScopeID>& joined = run.joined;
  ASSERT_TRUE(invited.ok()) << invited.error().Text();
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  // Read without a refresh by the test: the one at the end of the join must already have taken the
  // scope up, or the mark checked next would prove nothing.
  EXPECT_TRUE(bea.Ring()->Scopes()->scopes.contains(scope));
  EXPECT_FALSE(bea.registry->Adopted().Marked(scope));  // taken by the join's refresh
  // Notices of other kinds may be on file, so the kind is compared instead of expecting an empty
  // list.
  for (const reconcile::Notice& n : reconcile::Notices::Of(*bea.vault).Filed()) {
    EXPECT_NE(n.kind, "share") << n.key;
  }
}

}  // namespace
}  // namespace tavry::membership
