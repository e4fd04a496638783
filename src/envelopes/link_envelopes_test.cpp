/*
 * Runs the envelopes of one device's vault against a real dev node and checks them from minting to
 * dropping. The Envelopes fixture opens the vault with the part attached and a recording notice
 * sink, then points it at the node. Its helpers mint links, write invitations and joiners straight
 * into the membership documents, and read back what a pass changed. Tests call SettleAll,
 * SettleEnvelopes or ResealEnvelopes themselves and compare the document, the recorded keys, the
 * notices and what the link text opens to. The Reseal fixture adds one open link and three that a
 * rotation must leave alone.
 */
#include "envelopes/link_envelopes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/clock.h"
#include "devnode/node.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/cloud_sync.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/key_files.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/sharelink/link_envelope.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry::envelopes {
namespace {

constexpr char kPassword[] = "correct horse";
// One day in milliseconds, the unit of every deadline here: 24 * 3600 * 1000.
constexpr int64_t kDay = 86'400'000;

vsync::LinkID NewLink() {
  vsync::LinkID id;
  base::RandomBytes(id.bytes);
  return id;
}

notedoc::ByteString Signed(std::span<const uint8_t, 64> priv, const notedoc::ByteString& message) {
  const auto sig = base::Ed25519Sign(priv, message);
  return notedoc::ByteString(sig.begin(), sig.end());
}

base::Key32 RandomKey() {
  base::Key32 k;
  base::RandomBytes(k.mutable_span());
  return k;
}

// One device of a vault with the envelopes attached, beside a dev node on 127.0.0.1:0.
class Envelopes : public ::testing::Test {
 protected:
  Envelopes() {
    // Set before Reopen, because the part can only be attached while the vault is being opened.
    device.also_attach = [this](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      LinkEnvelopes::AttachTo(v, seams, {.notices = notices});
    };
    device.Reopen();
    auto started = devnode::Node::Start(devnode::Options{});
    EXPECT_TRUE(started.ok());
    node = std::move(*started);
    // The port is chosen when the node starts, so the address can be read only now, and the vault
    // is pointed at it after opening.
    address = "tcp://" + node->Addresses().front().second;
    device.vault->sync().cloud().SetCloudURL(address);
  }

  LinkEnvelopes& Part() { return *LinkEnvelopes::Of(*device.vault); }
  vsync::ScopeID Home() { return device.vault->VaultId(); }
  const vident::User& Me() { return membership::HomeRights::Of(*device.vault)->Identity()->user; }

