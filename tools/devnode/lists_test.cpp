// The organisation lists and the bucket grants and deletions as devices meet them: the program
// started on 127.0.0.1:0 over TLS with a private CA made by openssl, each request on a bucket
// link of its own, and what stays after the node is killed and started again on its data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/sha256.h"
#include "cloudproto/bucket_records.h"
#include "cloudproto/list_purpose.h"
#include "cloudproto/message.h"
#include "cloudproto/services.h"
#include "devnode/bucket_rights.h"
#include "devnode/devnode_process_test_util.h"
#include "devnode/org_lists.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/realm/realm_chain.h"
#include "vsync/realm/realm_link.h"
#include "vsync/realm/realm_test_util.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::devnode {
namespace {

namespace cp = tavry::cloudproto;
using ::testing::HasSubstr;
using vsync::testing::Seq;

gob::Bytes Vec(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
// A view into the vector, valid only as long as the vector lives and is not changed.
std::string_view Raw(const gob::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// An Ed25519 key that signs list requests and bucket proofs.
struct Signer {
  base::Ed25519Pair pair;
  explicit Signer(base::Ed25519Pair p) : pair(std::move(p)) {}
  // The last 32 bytes of the private key are its public half, so the pair is rebuilt from the
  // private key alone.
  static Signer Of(const base::SecretArray<64>& priv) {
    base::Ed25519Pair pair{{}, priv};
    std::copy(priv.begin() + 32, priv.end(), pair.pub.begin());
    return Signer(pair);
  }
  gob::Bytes Pub() const { return Vec(pair.pub); }
  // Signs through the rendezvous key's own Prove, so list requests and bucket proofs share one
  // signature form.
  gob::Bytes Prove(std::string_view purpose, const gob::Bytes& nonce) const {
    return Vec(vsync::RendezvousKey{pair.pub, pair.priv}.Prove(purpose, nonce));
  }
};

// The test organisation's chain, one generation at a time.
struct Chain {
  // The three vectors run in parallel: index g holds generation g in each.
  std::vector<vsync::Realm> realms;
  std::vector<vsync::RealmLink> links;
  std::vector<gob::Bytes> records;

  explicit Chain(uint32_t generations) {
    for (uint32_t g = 0; g < generations; ++g) Add();
  }
  // The record of the next generation, kept; `seed` changes the generation's keys.
  gob::Bytes Add(uint8_t seed = 40) {
    // The next generation is the number already held, so it starts at 0.
    const uint32_t g = uint32_t(realms.size());
    vsync::Realm realm = vsync::testing::Founding();
    // Generation 0 is the same founding realm in each Chain, so separately built chains share
    // their list id. Later ones differ by seed: at generation 2 the default gives 42 and a seed of
    // 90 gives 92.
    if (g > 0) {
      realm = vsync::testing::Later(g);
      realm.seed = base::Key32(Seq<32>(uint8_t(seed + g)));
    }
    std::vector<vsync::Hash32> set = vsync::RealmVaultSetSeeded(
        std::vector<vsync::VaultID>{vsync::testing::kRealmVault}, List(), realm.seed);
    // links.back() is still the previous generation here, because the new link is pushed only
    // further down.
    vsync::RealmLink link =
        vsync::LinkFor(realm, g == 0 ? nullptr : &links.back(), set, g == 0 ? 0 : g - 1, false);
    // The previous generation signs its successor; generation 0 has none before it and signs
    // itself.
    vsync::Signature cont = vsync::Continue(g == 0 ? realm : realms.back(), link);
    auto encoded = link.Encode();
    std::string json = vsync::EncodeRealmRecord({Vec(encoded), Vec(cont), set});
    realms.push_back(realm);
    links.push_back(link);
    records.emplace_back(json.begin(), json.end());
    return records.back();
  }
  // The list id comes from the founding realm and stays the same as generations are added.
  static vsync::PubKey List() { return vsync::testing::Founding().ListID(); }
  static vsync::PubKey RealmKey() { return vsync::testing::Founding().ID32(); }
  // The newest generation's key, so adding a generation changes who signs as the list.
  Signer ListKey() const { return Signer::Of(realms.back().ListKey()); }
};

constexpr int64_t kFarAhead = 4102444800000;  // 2100

// Runs a new node for each test. Start can be called again inside a test, either to set fault
// switches or to come back on the same data after a kill.
class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the node starts, and taken out in TearDown after the node is gone, so that later
    // tests do not inherit it.
    setenv("TAVRY_CLOUD_CA", pki_.ca.c_str(), 1);
    Start();
  }
  void TearDown() override {
    node_.reset();
    unsetenv("TAVRY_CLOUD_CA");
  }
  void Start(std::vector<std::string> faults = {}) {
    std::vector<std::string> args = testing::TlsArgs(pki_);
    args.insert(args.end(), faults.begin(), faults.end());
    // Lets the old node go first: plain assignment would build the new one while the old one still
    // ran.
    node_.reset();
    node_ = std::make_unique<testing::DevNode>(args);
    ASSERT_TRUE(node_->ready());
  }
  std::unique_ptr<base::NetConn> Link() {
    return testing::Service(node_->Address("tls"), cp::Service::kBucket);
  }
  static cp::BlobResp Ask(base::NetConn& conn, const cp::BlobReq& req) {
    base::Result<cp::BlobResp> resp = cp::Ask<cp::BlobResp>(conn, req);
    // A failed exchange is turned into a response whose error begins "exchange: ", so tests check
    // one field and can still tell it from the node's own refusals.
    return resp.ok() ? *resp : cp::BlobResp{.err = "exchange: " + resp.error().Text()};
  }
  // The nonce belongs to the link it was asked on, so the request that uses it must go over the
  // same connection.
  static gob::Bytes Challenge(base::NetConn& conn) {
    return Ask(conn, cp::BlobReq{.kind = "challenge"}).nonce;
  }
  // One request on a link of its own.
  cp::BlobResp Once(const cp::BlobReq& req) {
    std::unique_ptr<base::NetConn> conn = Link();
    if (!conn) return cp::BlobResp{.err = "no link"};
    return Ask(*conn, req);
  }
  // `req` of `kind` on the test list, signed by `by` over a fresh challenge on `conn`.
  static cp::BlobReq SignedOn(base::NetConn& conn, std::string kind, const Signer& by,
                              gob::Bytes subject = {}) {
    // The kind is moved into the request, so the lines below read it from there.
    cp::BlobReq req{.kind = std::move(kind)};
    req.list = Vec(Chain::List());
    req.subject = std::move(subject);
    req.signer = by.Pub();
    // The signature covers the kind, the list, the subject and the challenge. Changing one of
    // these afterwards breaks the proof, while payloads and certificate fields may still be filled
    // in after signing.
    req.list_proof =
        by.Prove(cp::ListPurpose(req.kind, Raw(req.list), Raw(req.subject)), Challenge(conn));
    return req;
  }
  // Sent without a signer, since the record has to prove itself.
  cp::BlobResp ChainPut(const gob::Bytes& record) {
    return Once({.kind = "list-chain-put", .list = Vec(Chain::List()), .list_record = record});
  }
  // Opens its own link and challenge, so it can be called repeatedly between other requests.
  cp::BlobResp Mine(const Signer& inbox) {
    std::unique_ptr<base::NetConn> conn = Link();
    return Ask(*conn, SignedOn(*conn, "list-mine", inbox));
  }

  wsconn::TestPki pki_;
  std::unique_ptr<testing::DevNode> node_;
};

// The cases run in order against one list, and what each one expects depends on the records kept
// before it.
TEST_F(ListsTest, AChainGrowsOnlyByRecordsThatVerifyAtTheNextGeneration) {
  Chain chain(3);
  Chain fork(2);
  // It still continues the same generation 1, so either generation 2 would verify and the first to
  // arrive is kept.
  fork.Add(90);  // generation 2 under other keys
  struct Case {
    std::string name;
    gob::Bytes record;
    std::string err;
  } cases[] = {
      {"generation 1 before 0", chain.records[1], "generation 1 comes after generation 0"},
      {"generation 0", chain.records[0], ""},
      {"generation 0 again", chain.records[0], ""},
      {"a gap", chain.records[2], "generation 2 comes after generation 1"},
      {"generation 1", chain.records[1], ""},
      {"generation 1 again", chain.records[1], ""},
      {"another generation 2 signed by 1", fork.records[2], ""},
      {"generation 2 at a kept generation", chain.records[2], kGenerationKeptText},
      {"not a record", gob::Bytes{'{', '}'}, "not a chain record"},
  };
  // Sending a kept record again succeeds, while a different record for a kept generation is
  // refused.
  for (const Case& c : cases) {
    cp::BlobResp resp = ChainPut(c.record);
    if (c.err.empty()) {
      EXPECT_EQ(resp.err, "") << c.name;
    } else {
      EXPECT_THAT(resp.err, HasSubstr(c.err)) << c.name;
    }
  }
  // Generation 2 is the fork's, which arrived first; the main chain's own came too late.
  const std::vector<gob::Bytes> kept = {chain.records[0], chain.records[1], fork.records[2]};
  EXPECT_EQ(Once({.kind = "list-chain-get", .list = Vec(Chain::List())}).list_chain, kept);
  // The organisation key finds the same chain as the list id.
  EXPECT_EQ(Once({.kind = "list-chain-get", .list = Vec(Chain::RealmKey())}).list_chain, kept);
  // An unknown id answers with an empty chain, not an error.
  EXPECT_TRUE(Once({.kind = "list-chain-get", .list = Vec(Seq<32>(7))}).list_chain.empty());
}

TEST_F(ListsTest, AChainRecordThatDoesNotVerifyIsNotKept) {
  Chain chain(2);
  ASSERT_EQ(ChainPut(chain.records[0]).err, "");
  // Built from the same seeds as the first chain, so its generation 1 fits and only the signature
  // below is wrong.
  Chain other(2);
  // Generation 1's continuity signed by the wrong generation's key.
  vsync::Signature cont = vsync::Continue(other.realms[1], other.links[1]);
  auto link = other.links[1].Encode();
  std::string json = vsync::EncodeRealmRecord(
      {Vec(link), Vec(cont), vsync::DecodeRealmRecord(Raw(other.records[1]))->vaults});
  cp::BlobResp resp = ChainPut(gob::Bytes(json.begin(), json.end()));
  EXPECT_THAT(resp.err, HasSubstr("does not verify"));
  // Only generation 0 is left, so the refused record was not stored.
  EXPECT_EQ(Once({.kind = "list-chain-get", .list = Vec(Chain::List())}).list_chain.size(), 1u);
}

// Each manager kind against each signer, on a list whose chain is at generation 1: its list key
// manages it, generation 0's no longer does. What is refused leaves nothing behind.
TEST_F(ListsTest, ManagerKindsAreTheCurrentListKeysOrACertifiedMembers) {
  Chain chain(2);
  ASSERT_EQ(ChainPut(chain.records[0]).err, "");
  ASSERT_EQ(ChainPut(chain.records[1]).err, "");
  const Signer member(base::Ed25519Random());
  const Signer other(base::Ed25519Random());
  const Signer inbox(base::Ed25519Random());
  const vsync::Realm& now = chain.realms[1];
  const gob::Bytes cert = Vec(now.ManagerCert(member.pair.pub, kFarAhead));
  // Correctly signed but ended one second into 1970, so only the comparison with the clock can
  // refuse it.
  const gob::Bytes ended = Vec(now.ManagerCert(member.pair.pub, 1000));
  auto certified = [&](Signer by, const gob::Bytes& with, int64_t until) {
    // The signer, certificate and end are captured by value because they are gone once the outer
    // call returns; the rest is in the test body and outlives the cases.
    return [&, by, with, until](base::NetConn& c, const std::string& k) {
      cp::BlobReq req = SignedOn(c, k, by, inbox.Pub());
      // Filled in after signing, which works because the list proof does not cover the
      // certificate.
      req.manager_cert = with;
      req.manager_until = until;
      return req;
    };
  };
  auto by_key = [&](Signer by) {
    return
        [&, by](base::NetConn& c, const std::string& k) { return SignedOn(c, k, by, inbox.Pub()); };
  };
  // This key managed the list until generation 1 was put, which makes it a once valid signer.
  const Signer founding = Signer::Of(chain.realms[0].ListKey());
  // Ends just before the kind, which the loop below appends.
  const std::string not_manager = "only a manager of this list may send a ";
  struct Case {
    std::string name;
    std::function<cp::BlobReq(base::NetConn&, const std::string&)> make;
    std::string err;     // empty: done; else the refusal after "devnode: ", "%s" the kind
    bool twice = false;  // sent once before on the same challenge, and done then
  } cases[] = {
      {"the list key", by_key(chain.ListKey()), ""},
      {"a certified member", certified(member, cert, kFarAhead), ""},
      {"another member with that certificate", certified(other, cert, kFarAhead), not_manager},
      {"generation 0's list key", by_key(founding), not_manager},
      {"a member without a certificate", by_key(member), not_manager},
      {"an ended certificate", certified(member, ended, 1000), "the manager certificate ended"},
      {"a replayed challenge", by_key(chain.ListKey()),
       "this link's challenge answered a request already; ask for another", true},
      {"no proof",
       [&](base::NetConn&, const std::string& k) {
         return cp::BlobReq{.kind = k, .list = Vec(Chain::List()), .subject = inbox.Pub()};
       },
       "a %s needs a signer's proof over this link's challenge"},
      {"a proof of another subject",
       [&](base::NetConn& c, const std::string& k) {
         // Signed for one subject and then pointed at another, so the signature is good but for a
         // different request.
         cp::BlobReq req = SignedOn(c, k, chain.ListKey(), Vec(Seq<32>(61)));
         req.subject = inbox.Pub();
         return req;
       },
       "the proof of this %s does not verify"},
  };
  for (std::string kind : {"list-deliver", "list-grant", "list-retag"}) {
    // One link for the kind: each case asks a challenge of its own on it.
    std::unique_ptr<base::NetConn> conn = Link();
    ASSERT_TRUE(conn);
    for (const Case& c : cases) {
      cp::BlobReq req = c.make(*conn, kind);
      // The same bytes go into all three payload fields, and each kind uses its own. They spell
      // the case's name, so the inbox later shows which cases got through.
      req.delivery = req.grant = req.tag = Vec(base::Bytes(c.name));
      if (c.twice) {
        // This first send must succeed, so the refusal that follows can only come from the used
        // challenge.
        EXPECT_EQ(Ask(*conn, req).err, "") << kind << ": " << c.name;
      }
      std::string err = c.err.empty() ? "" : "devnode: " + c.err;
      // Puts the kind where a text holds "%s"; the not-a-manager text gets it at the end instead.
      if (size_t at = err.find("%s"); at != std::string::npos) err.replace(at, 2, kind);
      if (err.ends_with("send a ")) err += kind;
      EXPECT_EQ(Ask(*conn, req).err, err) << kind << ": " << c.name;
    }
  }
  // Reads back what was stored, so a refusal that had still written something would show up here.
  cp::BlobResp mine = Mine(inbox);
  // Three deliveries were accepted; the replay case is among them because its first send went
  // through.
  EXPECT_THAT(mine.list_inbox,
              ::testing::UnorderedElementsAre(Vec(base::Bytes("the list key")),
                                              Vec(base::Bytes("a certified member")),
                                              Vec(base::Bytes("a replayed challenge"))));
  // A grant replaces the one before it, so the last accepted case is what remains.
  EXPECT_EQ(mine.list_grant, Vec(base::Bytes("a replayed challenge")));
}

// An inbox is its key's: deliveries to it, its listing with the envelope left for it, and takes.
TEST_F(ListsTest, AnInboxIsListedAndTakenFromByItsOwnKeyOnly) {
  const Signer inbox(base::Ed25519Random());
  const Signer other(base::Ed25519Random());
  const Signer owner = Signer::Of(vsync::testing::Founding().ListKey());  // before any chain
  const gob::Bytes first = {1, 2, 3}, second = {4, 5};
  // Two deliveries and one envelope, each on a link and challenge of its own.
  for (const auto& [kind, bytes] : {std::pair{"list-deliver", first},
                                    {"list-deliver", second},
                                    {"list-grant", gob::Bytes{9}}}) {
    std::unique_ptr<base::NetConn> conn = Link();
    cp::BlobReq req = SignedOn(*conn, kind, owner, inbox.Pub());
    // Both fields get the bytes, and the kind decides which one counts.
    req.delivery = req.grant = bytes;
    ASSERT_EQ(Ask(*conn, req).err, "") << kind;
  }
  cp::BlobResp mine = Mine(inbox);
  EXPECT_EQ(mine.err, "");
  EXPECT_THAT(mine.list_inbox, ::testing::UnorderedElementsAre(first, second));
  EXPECT_EQ(mine.list_grant, gob::Bytes{9});
  // A key with nothing delivered gets an empty listing, not a refusal.
  EXPECT_TRUE(Mine(other).list_inbox.empty());
  {
    std::unique_ptr<base::NetConn> conn = Link();
    // The identical request is sent twice on one link; the second meets a challenge already spent.
    cp::BlobReq once = SignedOn(*conn, "list-mine", inbox);
    EXPECT_EQ(Ask(*conn, once).err, "");
    EXPECT_THAT(Ask(*conn, once).err, HasSubstr("challenge answered a request already"));
  }
  {
    std::unique_ptr<base::NetConn> conn = Link();
    // Naming the inbox's key as signer is not enough without its signature.
    cp::BlobReq unsigned_mine{
        .kind = "list-mine", .list = Vec(Chain::List()), .signer = inbox.Pub()};
    EXPECT_THAT(Ask(*conn, unsigned_mine).err, HasSubstr("needs a signer's proof"));
  }
  // Returns the error text only, because a take has nothing else to answer.
  auto take = [&](const Signer& by, std::vector<gob::Bytes> taken) {
    std::unique_ptr<base::NetConn> conn = Link();
    cp::BlobReq req = SignedOn(*conn, "list-take", by);
    req.taken = std::move(taken);
    return Ask(*conn, req).err;
  };
  // Items are named by the SHA-256 of their bytes, so the test can work out the digest without
  // asking the node.
  const gob::Bytes digest = Vec(base::Sha256Of(first));
  EXPECT_EQ(take(other, {digest}), "");  // the other key's own inbox, where it is not
  EXPECT_EQ(Mine(inbox).list_inbox.size(), 2u);
  // Refused for its length before anything is taken, as the unchanged count below shows.
  EXPECT_THAT(take(inbox, {gob::Bytes(31, 0)}), HasSubstr("a digest of 31 bytes"));
  EXPECT_EQ(Mine(inbox).list_inbox.size(), 2u);
  // The second digest names nothing in the inbox and is passed over, while the first is taken.
  EXPECT_EQ(take(inbox, {digest, Vec(Seq<32>(3))}), "");
  EXPECT_EQ(Mine(inbox).list_inbox, std::vector<gob::Bytes>{second});
  // The limit is on how many digests are sent, so repeating a single one does not get round it.
  EXPECT_THAT(take(inbox, std::vector<gob::Bytes>(kMaxTaken + 1, digest)), HasSubstr("at most"));
}

TEST(OrgLists, AnInboxIsFullAtItsLimitAndARefusalStoresNothing) {
  // An empty path keeps the lists in memory, so this test leaves no folder behind.
  auto lists = OrgLists::Open("");
  ASSERT_TRUE(lists.ok());
  const ListKey list = Seq<32>(1), box = Seq<32>(2);
  for (size_t i = 0; i < kMaxInboxItems; ++i) {
    // The index in two bytes, low byte first: 258 gives 2 and 1. This keeps the items distinct,
    // and the one tried below new, while the limit stays under 65536.
    gob::Bytes item = {uint8_t(i), uint8_t(i >> 8)};
    ASSERT_TRUE((*lists)->Deliver(list, box, item).ok());
  }
  EXPECT_EQ((*lists)->Deliver(list, box, {0xff, 0xff}).error().Text(),
            std::string("devnode: ") + kInboxFullText);
  EXPECT_TRUE((*lists)->Deliver(list, box, {0, 0}).ok());  // held already
  // Sent to an unused address, so its size is the reason for refusal and not a full inbox.
  EXPECT_THAT((*lists)->Deliver(list, Seq<32>(3), gob::Bytes(kMaxListItem + 1, 1)).error().Text(),
              HasSubstr("past the 65536"));
  // Looking at the refused address shows that nothing was stored under it.
  EXPECT_TRUE((*lists)->Mine(list, Seq<32>(3)).items.empty());
  EXPECT_EQ((*lists)->Mine(list, box).items.size(), kMaxInboxItems);
}

// What a retag leaves, and what a node started on
// the folder again finds of it.
TEST(OrgLists, ARetagReplacesTheMembersTagAndTheFolderKeepsIt) {
  // The process id in the name keeps test processes that run side by side out of each other's
  // folder.
  const std::string data = ::testing::TempDir() + "org-lists-" + std::to_string(getpid());
  const ListKey list = Seq<32>(1), member = Seq<32>(2);
  {
    // The inner scope ends this instance before the folder is opened again, so what follows is
    // read from disk.
    auto lists = OrgLists::Open(data);
    ASSERT_TRUE(lists.ok());
    ASSERT_TRUE((*lists)->Retag(list, member, {1}).ok());
    ASSERT_TRUE((*lists)->Retag(list, member, {2}).ok());
    // One byte over the limit, and the earlier tag has to survive the refusal.
    EXPECT_FALSE((*lists)->Retag(list, member, gob::Bytes(kMaxListItem + 1, 3)).ok());
  }
  auto lists = OrgLists::Open(data);
  ASSERT_TRUE(lists.ok());
  EXPECT_EQ((*lists)->TagOf(list, member), gob::Bytes{2});
  // A key without a tag gives no value, which differs from a member holding an empty tag.
  EXPECT_EQ((*lists)->TagOf(list, Seq<32>(3)), std::nullopt);
  std::filesystem::remove_all(data);
}

// Adds signed requests with payloads, for an owner who holds the list key and an admin certified
// by it. No chain is put here, so the founding key stays the list's current key.
class ListPeopleTest : public ListsTest {
 protected:
  // A signed list request on a link of its own; `fill` sets what the kind carries.
  cp::BlobResp Send(std::string kind, const Signer& by, gob::Bytes subject = {},
                    const std::function<void(cp::BlobReq&)>& fill = {}) {
    std::unique_ptr<base::NetConn> conn = Link();
    if (!conn) return cp::BlobResp{.err = "no link"};
    cp::BlobReq req = SignedOn(*conn, std::move(kind), by, std::move(subject));
    // Runs after signing, so it can set payload and certificate fields but must leave the kind,
    // list and subject alone.
    if (fill) fill(req);
    return Ask(*conn, req);
  }
  // `by` sends `kind` as the admin its certificate makes it.
  cp::BlobResp AsAdmin(std::string kind, gob::Bytes subject = {},
                       const std::function<void(cp::BlobReq&)>& fill = {}) {
    return Send(std::move(kind), admin_, std::move(subject), [&](cp::BlobReq& req) {
      req.manager_cert = cert_;
      req.manager_until = kFarAhead;
      // The caller's part comes last, so it can override the certificate fields set above.
      if (fill) fill(req);
    });
  }
  cp::BlobResp Join(const Signer& member, gob::Bytes tag) {
    return Send("list-join", member, {}, [&](cp::BlobReq& req) { req.tag = tag; });
  }
  // `read` is the revision the writer claims to have seen, not the one it wants to create.
  cp::BlobResp PutDoc(const Signer& by, gob::Bytes doc, uint64_t read) {
    return Send("list-doc-put", by, {}, [&](cp::BlobReq& req) {
      req.list_doc = doc;
      req.list_doc_rev = read;
    });
  }

