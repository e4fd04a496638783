/*
 * Exercises vault links from creation to a joiner's first open, against a dev node run in the test
 * process. The JoinLinks fixture uses one owner's device and checks what creating, cancelling and
 * expiring do to the home key, the invitations and the node's envelopes. Its later tests carry an
 * opened link body into a member's copy and check which joiner records stand. The LabLinks fixture
 * repeats the questions of rights across devices with different roles. Tests that read a link back
 * seal and open it with the same password.
 */
#include "joinlinks/vault_join_links.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "devnode/node.h"
#include "envelopes/envelope_node.h"
#include "envelopes/link_envelopes.h"
#include "identity/home_chain.h"
#include "joinlinks/vault_replica.h"
#include "keygen/home_keys.h"
#include "membership/scopes/share_invitation.h"
#include "membership/vault/admission.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_lab_test_util.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "sharing/sharing_vault_test_util.h"
#include "vident/identity.h"
#include "vident/roots.h"

namespace tavry::joinlinks {
namespace {

constexpr char kPassword[] = "pw";

// A dev node on 127.0.0.1:0 and the address a vault names it by.
struct LoopbackNode {
  // Default options are enough, since the address is asked of the running node and not fixed
  // beforehand.
  LoopbackNode() : node(devnode::Node::Start(devnode::Options{}).value()) {}
  std::string Address() const { return "tcp://" + node->Addresses().front().second; }
  std::unique_ptr<devnode::Node> node;
};

// The owner's one device of a vault with nobody but its owner, beside a dev node on 127.0.0.1:0.
class JoinLinks : public ::testing::Test {
 protected:
  // The attach hook has to be set before Reopen, because VaultJoinLinks needs the home keys and
  // link envelopes attached when the vault opens. The node's address is then set on the reopened
  // vault.
  JoinLinks() {
    device.also_attach = [](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      keygen::HomeKeys::AttachTo(v, seams);
      envelopes::LinkEnvelopes::AttachTo(v, seams, {});
    };
    device.Reopen();
    device.vault->sync().cloud().SetCloudURL(address);
  }

  // Each call makes a new value over the same vault, so whatever one link changes for the next
  // lies in the vault and not in this object.
  VaultJoinLinks Links(reconcile::StageTimer::Clock clock = nullptr) {
    return VaultJoinLinks(*device.vault, {.person = nullptr, .clock = std::move(clock)});
  }
  uint16_t HomeGen() { return device.vault->sync().CurrentKeyring()->HomeKey().gen; }
  std::map<std::string, notedoc::Invite> Invites() {
    return notedoc::Invites(**device.vault->records().PeekManifest());
  }
  // Fetches the envelope back from the node as a recipient would. On failure it records the error
  // and returns an empty body, so the test goes on to its own checks.
  vsync::LinkBody Opened(const envelopes::ShareLink& link) {
    base::Result<vsync::LinkBody> body = envelopes::OpenLinkAt(link.fragment, kPassword, address);
    EXPECT_TRUE(body.ok()) << body.error().Text();
    return body.ok() ? *body : vsync::LinkBody{};
  }
  const vident::User& Me() { return membership::HomeRights::Of(*device.vault)->Identity()->user; }