  // A vault join link into this vault, signed by this person, naming `founder` (none: the
  // vault's own) at a generation no key of the vault has.
  vsync::LinkBody JoinBody(const vsync::LinkID& link, int64_t redeem_by,
                           std::optional<std::vector<uint8_t>> founder = std::nullopt) {
    vsync::LinkBody b;
    b.vault = true;
    b.scope = b.vault_id = Home();
    b.key = RandomKey();
    // The Reseal tests tell an envelope left as minted from a new one by this generation.
    b.gen = 7;
    b.grant = *vsync::SignLinkGrant(Me().sign_priv.span(), Home(),
                                    {.admitter = Me().id.bytes,
                                     .role = "writer",
                                     .redeem_by = redeem_by,
                                     .link = link,
                                     .person = "",
                                     .sig = {}});
    b.name = "Vault";
    // A founder given by the caller makes a body that disagrees with the vault's own document.
    // Otherwise the document's founder is used, as a genuine link would carry.
    b.founder = founder ? *founder : notedoc::Founder(*Doc(Home()));
    return b;
  }
  // Mints the link and records its invitation in `scope`'s membership document.
  // `deadline`: the invitation's, when it differs from the envelope's.
  std::string Mint(const vsync::LinkBody& body, const vsync::ScopeID& scope,
                   std::optional<int64_t> deadline = std::nullopt) {
    // MintEnvelope does not touch the membership document, and settling ignores a link with no
    // invitation there, so the helper writes the invitation itself.
    base::Result<std::string> text = Part().MintEnvelope(kPassword, body);
    EXPECT_TRUE(text.ok()) << text.error().Text();
    Edit(scope, [&](crdt::Doc& d) {
      return notedoc::PutInvite(d, body.grant.link.String(), "writer", Me().id.Hex(), 1,
                                deadline.value_or(body.grant.redeem_by), "");
    });
    return text.ok() ? *text : "";
  }
  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, and the
  // calling test goes on.
  void Edit(const vsync::ScopeID& scope, const std::function<base::Result<bool>(crdt::Doc&)>& e) {
    base::Result<bool> edited = device.vault->records().EditScopeManifest(scope, e);
    ASSERT_TRUE(edited.ok()) << edited.error().Text();
  }
  // Somebody joined through `link` at `at` on this person's grant, with no deadline; `forged`:
  // a record that names the link and carries no signature.
  void JoinedAt(const vsync::ScopeID& scope, const vsync::LinkID& link, int64_t at,
                bool forged = false) {
    const sharing::HomeMember joiner = sharing::NewPerson();
    notedoc::Member m{.id = joiner.id,
                      .sign_pub = notedoc::ByteString(joiner.key.pub.begin(), joiner.key.pub.end()),
                      .role = "writer",
                      .added_by = Me().id.Hex(),
                      .via_link = link.String(),
                      .added_at = at};
    if (!forged) {
      // Two signatures make the record count: this person's over the link grant, and the joiner's
      // over the member record. The binding's role and person are taken from the record itself, so
      // that the two agree.
      const auto grant =
          notedoc::LinkGrantBinding(scope, link.bytes, Me().id.bytes, m.role, 0, m.person);
      m.cert = Signed(Me().sign_priv.span(), *grant);
      // The member binding is made from the record, so the fields above must be filled in by now.
      m.self_cert = Signed(joiner.key.priv.span(), notedoc::MemberBinding(base::Hex(scope), m));
    }
    Edit(scope, [&](crdt::Doc& d) { return notedoc::PutMember(d, m); });
  }
  notedoc::Invite InviteOf(const vsync::ScopeID& scope, const vsync::LinkID& link) {
    auto doc = device.vault->records().PeekScopeManifest(scope);
    // An invitation missing from the document makes at() throw, which fails the test.
    return notedoc::Invites(**doc).at(link.String());
  }
  std::shared_ptr<const crdt::Doc> Doc(const vsync::ScopeID& scope) {
    return *device.vault->records().PeekScopeManifest(scope);
  }
  bool KeysKept(const vsync::LinkID& link) { return Part().Keys().count(link.String()) > 0; }

  sharing::SharingDevice device;
  // Shared with the attached part, so the recorder lives on while the vault closes, although this
  // member is destroyed before the device.
  std::shared_ptr<RecordingJoinNotices> notices = std::make_shared<RecordingJoinNotices>();
  std::unique_ptr<devnode::Node> node;
  std::string address;
};

TEST_F(Envelopes, AMintedLinkOpensToItsFullBodyFromTheNode) {
  const vsync::LinkBody body = JoinBody(NewLink(), base::NowUnixMillis() + kDay);
  const std::string text = Mint(body, Home());
  // The text holds only the stub; the rest is at the node.
  base::Result<vsync::LinkBody> stub = vsync::OpenLink(text, kPassword);
  ASSERT_TRUE(stub.ok());
  EXPECT_TRUE(stub->envelope);
  EXPECT_EQ(stub->founder, body.founder);
  EXPECT_EQ(stub->key, base::Key32());
  base::Result<vsync::LinkBody> full = Part().OpenLinkFully(text, kPassword);
  ASSERT_TRUE(full.ok()) << full.error().Text();
  EXPECT_EQ(*full, body);
  // The node lets the bucket go at the link's deadline.
  const base::Key32 secret = *vsync::LinkSecret(text);
  // The bucket is named by the key derived from the link's secret and id, the same derivation
  // DropEnvelope uses to retire it.
  EXPECT_EQ(node->buckets().ExpiryOf(
                cloudproto::Rendezvous{vsync::LinkRendezvousKey(secret, body.grant.link).ID()}),
            body.grant.redeem_by);
  EXPECT_TRUE(Part().Keys().at(body.grant.link.String()).envelope.has_value());
}

TEST_F(Envelopes, AVaultWithoutANodeMintsNothingAndForgetsWithoutDialling) {
  const vsync::LinkID kept = NewLink();
  // The keys are written straight into the links file, which gives DropEnvelope an envelope to
  // forget without anything having been put at the node.
  ASSERT_TRUE(Part()
                  .KeysFile()
                  .RememberEnvelope(*reconcile::ReadDeviceFile(device.vault->Root() + "/.tavry"),
                                    kept, RandomKey(), RandomKey())
                  .ok());
  // An empty URL leaves the vault without a node. MintEnvelope then stops before recording keys,
  // and DropEnvelope skips the retiring and only forgets.
  device.vault->sync().cloud().SetCloudURL("");
  const vsync::LinkBody body = JoinBody(NewLink(), 0);
  base::Result<std::string> text = Part().MintEnvelope(kPassword, body);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), ErrNoNode);
  EXPECT_FALSE(KeysKept(body.grant.link));
  Part().DropEnvelope(kept);
  EXPECT_FALSE(KeysKept(kept));
}