  const Signer owner_ = Signer::Of(vsync::testing::Founding().ListKey());  // before any chain
  const Signer admin_{base::Ed25519Random()};
  const gob::Bytes cert_ = Vec(vsync::testing::Founding().ManagerCert(admin_.pair.pub, kFarAhead));
};

// Members place themselves with their tags; managers read and take them off; the document is
// replaced only by a writer that read its current revision.
TEST_F(ListPeopleTest, MembersJoinAndAreReadAndRemovedAndTheDocumentMovesByRevision) {
  Signer a(base::Ed25519Random()), b(base::Ed25519Random());
  // The answer is in key order, so the random keys are sorted once and the expected lists can be
  // written down.
  if (b.pair.pub < a.pair.pub) std::swap(a, b);
  // The larger key joins first, so the order checked below cannot be the order of joining.
  ASSERT_EQ(Join(b, {2}).err, "");
  ASSERT_EQ(Join(a, {1}).err, "");
  ASSERT_EQ(Join(a, {1, 1}).err, "");  // nodes or user changed: the tag is replaced
  cp::BlobResp read = Send("list-read", owner_);
  ASSERT_EQ(read.err, "");
  // Joining twice left one entry for the member, and each tag stands at its key's index.
  EXPECT_EQ(read.list_members, (std::vector<gob::Bytes>{a.Pub(), b.Pub()}));
  EXPECT_EQ(read.list_tags, (std::vector<gob::Bytes>{{1, 1}, {2}}));
  EXPECT_EQ(AsAdmin("list-read").list_members.size(), 2u);
  // Being on the list does not make a key its manager.
  EXPECT_EQ(Send("list-read", a).err, "devnode: only a manager of this list may send a list-read");
  EXPECT_THAT(Send("list-join", a).err, "");  // an empty tag is a tag that does not open

  cp::BlobResp none = Send("list-doc-get", owner_);
  ASSERT_EQ(none.err, "");
  EXPECT_TRUE(none.list_doc.empty());
  // Revision 0 means no document yet, and it is what the first writer sends back.
  EXPECT_EQ(none.list_doc_rev, 0u);
  struct Put {
    const char* name;
    bool admin;
    gob::Bytes doc;
    uint64_t read;
    std::string err;  // empty: written at read + 1
  } puts[] = {
      {"first write", false, {1}, 0, ""},
      {"a stale write", false, {2}, 0, "devnode: the document moved on"},
      {"an admin's write", true, {3}, 1, ""},
      {"a write ahead", false, {4}, 7, "devnode: the document moved on"},
      {"an empty document", false, {}, 2, "devnode: a people document is not empty"},
  };
  // The puts run in order: the first moves revision 0 to 1, the admin's moves 1 to 2, and the
  // refused ones leave it there.
  for (const Put& put : puts) {
    cp::BlobResp wrote = put.admin ? AsAdmin("list-doc-put", {},
                                             [&](cp::BlobReq& req) {
                                               req.list_doc = put.doc;
                                               req.list_doc_rev = put.read;
                                             })
                                   : PutDoc(owner_, put.doc, put.read);
    EXPECT_EQ(wrote.err, put.err) << put.name;
    if (put.err.empty()) {
      EXPECT_EQ(wrote.list_doc_rev, put.read + 1) << put.name;
    }
  }
  cp::BlobResp doc = AsAdmin("list-doc-get");
  // The admin's document is still held, so the later refused writes changed nothing.
  EXPECT_EQ(doc.list_doc, gob::Bytes{3});
  EXPECT_EQ(doc.list_doc_rev, 2u);
  // Sent with the right revision, so it is the key that gets refused and not the number.
  EXPECT_THAT(PutDoc(a, {5}, 2).err, HasSubstr("only a manager"));

  ASSERT_EQ(AsAdmin("list-remove", a.Pub()).err, "");
  EXPECT_EQ(Send("list-read", owner_).list_members, std::vector<gob::Bytes>{b.Pub()});
}

// Marks are the list key's: an admin neither protects nor removes a protected key, and once
// unmade manages nothing until an owner protects its key again.
TEST_F(ListPeopleTest, MarksAreTheListKeysAndAnUnmadeAdminManagesNoMore) {
  const Signer member(base::Ed25519Random());
  ASSERT_EQ(Join(member, {1}).err, "");
  const std::string only_key = "devnode: only the list's key may send this ";
  // The certificate is good, so these refusals come from the kind alone.
  for (std::string kind : {"list-protect", "list-unprotect", "list-unmanager"}) {
    EXPECT_EQ(AsAdmin(kind, member.Pub()).err, only_key + kind);
  }
  ASSERT_EQ(Send("list-protect", owner_, member.Pub()).err, "");
  // The same removal is refused while the key is protected and goes through two steps later, once
  // the protection is off.
  EXPECT_EQ(AsAdmin("list-remove", member.Pub()).err, only_key + "list-remove");
  ASSERT_EQ(Send("list-unprotect", owner_, member.Pub()).err, "");
  EXPECT_EQ(AsAdmin("list-remove", member.Pub()).err, "");

  ASSERT_EQ(Send("list-grant", owner_, admin_.Pub(), [](cp::BlobReq& r) { r.grant = {9}; }).err,
            "");
  // An admin reads its own envelope as an ordinary signer, without its certificate.
  EXPECT_EQ(Mine(admin_).list_grant, gob::Bytes{9});
  ASSERT_EQ(Send("list-unmanager", owner_, admin_.Pub()).err, "");
  // The certificate still verifies and has not ended; only the mark on the key stops it.
  EXPECT_EQ(AsAdmin("list-read").err, "devnode: only a manager of this list may send a list-read");
  // Sent without filling in a grant, and the empty one withdraws what was left before.
  ASSERT_EQ(Send("list-grant", owner_, admin_.Pub()).err, "");  // withdrawn
  EXPECT_TRUE(Mine(admin_).list_grant.empty());
  // Protecting the key also lifts the mark that unmade it, so the old certificate works again.
  ASSERT_EQ(Send("list-protect", owner_, admin_.Pub()).err, "");
  EXPECT_EQ(AsAdmin("list-read").err, "");
}

// The switches tests set on a running node, the invitation boxes, and what a node started on
// the folder again finds of the members, the document and the marks.
TEST(OrgLists, SwitchesBoxesAndTheFolderKeepTheDocumentMembersAndMarks) {
  const std::string data = ::testing::TempDir() + "org-people-" + std::to_string(getpid());
  const ListKey list = Seq<32>(1), a = Seq<32>(2), b = Seq<32>(3), box = Seq<32>(4);
  {
    auto lists = OrgLists::Open(data);
    ASSERT_TRUE(lists.ok());
    OrgLists& l = **lists;
    // Makes the next two document writes fail as if another writer had been faster, although
    // revision 0 is correct.
    l.RefuseDocPuts(2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(l.PutDoc(list, 0, {1}).error().Text(), std::string("devnode: ") + kDocMovedOnText);
    }
    // The third write goes through with the same revision, so the refused two did not advance it.
    ASSERT_EQ(*l.PutDoc(list, 0, {1}), 1u);
    ASSERT_EQ(*l.PutDoc(list, 1, {2, 2}), 2u);
    ASSERT_TRUE(l.Join(list, a, {7}).ok());
    ASSERT_TRUE(l.Join(list, b, {8}).ok());
    // The text given is the refusal that removals get; an empty text lets them through again.
    l.RefuseRemoves("removals are off");
    EXPECT_EQ(l.Remove(list, b).error().Text(), "devnode: removals are off");
    l.RefuseRemoves("");
    ASSERT_TRUE(l.Remove(list, b).ok());
    ASSERT_TRUE(l.Protect(list, a, true).ok());
    // Set on a key that has just been removed, because the mark does not depend on being a member.
    ASSERT_TRUE(l.Unmanager(list, b).ok());
    ASSERT_TRUE(l.OpenBox(list, box, 1234).ok());
    ASSERT_TRUE(l.Deliver(list, box, {5}).ok());
    // Opened and closed again, to show that a closed box does not come back on the next start.
    ASSERT_TRUE(l.OpenBox(list, Seq<32>(5), 99).ok());
    ASSERT_TRUE(l.CloseBox(list, Seq<32>(5)).ok());
  }
  // A second instance on the same folder, which knows only what the first one wrote.
  auto lists = OrgLists::Open(data);
  ASSERT_TRUE(lists.ok());
  const OrgLists& l = **lists;
  EXPECT_EQ(l.DocOf(list).sealed, (gob::Bytes{2, 2}));
  EXPECT_EQ(l.DocOf(list).rev, 2u);
  // The removed member has to stay gone after loading.
  EXPECT_EQ(l.Read(list).keys, std::vector<gob::Bytes>{Vec(a)});
  EXPECT_EQ(l.Read(list).tags, std::vector<gob::Bytes>{{7}});
  EXPECT_TRUE(l.IsProtected(list, a));
  EXPECT_FALSE(l.IsProtected(list, b));
  EXPECT_TRUE(l.IsUnmanaged(list, b));
  EXPECT_EQ(l.BoxUntil(list, box), 1234);
  // The delivery to the box is kept in the inbox under the box's key.
  EXPECT_EQ(l.Mine(list, box).items, std::vector<gob::Bytes>{{5}});
  EXPECT_EQ(l.BoxUntil(list, Seq<32>(5)), std::nullopt);
  std::filesystem::remove_all(data);
}

// The bucket of a vault: its admin's proofs and the keys it grants.
struct AdminedBucket {
  // Both keys come from fixed seeds, so each instance is the same bucket until a test changes one
  // of them.
  vsync::RendezvousKey key = vsync::DeriveRendezvousKey(base::Key32(Seq<32>(1)));
  vsync::AdminKeyPair admin = vsync::AdminKeyFrom(base::Key32(Seq<32>(2)));
  // The id is derived from the admin's public key and the rendezvous key together, so changing
  // either gives another bucket.
  cp::Rendezvous Id() const { return cp::Rendezvous{vsync::BucketID(admin.pub, key.ID())}; }
  // `kind` with the rendezvous and admin proofs over `nonce`.
  cp::BlobReq AsAdmin(std::string kind, const gob::Bytes& nonce) const {
    cp::BlobReq req{.kind = kind, .rendezvous = cp::Rendezvous{key.ID()}};
    req.bucket_admin = req.admin_pub = Vec(admin.pub);
    // Two proofs cover the same nonce: the rendezvous key signs the kind itself, the admin key
    // signs it with "admin:" in front.
    req.proof = Vec(key.Prove(kind, nonce));
    req.admin_proof = Signer::Of(admin.priv).Prove("admin:" + kind, nonce);
    return req;
  }
  // `kind` proved by the granted key `by`, as an organisation's key sends it.
  cp::BlobReq AsKey(std::string kind, const Signer& by, const gob::Bytes& nonce) const {
    cp::BlobReq req{.kind = kind, .rendezvous = Id(), .key_pub = by.Pub()};
    // A granted key signs the same "admin:" purpose as the admin, but its proof travels in a field
    // of its own.
    req.key_proof = by.Prove("admin:" + kind, nonce);
    return req;
  }
};

TEST_F(ListsTest, AGrantedKeyDeletesTheBucketAndEveryRequestOnItThenSaysSo) {
  AdminedBucket bucket;
  const Signer first(base::Ed25519Random()), second(base::Ed25519Random());
  // Asks the challenge and sends the request on one link, with `make` building the request from
  // the nonce in between.
  auto on_link = [&](const std::function<cp::BlobReq(const gob::Bytes&)>& make) {
    std::unique_ptr<base::NetConn> conn = Link();
    return Ask(*conn, make(Challenge(*conn)));
  };
  cp::BlobResp granted = on_link([&](const gob::Bytes& nonce) {
    cp::BlobReq req = bucket.AsAdmin("grant", nonce);
    req.key_grant = cp::BucketGrant{.pub = first.Pub(), .caps = 2, .fixed = true};
    return req;
  });
  ASSERT_EQ(granted.err, "");
  // The second key signs correctly but holds no grant yet, so a valid signature alone does not
  // delete.
  EXPECT_THAT(on_link([&](const gob::Bytes& nonce) {
                cp::BlobReq req = bucket.AsKey("delete", second, nonce);
                return req;
              }).err,
              HasSubstr("not granted"));
  // The first key hands its grant on to the second, without the admin's proofs.
  cp::BlobResp replaced = on_link([&](const gob::Bytes& nonce) {
    cp::BlobReq req = bucket.AsKey("grant", first, nonce);
    req.key_grant = cp::BucketGrant{.pub = second.Pub(), .replaces = first.Pub()};
    return req;
  });
  ASSERT_EQ(replaced.err, "");
  // After the replacement the first key has lost its right.
  EXPECT_THAT(on_link([&](const gob::Bytes& n) { return bucket.AsKey("delete", first, n); }).err,
              HasSubstr("not granted"));
  // Neither refused deletion left a trace on the bucket.
  EXPECT_FALSE(Once({.kind = "status", .rendezvous = bucket.Id()}).deleted);
  const gob::Bytes notice = Vec(base::Bytes("{\"at\":1}"));
  cp::BlobResp deleted = on_link([&](const gob::Bytes& nonce) {
    cp::BlobReq req = bucket.AsKey("delete", second, nonce);
    req.notice = notice;
    return req;
  });
  ASSERT_EQ(deleted.err, "");
  cp::BlobResp status = Once({.kind = "status", .rendezvous = bucket.Id()});
  EXPECT_TRUE(status.deleted);
  // The notice comes back byte for byte as the deleting key sent it.
  EXPECT_EQ(status.notice, notice);
  // Even the admin's full proofs get the deletion text, for reading and writing kinds alike.
  for (std::string kind : {"notes", "get", "manifest", "digest", "put", "grant", "delete"}) {
    EXPECT_EQ(on_link([&](const gob::Bytes& n) { return bucket.AsAdmin(kind, n); }).err,
              kBucketDeletedText)
        << kind;
  }
}

TEST_F(ListsTest, FaultSwitchesRefuseAKindGiveNoChallengeAndLieAboutADeletion) {
  // Replaces the node SetUp started with one that runs under these switches.
  Start(
      {"--refuse-kind", "list-mine=the node is tired", "--no-challenge", "--status-deleted", "{}"});
  // The request carries no proof, yet the answer is the switch's text, so the switch acts before
  // the list checks.
  EXPECT_EQ(Once({.kind = "list-mine", .list = Vec(Chain::List())}).err, "the node is tired");
  cp::BlobResp challenge = Once({.kind = "challenge"});
  EXPECT_EQ(challenge.err, "");
  // The exchange itself succeeds and just the nonce is empty.
  EXPECT_TRUE(challenge.nonce.empty());
  // Nobody deleted this bucket on the new node; the switch supplies both the flag and the notice.
  cp::BlobResp status = Once({.kind = "status", .rendezvous = AdminedBucket().Id()});
  EXPECT_TRUE(status.deleted);
  EXPECT_EQ(status.notice, (gob::Bytes{'{', '}'}));
}

TEST_F(ListsTest, SigkillAndARestartOnTheDataKeepListsGrantsAndDeletions) {
  Chain chain(2);
  const Signer inbox(base::Ed25519Random());
  AdminedBucket kept, gone;
  // A different rendezvous key makes this a second bucket, although both have the same admin.
  gone.key = vsync::DeriveRendezvousKey(base::Key32(Seq<32>(9)));
  const Signer destroy(base::Ed25519Random());
  ASSERT_EQ(ChainPut(chain.records[0]).err, "");
  ASSERT_EQ(ChainPut(chain.records[1]).err, "");
  for (std::string kind : {"list-deliver", "list-grant", "list-retag"}) {
    std::unique_ptr<base::NetConn> conn = Link();
    cp::BlobReq req = SignedOn(*conn, kind, chain.ListKey(), inbox.Pub());
    req.delivery = req.grant = req.tag = {7};
    ASSERT_EQ(Ask(*conn, req).err, "") << kind;
  }
  // Both buckets grant the same key; one is deleted before the kill and the other after it.
  for (const AdminedBucket* bucket : {&kept, &gone}) {
    std::unique_ptr<base::NetConn> conn = Link();
    cp::BlobReq req = bucket->AsAdmin("grant", Challenge(*conn));
    req.key_grant = cp::BucketGrant{.pub = destroy.Pub(), .caps = 2};
    ASSERT_EQ(Ask(*conn, req).err, "");
  }
  {
    std::unique_ptr<base::NetConn> conn = Link();
    cp::BlobReq req = gone.AsKey("delete", destroy, Challenge(*conn));
    req.notice = {1};
    ASSERT_EQ(Ask(*conn, req).err, "");
  }
  // SIGKILL cannot be handled, so nothing can be saved on the way out and only what was already
  // written counts.
  node_->Kill(SIGKILL);
  // Started with the same arguments as before, which brings the node back on its earlier data.
  Start();
  // Asked by the organisation key, so that way of finding the chain has to work again after
  // loading too.
  EXPECT_EQ(Once({.kind = "list-chain-get", .list = Vec(Chain::RealmKey())}).list_chain,
            chain.records);
  cp::BlobResp mine = Mine(inbox);
  EXPECT_EQ(mine.list_inbox, std::vector<gob::Bytes>{{7}});
  EXPECT_EQ(mine.list_grant, gob::Bytes{7});
  // The kept chain still names the manager: generation 0's key is refused.
  {
    std::unique_ptr<base::NetConn> conn = Link();
    cp::BlobReq req =
        SignedOn(*conn, "list-deliver", Signer::Of(chain.realms[0].ListKey()), inbox.Pub());
    EXPECT_THAT(Ask(*conn, req).err, HasSubstr("only a manager"));
  }
  cp::BlobResp status = Once({.kind = "status", .rendezvous = gone.Id()});
  // The deletion and its notice both survived the kill.
  EXPECT_TRUE(status.deleted);
  EXPECT_EQ(status.notice, gob::Bytes{1});
  std::unique_ptr<base::NetConn> conn = Link();
  // This deletion succeeds only if the grant made before the kill was loaded again.
  EXPECT_EQ(Ask(*conn, kept.AsKey("delete", destroy, Challenge(*conn))).err, "");
}

}  // namespace
}  // namespace tavry::devnode