  sharing::SharingDevice device;
  // Must stay declared before `node` and `address`, which are initialised from it. Once a test
  // resets the node inside, the raw `node` pointer must not be used.
  LoopbackNode loopback;
  devnode::Node* node = loopback.node.get();
  const std::string address = loopback.Address();
};

// The first link finds no member but the owner and no invitation, so the generation goes up by
// exactly one. The second finds the first one's invitation and leaves the generation alone.
TEST_F(JoinLinks, TheFirstLinkOfAnOwnersOnlyVaultRotatesItsKeyAndTheSecondDoesNot) {
  const uint16_t before = HomeGen();
  const int64_t made_at = base::NowUnixMillis();
  base::Result<envelopes::ShareLink> first =
      Links().CreateVaultJoinLink("", kPassword, "writer", 0);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  const uint16_t rotated = HomeGen();
  EXPECT_EQ(rotated, before + 1);
  EXPECT_TRUE(first->vault);
  EXPECT_EQ(first->scope, base::Hex(device.vault->VaultId()));
  EXPECT_EQ(first->url, "https://" + address.substr(6) + "/s/" + first->id + "#" + first->fragment);
  // The default deadline is taken from a clock read during the call, so it is checked between
  // readings made before and after.
  EXPECT_GE(first->redeem_by, made_at + kDefaultLinkLifeMs);
  EXPECT_LE(first->redeem_by, base::NowUnixMillis() + kDefaultLinkLifeMs);

  const vsync::LinkBody body = Opened(*first);
  // The envelope must hold the generation after the rotation, which shows that the key was moved
  // on before the body was built.
  EXPECT_EQ(body.gen, rotated);
  EXPECT_EQ(body.key, device.vault->sync().CurrentKeyring()->HomeKey().key);
  EXPECT_EQ(body.grant.role, "writer");
  // Checks the grant against the inviter's public key and the vault id, as somebody holding only
  // the link's content could.
  EXPECT_TRUE(vsync::VerifyLinkGrant(Me().sign_pub, base::NowUnixMillis(), device.vault->VaultId(),
                                     body.grant)
                  .ok());
  const notedoc::Invite invite = Invites().at(first->id);
  EXPECT_EQ(invite.by, Me().id.Hex());
  EXPECT_EQ(invite.redeem_by, first->redeem_by);

  ASSERT_TRUE(Links().CreateVaultJoinLink("", kPassword, "reader", 0).ok());
  EXPECT_EQ(HomeGen(), rotated);
  EXPECT_EQ(Invites().size(), 2u);
}

// The member is added first so that the last case has a person who is on the roster and holds a
// key. Each case is stopped by a different check, and all of them before an invitation is
// recorded.
TEST_F(JoinLinks, RefusalsRecordNothing) {
  const sharing::HomeMember writer = device.AddHomeMember("writer");
  struct Case {
    const char* name;
    std::string person, role, want;
  } cases[] = {
      {"not a role", "", "Owner", "\"Owner\" is not a role"},
      {"nobody on the roster", std::string(32, 'a'), "writer",
       "this person is not on this vault's roster"},
      {"a current member", writer.id, "writer", std::string(kStillHoldsKey)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<envelopes::ShareLink> made =
        Links().CreateVaultJoinLinkFor(c.person, "", kPassword, c.role, 0);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().Text(), c.want);
    EXPECT_TRUE(Invites().empty());
  }
  // Without a node address creation stops at its very first check, whatever the other arguments
  // are.
  device.vault->sync().cloud().SetCloudURL("");
  EXPECT_TRUE(
      base::Is(Links().CreateVaultJoinLink("", "", "writer", 0).error(), envelopes::ErrNoNode));
}

// An invitation whose envelope the node refused opens nothing, so it is not left standing: it
// would be listed among the waiting invitations, with its rights in the access view.
TEST_F(JoinLinks, AnInvitationTheNodeRefusedIsWithdrawn) {
  // This link succeeds and must outlast the failure, so the test also shows that only the failed
  // invitation is withdrawn.
  ASSERT_TRUE(Links().CreateVaultJoinLink("", kPassword, "reader", 0).ok());
  loopback.node.reset();  // the node is gone: the next envelope reaches nobody

  base::Result<envelopes::ShareLink> made = Links().CreateVaultJoinLink("", kPassword, "writer", 0);
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().Text().find("could not be placed at the node"), std::string::npos)
      << made.error().Text();
  // A withdrawn invitation stays in the document with a time in revoked_at, so the standing ones
  // are counted by a zero there and not by the size of the map.
  int standing = 0;
  for (const auto& [id, invite] : Invites()) {
    if (invite.revoked_at == 0) {
      ++standing;
      EXPECT_EQ(invite.role, "reader") << id;
    }
  }
  EXPECT_EQ(standing, 1);
  // The one envelope key left belongs to the reader link; the failed creation left none behind.
  EXPECT_EQ(envelopes::LinkEnvelopes::Of(*device.vault)->Keys().size(), 1u);
}

TEST_F(JoinLinks, CancellingRevokesTheInvitationAndAnUnknownIdChangesNothing) {
  base::Result<envelopes::ShareLink> link = Links().CreateVaultJoinLink("", kPassword, "writer", 0);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  // Equal heads mean that no change was added to the document, which is stricter than comparing
  // the invitations.
  const auto heads = (*device.vault->records().PeekManifest())->Heads();
  // Neither string names an invitation, so both calls skip the document and still succeed.
  ASSERT_TRUE(Links().CancelVaultInvite("AAAAAAAAAAAAAAAAAAAAAA").ok());
  ASSERT_TRUE(Links().CancelVaultInvite("not a link").ok());
  EXPECT_EQ((*device.vault->records().PeekManifest())->Heads(), heads);
  ASSERT_TRUE(Links().CancelVaultInvite(link->id).ok());
  // Cancelling keeps the record and stamps it, while the envelope's key is removed entirely.
  EXPECT_GT(Invites().at(link->id).revoked_at, 0);
  EXPECT_EQ(envelopes::LinkEnvelopes::Of(*device.vault)->Keys().count(link->id), 0u);
}

TEST_F(JoinLinks, ASlowCreationLogsItsStagesInOrderAndAFastOneNothing) {
  // The lambda holds `now` by reference and moves it on at each reading, so a stage's length
  // depends on clock readings and not on the machine's speed.
  auto now = std::chrono::steady_clock::now();
  // Every reading of the clock is 300 ms after the last.
  auto slow = [&now] { return now += std::chrono::milliseconds(300); };
  {
    reconcile::LogCapture log;
    ASSERT_TRUE(Links(slow).CreateVaultJoinLink("", kPassword, "writer", 0).ok());
    const std::string text = log.Text();
    const size_t at = text.find("[links] a vault link took ");
    ASSERT_NE(at, std::string::npos) << text;
    // The six stages of 300 ms make 1,800 ms, over the 1,000 ms limit. The text also fixes their
    // order: the wait for the lock and the rotation fall between the chain and the record.
    EXPECT_NE(text.find("ms: manifest 300ms, chain 300ms, waited for the keys 300ms, rotate "
                        "300ms, record 300ms, envelope at the node 300ms",
                        at),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("[links] a vault link took ", at + 1), std::string::npos);
  }
  // The second creation uses the real clock and needs no rotation, as the first has left an
  // invitation.
  reconcile::LogCapture log;
  ASSERT_TRUE(Links().CreateVaultJoinLink("", kPassword, "writer", 0).ok());
  EXPECT_EQ(log.Text().find("a vault link took"), std::string::npos);
}

// Prepares a joiner's folder from an opened link and checks its files, then that a pending
// admission is found only for its own vault, then the refusals.
TEST_F(JoinLinks, AMemberCopyIsPreparedWithTheAdmissionTheGrantGives) {
  base::Result<envelopes::ShareLink> link = Links().CreateVaultJoinLink("", kPassword, "writer", 0);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  const vsync::LinkBody body = Opened(*link);
  reconcile::TestDir copy;
  ASSERT_TRUE(PrepareVaultReplica(copy.root(), "Xena", body).ok());
  const std::string hidden = copy.root() + "/.tavry";
  for (const char* name : {"keyring.json", "device.json", "scopes.json", "admission.json"}) {
    base::Result<struct stat> st = base::Lstat(hidden + "/" + name);
    ASSERT_TRUE(st.ok()) << name;
    // The mask keeps only the permission bits, so the check is that nobody but the file's owner
    // can read the key material or the admission.
    EXPECT_EQ(st->st_mode & 0777, 0600u) << name;
  }
  std::optional<membership::PendingAdmission> pending =
      membership::PendingAdmissionFor(hidden, body.vault_id);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(*pending, membership::AdmissionOf(body.grant, body.vault_id, "Xena"));
  vsync::VaultID other = body.vault_id;
  // Flipping one bit gives an id of the same form that names another vault.
  other[0] ^= 1;
  EXPECT_FALSE(membership::PendingAdmissionFor(hidden, other).has_value());
  // Asking on behalf of another vault must leave the stored admission where it is.
  EXPECT_TRUE(base::Lstat(hidden + "/admission.json").ok());

  // A folder holding a vault already is refused before anything is written over it.
  const std::string keyring = *base::ReadFile(hidden + "/keyring.json");
  base::Result<void> again = PrepareVaultReplica(copy.root(), "Xena", body);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(), copy.root() + " already holds a vault");
  EXPECT_EQ(*base::ReadFile(hidden + "/keyring.json"), keyring);

