// The idle bucket link handed from round to round, and the clients armed on it.
#include "reconcile/bucketpeer/blob_link_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reconcile/bucketpeer/armed_buckets.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::reconcile {
namespace {

// A connection that answers nothing and says whether it was closed.
class IdleConn final : public base::NetConn {
 public:
  explicit IdleConn(std::shared_ptr<bool> closed) : closed_(std::move(closed)) {}
  // Every read reports the end of the stream, so no exchange over this connection can get an
  // answer.
  base::Result<size_t> Read(std::span<char>) override { return base::ErrEndOfStream; }
  base::Result<void> Write(std::string_view) override { return base::Ok(); }
  base::Result<void> Close() override {
    *closed_ = true;
    return base::Ok();
  }
  void SetReadDeadline(base::Deadline) override {}
  void SetWriteDeadline(base::Deadline) override {}
  std::string LocalAddr() const override { return "here"; }
  std::string RemoteAddr() const override { return "there"; }

 private:
  // Shared with the test, so the flag can still be read after the link and its connection are
  // gone.
  std::shared_ptr<bool> closed_;
};

// A pool whose dials make idle connections, counting them and recording which were closed.
struct Pool {
  std::vector<std::shared_ptr<bool>> closed;  // by dial, in order
  bool fail = false;
  // The dialer captures `this`, so a Pool must stay where it was built; the deleted copy of
  // BlobLinkPool sees to that, as it makes Pool neither copyable nor movable.
  BlobLinkPool pool{[this](const std::string& url) -> base::Result<std::shared_ptr<BlobLink>> {
    // A failed dial returns before `closed` grows, so the size of `closed` counts only the dials
    // that made a link.
    if (fail) return base::Error::New("could not reach the sync node");
    closed.push_back(std::make_shared<bool>(false));
    return std::make_shared<BlobLink>(std::make_unique<IdleConn>(closed.back()), url);
  }};
};

// Each case runs on a pool of its own and then states how many links were dialled and, in dial
// order, which of them were closed.
TEST(BlobLinkPoolTest, RoundsHandOneLinkOn) {
  struct Case {
    std::string name;
    std::function<void(Pool&)> run;
    size_t dials;
    std::vector<bool> closed;
  };
  const std::vector<Case> cases = {
      {"two rounds to one node share a link, the second probing first",
       [](Pool& p) {
         HeldBlobLink first = p.pool.Hold("a:9443");
         EXPECT_FALSE(first.kept);
         EXPECT_FALSE(first.link->ProbePending());
         p.pool.Release(std::move(first));
         // Take finds the same address in the pool and hands back the first link, so the dialer is
         // not called again and one dial serves the whole case.
         HeldBlobLink second = p.pool.Hold("a:9443");
         EXPECT_TRUE(second.kept);
         EXPECT_TRUE(second.link->ProbePending());
         p.pool.Release(std::move(second));
         std::optional<HeldBlobLink> tried = p.pool.Try("a:9443");
         ASSERT_TRUE(tried.has_value());
         EXPECT_TRUE(tried->kept);
         EXPECT_TRUE(tried->link->ProbePending());
         p.pool.Release(*std::move(tried));
       },
       1,
       {false}},
      {"a new address closes the idle link",
       [](Pool& p) {
         p.pool.Release(p.pool.Hold("a:9443"));
         // "a:9443" differs from "b:9443", so Take closes the first link and dials a second.
         // `other` is dropped without a Release, and its flag stays false because only Close sets
         // it.
         HeldBlobLink other = p.pool.Hold("b:9443");
         EXPECT_FALSE(other.kept);
       },
       2,
       {true, false}},
      {"a dead link is closed and not kept",
       [](Pool& p) {
         HeldBlobLink held = p.pool.Hold("a:9443");
         held.dead = true;
         p.pool.Release(std::move(held));
         // A dead link never reaches Keep, so the pool has nothing to offer.
         EXPECT_FALSE(p.pool.Try("a:9443"));
       },
       1,
       {true}},
      {"try never dials, and leaves a link to another node idle",
       [](Pool& p) {
         EXPECT_FALSE(p.pool.Try("a:9443"));
         p.pool.Release(p.pool.Hold("b:9443"));
         // The first Try met an empty pool; this one meets a link to another address, which must
         // still be there for the next call.
         EXPECT_FALSE(p.pool.Try("a:9443"));
         std::optional<HeldBlobLink> idle = p.pool.Try("b:9443");
         ASSERT_TRUE(idle);
         EXPECT_TRUE(idle->kept);
       },
       1,
       {false}},
      {"a link released while another idles replaces it",
       [](Pool& p) {
         HeldBlobLink one = p.pool.Hold("a:9443");
         // The first hold took the link out of the pool, so the same address is dialled a second
         // time.
         HeldBlobLink two = p.pool.Hold("a:9443");
         p.pool.Release(std::move(one));
         // Keep swaps `two` in and gets `one` back as the replaced link, which it closes: hence
         // {true, false}.
         p.pool.Release(std::move(two));
         EXPECT_EQ(p.pool.Try("a:9443")->link->url(), "a:9443");
       },
       2,
       {true, false}},
      {"a redial that fails leaves the hold dead and without a link",
       [](Pool& p) {
         HeldBlobLink held = p.pool.Hold("a:9443");
         p.fail = true;
         // Redial closes the old link before it dials, so the only link ever made is closed
         // although no new one took its place.
         EXPECT_FALSE(p.pool.Redial(held, "a:9443"));
         EXPECT_TRUE(held.dead);
         EXPECT_EQ(held.link, nullptr);
         EXPECT_EQ(p.pool.Hold("a:9443").link, nullptr) << "a failed dial holds nothing";
       },
       1,
       {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pool p;
    c.run(p);
    EXPECT_EQ(p.closed.size(), c.dials);
    std::vector<bool> closed;
    // The flags are read while `p` is alive: its destructor closes the idle link and would turn
    // the false expected by the first case into true.
    for (const auto& flag : p.closed) closed.push_back(*flag);
    EXPECT_EQ(closed, c.closed);
  }
}

TEST(BlobLinkPoolTest, ClientsAreArmedForWhatThisDeviceMayDo) {
  const vsync::MadeRing owner = vsync::testing::OwnerRing();
  const vsync::ScopeID mine = vsync::testing::Seq<16>(150), theirs = vsync::testing::Seq<16>(160);
  std::map<vsync::ScopeID, vsync::ScopeKeys> scopes;
  for (const vsync::ScopeID& s : {mine, theirs}) {
    vsync::ScopeKeys keys;
    keys.keys[0] = vsync::testing::Key(s[0]);
    // Filled from the scope's first byte, the admin keys of `mine` and `theirs` differ, and they
    // have the 32 bytes that BucketAdminAt asks for.
    keys.bucket_admin.assign(32, s[0]);
    scopes[s] = keys;
  }
  owner.ring->SetScopeKeys(scopes, nullptr);
  ArmingKeys keys;
  keys.ring = owner.ring;
  keys.device = owner.device.SigningKey();
  // Ownership decides between the two scopes below: the ring holds keys for both, but only `mine`
  // may be administered.
  keys.owns_scope = [&](const vsync::ScopeID& s) { return s == mine; };
  auto link = std::make_shared<BlobLink>(std::make_unique<IdleConn>(std::make_shared<bool>()), "");

  const BucketId home = HomeBucketOn(link, keys)->bucket();
  EXPECT_TRUE(home.admin && home.device_priv);
  const BucketId founded = ScopeBucketOn(link, keys, mine)->bucket();
  EXPECT_TRUE(founded.admin && founded.device_priv);
  const BucketId joined = ScopeBucketOn(link, keys, theirs)->bucket();
  EXPECT_EQ(joined.admin_pub, std::vector<uint8_t>(32, theirs[0]));
  // A member can name the bucket by its admin public key but gets no private key to administer it
  // with.
  EXPECT_FALSE(joined.admin || joined.prev_admin || joined.device_priv);
  EXPECT_EQ(joined.rendezvous, cp::Rendezvous{vsync::BucketID(joined.admin_pub, joined.key->ID())});

  const vsync::ScopeID unknown = vsync::testing::Seq<16>(0x40);
  EXPECT_EQ(ScopeBucketOn(link, keys, unknown), nullptr);
  auto dialled = DialScopeBucket("tcp://127.0.0.1:1", keys, unknown);
  ASSERT_FALSE(dialled.ok());
  // The text speaks of the missing key and not of a failed connection, so the key has to be looked
  // up before any dial. It shows the first four of the scope's sixteen bytes in hex.
  EXPECT_EQ(dialled.error().Text(),
            "this device holds no key for scope 40414243, so it cannot address its bucket");
}

}  // namespace
}  // namespace tavry::reconcile