TEST_F(Envelopes, ALinkWithoutAnEnvelopeOpensWithoutANode) {
  const vsync::LinkBody body = JoinBody(NewLink(), 0);
  // Sealing the body directly, without MintEnvelope, gives a text that holds everything, with no
  // envelope to fetch.
  const std::string text = *vsync::SealLink(kPassword, body);
  // Nothing listens at port 1: a dial would fail.
  base::Result<vsync::LinkBody> opened = OpenLinkFully(text, kPassword, "tcp://127.0.0.1:1");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(*opened, body);
}

TEST_F(Envelopes, AStubNamingANodeIsFetchedFromThatNode) {
  vsync::LinkBody body = JoinBody(NewLink(), 0);
  // MintEnvelope copies this address into the stub. The fallback passed below has no listener, so
  // the link can open only if the stub's own node is preferred.
  body.node = address;
  const std::string text = Mint(body, Home());
  base::Result<vsync::LinkBody> opened = OpenLinkFully(text, kPassword, "tcp://127.0.0.1:1");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(*opened, body);
}

TEST_F(Envelopes, ABucketGoneSaysWhetherTheLinkExpired) {
  struct Case {
    const char* name;
    int64_t redeem_by;
    base::Error want;
  };
  const int64_t now = base::NowUnixMillis();
  // The bucket is removed in all three cases, so only the deadline in the stub can tell them
  // apart. With now - 1 the link counts as expired; with 0 or a day ahead the answer is that
  // nothing is held.
  for (const Case& c : {Case{"no deadline", 0, ErrNothingHeld},
                        Case{"before its deadline", now + kDay, ErrNothingHeld},
                        Case{"after its deadline", now - 1, vsync::ErrLinkExpired}}) {
    SCOPED_TRACE(c.name);
    const vsync::LinkBody body = JoinBody(NewLink(), c.redeem_by);
    const std::string text = Mint(body, Home());
    const base::Key32 secret = *vsync::LinkSecret(text);
    // Expires the bucket at the node's own present time, so the test need not wait for a deadline.
    node->buckets().Expire(
        cloudproto::Rendezvous{vsync::LinkRendezvousKey(secret, body.grant.link).ID()},
        node->buckets().Now());
    base::Result<vsync::LinkBody> opened = Part().OpenLinkFully(text, kPassword);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), c.want) << opened.error().Text();
  }
}

// Adversary: every holder of the link and its password knows the bucket's and the envelope's
// keys, and puts an envelope of their own in its place.
TEST_F(Envelopes, CoRecipientSwapsEnvelope) {
  const vsync::LinkBody body = JoinBody(NewLink(), 0);
  const std::string text = Mint(body, Home());
  // The stub gives the envelope key to anyone with the text and the password, which is all that
  // planting a replacement takes.
  const vsync::LinkBody stub = *vsync::OpenLink(text, kPassword);
  struct Case {
    const char* name;
    vsync::LinkBody planted;
  };
  // A valid body of this vault with only the link id changed, so the mismatch with the stub's id
  // is the one reason to refuse it.
  vsync::LinkBody other_link = body;
  other_link.grant.link = NewLink();
  // Keeps the right link id but names another founder and a random scope, so comparing ids alone
  // would accept it. The founder in the stub is what tells it apart.
  vsync::LinkBody own_scope = JoinBody(body.grant.link, 0, std::vector<uint8_t>(32, 0x0B));
  base::RandomBytes(own_scope.scope);
  for (const Case& c :
       {Case{"another link id", other_link}, Case{"their own founder", own_scope}}) {
    SCOPED_TRACE(c.name);
    const base::Key32 secret = *vsync::LinkSecret(text);
    auto client = reconcile::CloudBlobPeer::Dial(address, EnvelopeBucket(secret, body.grant.link));
    ASSERT_TRUE(client.ok());
    // Written under the link's own chunk key, each planted envelope takes the place of the one
    // before it. It is sealed with the true envelope key and so decrypts; the refusal must come
    // from comparing its content with the stub.
    ASSERT_TRUE((*client)
                    ->PutMany({vsync::EnvelopeChunkKey(body.grant.link)},
                              {*vsync::SealEnvelope(c.planted, stub.envelope_key)})
                    .ok());
    (void)(*client)->Close();
    base::Result<vsync::LinkBody> opened = Part().OpenLinkFully(text, kPassword);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), vsync::ErrNotUsableLink);
  }
}