  vsync::LinkBody expired = body;
  // A deadline of 1 ms after the Unix epoch is long past, so the body counts as expired though
  // nothing else in it changed.
  expired.grant.redeem_by = 1;
  vsync::LinkBody shared = body;
  shared.vault = false;
  // An empty folder is used so that these refusals come from the link itself and not from a vault
  // already there. No keyring may be left behind by either.
  reconcile::TestDir fresh;
  EXPECT_TRUE(
      base::Is(PrepareVaultReplica(fresh.root(), "", expired).error(), vsync::ErrLinkExpired));
  EXPECT_TRUE(base::Is(PrepareVaultReplica(fresh.root(), "", shared).error(), ErrLinkIsScope));
  EXPECT_FALSE(base::Lstat(fresh.root() + "/.tavry/keyring.json").ok());
}

TEST_F(JoinLinks, TheAdmittedEntryStandsOnlyForTheGrantAsSigned) {
  base::Result<envelopes::ShareLink> link = Links().CreateVaultJoinLink("", kPassword, "writer", 0);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  const vsync::LinkBody body = Opened(*link);
  const std::string vault_hex = base::Hex(body.vault_id);
  const vident::Root x = *vident::NewRoot();
  const vident::User joiner = vident::DeriveUser(x, body.vault_id, 0);
  // Builds the joiner's member record from an admission, or gives nothing when AdmittedEntry turns
  // the admission down.
  auto entry_of = [&](const membership::PendingAdmission& a) -> std::optional<notedoc::Member> {
    notedoc::Member m{
        .id = joiner.id.Hex(),
        .sign_pub = notedoc::ByteString(joiner.sign_pub.begin(), joiner.sign_pub.end()),
        .box_pub = notedoc::ByteString(joiner.box_pub.begin(), joiner.box_pub.end())};
    if (!membership::AdmittedEntry(a, base::NowUnixMillis(), vault_hex, joiner, m)) return {};
    return m;
  };
  notedoc::Member inviter{
      .id = Me().id.Hex(),
      .sign_pub = notedoc::ByteString(Me().sign_pub.begin(), Me().sign_pub.end()),
      .role = "owner"};
  const membership::PendingAdmission admission =
      membership::AdmissionOf(body.grant, body.vault_id, "");
  std::optional<notedoc::Member> honest = entry_of(admission);
  ASSERT_TRUE(honest.has_value());
  EXPECT_EQ(honest->role, "writer");
  EXPECT_TRUE(notedoc::LinkRedeemedBy(vault_hex, *honest, inviter));

  // The role is raised after signing. An entry can still be built from it on the joiner's side,
  // but LinkRedeemedBy refuses it against the inviter's record, so the protection lies with those
  // who check the entry.
  membership::PendingAdmission raised = admission;
  raised.role = "owner";
  std::optional<notedoc::Member> climber = entry_of(raised);
  ASSERT_TRUE(climber.has_value());
  EXPECT_FALSE(notedoc::LinkRedeemedBy(vault_hex, *climber, inviter));

  // A signature one byte short and a malformed link id are turned down earlier, when the entry is
  // built.
  membership::PendingAdmission short_sig = admission;
  short_sig.sig.pop_back();
  EXPECT_FALSE(entry_of(short_sig).has_value());
  membership::PendingAdmission no_link = admission;
  no_link.link = "short";
  EXPECT_FALSE(entry_of(no_link).has_value());
}

TEST_F(JoinLinks, ALinkIsGoneAtTheNodeOnceItsClockPassesTheRedeemByTime) {
  // One hour in milliseconds. The node's clock is later moved two hours on, one hour past the
  // deadline, without any waiting.
  const int64_t hour = 3'600'000;
  base::Result<envelopes::ShareLink> link =
      Links().CreateVaultJoinLink("", kPassword, "writer", base::NowUnixMillis() + hour);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  // Opening it once beforehand shows that the later failure comes from the clock and not from a
  // broken link.
  ASSERT_TRUE(envelopes::OpenLinkAt(link->fragment, kPassword, address).ok());
  node->buckets().ShiftClock(2 * hour);
  EXPECT_FALSE(envelopes::OpenLinkAt(link->fragment, kPassword, address).ok());
}

TEST_F(JoinLinks, PreviewsShowWhatTheLinkSays) {
  base::Result<envelopes::ShareLink> link =
      Links().CreateVaultJoinLinkFor("", "", kPassword, "commenter", 0);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  vsync::LinkBody body = Opened(*link);
  // Set by hand on the opened body, since the link was made for anybody. The full preview must
  // show the person and the limited one must leave it out.
  body.grant.person = "p1";
  base::JsonWriter vault_json, limited_json;
  membership::WriteJson(vault_json, membership::DescribeVaultLink(body));
  membership::WriteJson(limited_json, membership::DescribeLimitedLink(body));
  // The part both previews share, so the two expectations below spell out only where they differ.
  const std::string head = R"({"scope":")" + link->scope + R"(","link":")" + link->id +
                           R"(","notes":[],"scopeName":")" + body.name +
                           R"(","inviteeName":"","role":"commenter","redeemBy":)" +
                           std::to_string(link->redeem_by);
  EXPECT_EQ(
      *vault_json.Finish(),
      head + R"(,"person":"p1","members":0,"vault":true,"vaultName":")" + body.name + R"("})");
  EXPECT_EQ(*limited_json.Finish(),
            head + R"(,"members":0,"vaultName":")" + body.name + R"(","limited":true})");

  base::JsonWriter link_json;
  envelopes::WriteJson(link_json, *link);
  EXPECT_EQ(*link_json.Finish(),
            R"({"id":")" + link->id + R"(","fragment":")" + link->fragment + R"(","scope":")" +
                link->scope + R"(","role":"commenter","redeemBy":)" +
                std::to_string(link->redeem_by) + R"(,"vault":true,"url":")" + link->url + R"("})");
  envelopes::ShareLink bare = *link;
  // An address without a host gives an empty link, not a malformed one.
  EXPECT_EQ(bare.LinkURL("tcp:///x"), "");
}