TEST_F(Envelopes, ASpentLinkIsClosedAtItsFirstRedemptionOnce) {
  const vsync::LinkBody body = JoinBody(NewLink(), 0);
  const std::string text = Mint(body, Home());
  // The later time is written first, so the 90 expected below shows that the earliest redemption
  // is taken, not the first or last one written.
  JoinedAt(Home(), body.grant.link, 100);
  JoinedAt(Home(), body.grant.link, 90);
  Part().SettleAll();
  // The first pass forgot the link's keys, so the second finds no envelope and returns at once.
  // That is why exactly one notice is expected.
  Part().SettleAll();
  EXPECT_EQ(InviteOf(Home(), body.grant.link).revoked_at, 90);
  EXPECT_EQ(notices->Calls(),
            std::vector<std::string>{body.grant.link.String() + " " + base::Hex(Home())});
  EXPECT_FALSE(KeysKept(body.grant.link));
  base::Result<vsync::LinkBody> opened = OpenLinkFully(text, kPassword, address);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), ErrNothingHeld);
}

// Adversary: anyone who may write the membership document adds a joiner naming the link; an
// unsigned record closes nothing and keeps the envelope for the person it was meant for.
TEST_F(Envelopes, ForgedJoinerClosesNothing) {
  const vsync::LinkBody body = JoinBody(NewLink(), 0);
  const std::string text = Mint(body, Home());
  JoinedAt(Home(), body.grant.link, 100, /*forged=*/true);
  // The unsigned joiner is not counted as a redemption. With revoked_at still 0, the link is
  // neither spent nor revoked and the pass leaves it alone.
  Part().SettleAll();
  EXPECT_EQ(InviteOf(Home(), body.grant.link).revoked_at, 0);
  EXPECT_TRUE(notices->Calls().empty());
  EXPECT_TRUE(KeysKept(body.grant.link));
  EXPECT_TRUE(OpenLinkFully(text, kPassword, address).ok());
}

// Adversary: the joiner's own record claims a redemption time far ahead, which as the time of
// closing would keep the invitation open for later joiners until then.
TEST_F(Envelopes, FutureRedemptionTime) {
  const vsync::LinkBody body = JoinBody(NewLink(), 0);
  Mint(body, Home());
  // Taken before settling, this is the lower bound for the closing time. The upper bound is read
  // after it, so the clock may move in between.
  const int64_t before = base::NowUnixMillis();
  // The claim lies 365 days ahead, and CloseSpentInvite takes the smaller of the claim and the
  // present.
  JoinedAt(Home(), body.grant.link, before + 365 * kDay);
  Part().SettleEnvelopes(*Doc(Home()), Home());
  const notedoc::Invite invite = InviteOf(Home(), body.grant.link);
  EXPECT_GE(invite.revoked_at, before);
  EXPECT_LE(invite.revoked_at, base::NowUnixMillis());
  // Asked one millisecond later, so the answer does not hang on whether closing and checking fell
  // in the same millisecond.
  EXPECT_FALSE(invite.Open(base::NowUnixMillis() + 1));
}

TEST_F(Envelopes, ARevokedInvitationIsDroppedWithoutClosingAgain) {
  const vsync::LinkBody body = JoinBody(NewLink(), 0);
  const std::string text = Mint(body, Home());
  Edit(Home(),
       [&](crdt::Doc& d) { return notedoc::RevokeInvite(d, body.grant.link.String(), 500); });
  Part().SettleEnvelopes(*Doc(Home()), Home());
  EXPECT_EQ(InviteOf(Home(), body.grant.link).revoked_at, 500);
  EXPECT_TRUE(notices->Calls().empty());
  EXPECT_FALSE(KeysKept(body.grant.link));
  EXPECT_FALSE(OpenLinkFully(text, kPassword, address).ok());
}