// A joiner's record as their copy writes it from the admission, at `at`.
notedoc::Member Joined(const membership::PendingAdmission& a, const vident::User& joiner,
                       int64_t at) {
  // The admission's own scope serves as the vault id in hex. `at` is the joining time, which lets
  // a caller place the record before or after a cancellation.
  notedoc::Member m{.id = joiner.id.Hex(),
                    .sign_pub = notedoc::ByteString(joiner.sign_pub.begin(), joiner.sign_pub.end()),
                    .box_pub = notedoc::ByteString(joiner.box_pub.begin(), joiner.box_pub.end())};
  EXPECT_TRUE(membership::AdmittedEntry(a, at, a.scope, joiner, m));
  return m;
}

// Puts joiner records straight into the inviter's document and asks HomeChainValid which of them
// stand. One is as granted, one has a raised role, and one comes after the invitation was
// withdrawn.
TEST_F(JoinLinks, OnTheInvitersDeviceAJoinerStandsOnlyAsGrantedAndBeforeTheInvitationCloses) {
  base::Result<envelopes::ShareLink> link = Links().CreateVaultJoinLink("", kPassword, "writer", 0);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  const vsync::LinkBody body = Opened(*link);
  const membership::PendingAdmission admission =
      membership::AdmissionOf(body.grant, body.vault_id, "");
  membership::PendingAdmission raised = admission;
  raised.role = "owner";
  const vident::User x = vident::DeriveUser(*vident::NewRoot(), body.vault_id, 0);
  const vident::User climber = vident::DeriveUser(*vident::NewRoot(), body.vault_id, 0);
  const vident::User late = vident::DeriveUser(*vident::NewRoot(), body.vault_id, 0);
  const int64_t now = base::NowUnixMillis();
  // Writes the record without going through the admission path, so only the chain check decides
  // whether it counts.
  auto put = [&](const notedoc::Member& m) {
    ASSERT_TRUE(device.vault->records()
                    .EditManifest([&](crdt::Doc& d) { return notedoc::PutMember(d, m); })
                    .ok());
  };
  auto stands = [&](const vident::User& u) {
    return identity::HomeChainValid(**device.vault->records().PeekManifest(),
                                    device.vault->VaultId(), u.id.Hex());
  };
  put(Joined(admission, x, now));
  put(Joined(raised, climber, now));
  EXPECT_TRUE(stands(x));
  EXPECT_FALSE(stands(climber));

  ASSERT_TRUE(Links().CancelVaultInvite(link->id).ok());
  // Dated 60,000 ms ahead, so the joining time is certainly after the revocation just stamped. The
  // granted role is unchanged, so the time alone makes this record fail.
  put(Joined(admission, late, base::NowUnixMillis() + 60'000));
  EXPECT_FALSE(stands(late));
  // The earlier joiner keeps standing: withdrawing an invitation does not undo a joining that came
  // before it.
  EXPECT_TRUE(stands(x));
}

TEST_F(JoinLinks, TheMemberCopyAdmitsItsPersonAtItsFirstOpenAndClearsTheAdmission) {
  base::Result<envelopes::ShareLink> link = Links().CreateVaultJoinLink("", kPassword, "writer", 0);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  const vsync::LinkBody body = Opened(*link);

  // X's device, its folder emptied for the copy.
  sharing::SharingDevice x;
  // The device starts with a vault of its own, which has to be closed before its folder is removed
  // and made again empty for the copy.
  x.Close();
  ASSERT_TRUE(base::RemoveAll(x.vault_dir.root()).ok());
  ASSERT_TRUE(base::MakeDirs(x.vault_dir.root(), 0755).ok());
  ASSERT_TRUE(PrepareVaultReplica(x.vault_dir.root(), "Xena", body).ok());
  const std::string admission = x.vault_dir.root() + "/.tavry/admission.json";
  ASSERT_TRUE(base::Lstat(admission).ok());
  // This first open turns the pending admission into a member entry. The checks below read the
  // entry from the joiner's own document, with no syncing in between.
  x.Open();
  ASSERT_EQ(x.vault->VaultId(), device.vault->VaultId());
  const std::string mine = membership::HomeRights::Of(*x.vault)->Identity()->user.id.Hex();
  const notedoc::MemberMap members = notedoc::RawMembers(**x.vault->records().PeekManifest());
  ASSERT_TRUE(members.count(mine));
  const notedoc::Member& me = members.at(mine);
  EXPECT_EQ(me.role, "writer");
  // The entry names both the link and the inviter, which ties it back to the grant it came from.
  EXPECT_EQ(me.via_link, link->id);
  EXPECT_EQ(me.added_by, Me().id.Hex());
  EXPECT_FALSE(me.provisional);
  // The admission file is used once: it is gone as soon as the entry has been written.
  EXPECT_FALSE(base::Lstat(admission).ok());
  EXPECT_EQ(x.vault->sync().CurrentKeyring()->HomeKey().key, body.key);

  // Opening again finds the entry and no admission: nothing changes.
  x.Reopen();
  // The whole record is compared, so a second open that wrote the entry again with a new time
  // would fail here.
  EXPECT_EQ(notedoc::RawMembers(**x.vault->records().PeekManifest()).at(mine), me);
}

// The rights lab (owner O1, admin A1, reader R1, the forger M1 as a writer), each device beside
// one dev node.
class LabLinks : public ::testing::Test {
 protected:
  // Each device gets the same node address, so a refusal in these tests comes from rights and not
  // from a missing node.
  LabLinks() {
    for (membership::LabVault* d : {&lab.o1, &lab.a1, &lab.r1, &lab.m1}) {
      d->vault->sync().cloud().SetCloudURL(node.Address());
    }
  }
  // Handed to the lab when it is constructed, so that its vaults have the home keys and link
  // envelopes that VaultJoinLinks requires.
  static membership::LabAttach Attach() {
    return [](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      keygen::HomeKeys::AttachTo(v, seams);
      envelopes::LinkEnvelopes::AttachTo(v, seams, {});
    };
  }
  // Folds success and failure into one string, so a table row can state either outcome in the same
  // column.
  static std::string Made(membership::LabVault& by, const std::string& role) {
    base::Result<envelopes::ShareLink> link =
        VaultJoinLinks(*by.vault).CreateVaultJoinLink("", kPassword, role, 0);
    return link.ok() ? "made" : link.error().Text();
  }

  LoopbackNode node;
  membership::VaultLab lab{Attach()};
};

// The rows cover both halves of the rule. A reader and a writer are below the rank that may
// invite, even for the lowest role. An admin may, but only up to admin, so maintainer and owner
// are refused. The last two rows show that a role equal to the inviter's own is allowed.
TEST_F(LabLinks, OnlyAnAdminOrAboveInvitesAndToNoRoleAboveTheirOwn) {
  ASSERT_TRUE(lab.made);
  const std::string refused(membership::kNotAboveOwnRole);
  struct Case {
    const char* name;
    membership::LabVault* by;
    std::string role, want;
  } cases[] = {
      {"reader", &lab.r1, "reader", refused},
      {"writer", &lab.m1, "reader", refused},
      {"admin to maintainer", &lab.a1, "maintainer", refused},
      {"admin to owner", &lab.a1, "owner", refused},
      {"admin to admin", &lab.a1, "admin", "made"},
      {"owner to owner", &lab.o1, "owner", "made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Made(*c.by, c.role), c.want);
  }
  // The general question must agree with the table: no for the reader, yes for the admin and the
  // owner.
  EXPECT_FALSE(VaultJoinLinks(*lab.r1.vault).MayInviteHere());
  EXPECT_TRUE(VaultJoinLinks(*lab.a1.vault).MayInviteHere());
  EXPECT_TRUE(VaultJoinLinks(*lab.o1.vault).MayInviteHere());
}

TEST_F(LabLinks, OnlyTheMakerOrAnAdminWithdrawsAnInvitation) {
  ASSERT_TRUE(lab.made);
  base::Result<envelopes::ShareLink> link =
      VaultJoinLinks(*lab.o1.vault).CreateVaultJoinLink("", kPassword, "writer", 0);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  // Carries the owner's change to the other devices, which each look the invitation up in their
  // own copy.
  lab.Spread(lab.o1);
  auto invite_on = [&](membership::LabVault& d) {
    return notedoc::Invites(**d.vault->records().PeekManifest()).at(link->id);
  };
  ASSERT_EQ(invite_on(lab.r1).revoked_at, 0);
  base::Result<void> by_reader = VaultJoinLinks(*lab.r1.vault).CancelVaultInvite(link->id);
  ASSERT_FALSE(by_reader.ok());
  EXPECT_EQ(by_reader.error().Text(), kMayNotWithdraw);
  // The refusal must come before the edit, so the reader's own copy still shows the invitation
  // standing.
  EXPECT_EQ(invite_on(lab.r1).revoked_at, 0);
  // The admin did not make this invitation, so it passes on rank alone. The result is read from
  // the admin's copy, as nothing is spread afterwards.
  ASSERT_TRUE(VaultJoinLinks(*lab.a1.vault).CancelVaultInvite(link->id).ok());
  EXPECT_GT(invite_on(lab.a1).revoked_at, 0);
}

}  // namespace
}  // namespace tavry::joinlinks