// The envelopes after a home key rotation: which are put again under the key in force, and
// what a maker who may no longer admit does instead.
class Reseal : public Envelopes {
 protected:
  Reseal() {
    const int64_t now = base::NowUnixMillis();
    // The deadline is a day off, so this one link passes the Open check in ResealEnvelopes.
    open = Mint(JoinBody(open_link, now + kDay), Home());
    // The document decides: expired and revoked there, whatever the envelope says.
    expired = Mint(JoinBody(expired_link, 0), Home(), now - 1);
    revoked = Mint(JoinBody(revoked_link, 0), Home());
    // Revoked in the document only. No settling pass is called in these tests, so the keys and the
    // envelope are still there to be compared.
    Edit(Home(), [&](crdt::Doc& d) { return notedoc::RevokeInvite(d, revoked_link.String(), 5); });
    scope = device.HoldScopeFoundedBy(std::nullopt);
    // The body is a home one like the others. What keeps it out of the pass is that its invitation
    // is recorded in the other scope's document.
    scoped = Mint(JoinBody(scope_link, 0), scope);
  }
  vsync::LinkBody Fetched(const std::string& text) {
    base::Result<vsync::LinkBody> got = OpenLinkFully(text, kPassword, address);
    EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error().Text());
    // An empty body on failure lets the caller's comparisons run on and report, instead of
    // dereferencing an error.
    return got.ok() ? *got : vsync::LinkBody{};
  }
  // The links a reseal must leave as they were minted.
  void UntouchedAreAsMinted() {
    // Generation 7 is the one JoinBody gave them. A re-sealed envelope would carry the home key's
    // generation instead.
    for (const std::string* text : {&expired, &revoked, &scoped}) {
      EXPECT_EQ(Fetched(*text).gen, 7);
    }
    for (const vsync::LinkID* link : {&expired_link, &revoked_link, &scope_link}) {
      EXPECT_TRUE(KeysKept(*link));
    }
  }

  const vsync::LinkID open_link = NewLink(), expired_link = NewLink(), revoked_link = NewLink(),
                      scope_link = NewLink();
  std::string open, expired, revoked, scoped;
  vsync::ScopeID scope{};
};

TEST_F(Reseal, AnOpenVaultInvitationTakesTheHomeKeyNowUnderTheSameText) {
  // A copy, so the callback hands out this person as admitter without going through the vault.
  const vident::User me = Me();
  Part().ResealEnvelopes([&](const crdt::Reader&) { return std::optional<vident::User>(me); });
  const vsync::LinkBody got = Fetched(open);
  // The open link was minted with a random key at generation 7, so matching the ring's home key
  // shows that the envelope was replaced, though the text is the same.
  const vsync::Keyring::GenKey now = device.Ring()->HomeKey();
  EXPECT_EQ(got.gen, now.gen);
  EXPECT_EQ(got.key, now.key);
  EXPECT_TRUE(got.vault);
  EXPECT_EQ(got.scope, Home());
  EXPECT_EQ(got.grant.admitter, me.id.bytes);
  EXPECT_EQ(got.grant.link, open_link);
  // Checks the new grant against this person's public key and the home scope, since re-sealing
  // signs a fresh grant and does not reuse the minted one.
  EXPECT_TRUE(vsync::VerifyLinkGrant(me.sign_pub, base::NowUnixMillis(), Home(), got.grant).ok());
  UntouchedAreAsMinted();
}

// Adversary: the maker was demoted in the rotation; the old links must not carry the new key
// to whoever holds them.
TEST_F(Reseal, DemotedMakerReseals) {
  const int64_t before = base::NowUnixMillis();
  // An empty answer means nobody here may admit, which sends the open link to closing and dropping
  // instead of re-sealing.
  Part().ResealEnvelopes([](const crdt::Reader&) { return std::optional<vident::User>(); });
  const notedoc::Invite invite = InviteOf(Home(), open_link);
  EXPECT_GE(invite.revoked_at, before);
  EXPECT_FALSE(KeysKept(open_link));
  base::Result<vsync::LinkBody> opened = OpenLinkFully(open, kPassword, address);
  ASSERT_FALSE(opened.ok());
  // The stub's deadline is still a day away, so the text reports that nothing is held rather than
  // that the link expired.
  EXPECT_EQ(opened.error(), ErrNothingHeld);
  // Losing the admitter affects open home invitations only. The expired, revoked and scoped links
  // are skipped before the admitter is looked at, so they keep their keys and envelopes.
  UntouchedAreAsMinted();
}

}  // namespace
}  // namespace tavry::envelopes
