// The rotated-bucket list in a vault's state folder: times, replacement, the cap, attempts and
// the file read back by a later opening.
#include "syncround/orphan_buckets.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/crypto.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::syncround {
namespace {

// An arbitrary start in unix ms that each test passes as `now`. The expected times below are
// offsets from it, so no test reads the clock.
constexpr int64_t kT = 1'800'000'000'000;
constexpr int64_t kDay = 24 * 3600 * 1000;

// The same `n` gives the same key again, so a test can look up `KeyOf(1).ID()` without keeping the
// pair it recorded. Different values of `n` stand for different buckets.
vsync::RendezvousKey KeyOf(uint8_t n) {
  base::Key32 seed;
  seed.mutable_span()[0] = n;
  return vsync::DeriveRendezvousKey(seed);
}

vsync::ScopeID Scope(uint8_t n) {
  vsync::ScopeID scope{};
  scope.fill(n);
  return scope;
}

class OrphanList : public ::testing::Test {
 protected:
  // A device key file, so that the list seals its file as every vault's does.
  void SetUp() override {
    base::Result<vsync::DeviceFile> device = vsync::NewDeviceFile();
    ASSERT_TRUE(device.ok());
    // The stream is a temporary, closed at the end of this statement, so the key file is complete
    // on disk before a test builds its first list.
    std::ofstream(dir_.hidden() + "/" + std::string(reconcile::kDeviceFile))
        << *vsync::MarshalDevice(*device);
  }
  // Writes `text` as the list's file, sealed as the list seals it.
  void Store(const std::string& text) {
    // A test may store its text before any list has saved, when the state folder need not exist
    // yet.
    std::filesystem::create_directories(dir_.hidden() + "/state");
    ASSERT_TRUE(reconcile::StateSeal(dir_.hidden())
                    .Write(dir_.hidden() + "/state/orphans.json", "state/orphans.json", text, 0600)
                    .ok());
  }
  OrphanBuckets Open() {
    // Each call gives a new list with nothing in memory but the same path, which is how the tests
    // play a later opening of the vault. The object is built in the return statement itself, so
    // the class with its mutex is never copied or moved.
    return OrphanBuckets(dir_.hidden() + "/state/orphans.json",
                         std::make_shared<reconcile::StateSeal>(dir_.hidden()));
  }
  reconcile::TestDir dir_;
};

TEST_F(OrphanList, ARecordExpiresAfterFourteenDaysAndIsDroppedThirtyDaysLater) {
  OrphanBuckets list = Open();
  const vsync::RendezvousKey key = KeyOf(1);
  const vsync::AdminKeyPair admin = vsync::AdminKeyFrom(base::Key32{});
  list.Record(key, admin, Scope(7), admin.pub, kT);
  std::map<vsync::Hash32, OrphanRecord> pending = list.Pending(kT);
  ASSERT_EQ(pending.count(key.ID()), 1u);
  const OrphanRecord& r = pending[key.ID()];
  EXPECT_EQ(r.at, kT + 14 * kDay);
  EXPECT_EQ(KeyFromSeedHex(r.seed)->pub, key.pub);
  EXPECT_EQ(KeyFromSeedHex(r.admin_seed)->pub, admin.pub);
  EXPECT_EQ(r.scope, base::Hex(Scope(7)));
  EXPECT_EQ(r.BucketAdmin(), admin.pub);

  // A later recording keeps the earlier time; an earlier one replaces it.
  list.Record(key, std::nullopt, Scope(7), {}, kT + kDay);
  // Recording a day later would give kT + 15 days, which is not earlier than the held kT + 14
  // days, so the whole record stays.
  EXPECT_EQ(list.All()[key.ID()].at, kT + 14 * kDay);
  // A day before kT gives kT + 13 days, which is earlier. The record is replaced whole rather than
  // merged: the admin seed and the bucket admin of the first recording are gone with it.
  list.Record(key, std::nullopt, Scope(7), {}, kT - kDay);
  EXPECT_EQ(list.All()[key.ID()].at, kT + 13 * kDay);
  EXPECT_TRUE(list.All()[key.ID()].admin_seed.empty());
  EXPECT_EQ(list.All()[key.ID()].BucketAdmin(), std::nullopt);

  // The record now expires at kT + 13 days and is kept 30 days past that, so kT + 43 days is the
  // last moment it is returned. One millisecond more makes the gap exceed 30 days and drops it.
  EXPECT_EQ(list.Pending(kT + 43 * kDay).size(), 1u);
  EXPECT_TRUE(list.Pending(kT + 43 * kDay + 1).empty());
  EXPECT_TRUE(Open().All().empty());  // the drop was saved
}

TEST_F(OrphanList, TheFileIsReadBackAndKeepsAtMostSixtyFourRecords) {
  {
    OrphanBuckets list = Open();
    // The `at` values rise with `i`, so of the 70 records the 6 with the lowest, keys 0 to 5, have
    // to go to get down to 64.
    for (int i = 0; i < 70; ++i) list.Record(KeyOf(i), std::nullopt, Scope(1), {}, kT + i);
  }
  OrphanBuckets again = Open();
  std::map<vsync::Hash32, OrphanRecord> all = again.All();
  ASSERT_EQ(all.size(), kMaxOrphans);
  // The oldest went.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(all.count(KeyOf(i).ID()), 0u) << i;
  EXPECT_EQ(all.count(KeyOf(69).ID()), 1u);
}

TEST_F(OrphanList, BadEntriesInTheFileAreLeftOut) {
  const std::string good = base::Hex(KeyOf(1).ID());
  // Five entries: the ids "abc", the 63-digit one and "00" are not 64 hex digits, and the second
  // key's `at` is 0. Only the first key's entry stays, although its seed is no key: a bad seed
  // does not cost the record, it just yields no key later.
  Store(R"({"version":1,"buckets":{"abc":{"at":1},")" + good + R"(":{"at":5,"seed":"zz"},")" +
        base::Hex(KeyOf(2).ID()) + R"(":{"at":0},")" + std::string(63, 'a') +
        R"(":{"at":9},"00":7}})");
  OrphanBuckets list = Open();
  // `All` is used because `Pending` at a present-day time would drop a record whose `at` is 5.
  std::map<vsync::Hash32, OrphanRecord> all = list.All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all.begin()->second.at, 5);
  EXPECT_EQ(KeyFromSeedHex(all.begin()->second.seed), std::nullopt);
  // The next save leaves the dropped ones out and keeps the file sealed.
  list.Done(KeyOf(3).ID());
  // Removing an id that is not held saves nothing, so it is this recording that rewrites the file.
  // The two records found at the end are the surviving entry and this new one.
  list.Record(KeyOf(4), std::nullopt, Scope(1), {}, kT);
  std::ifstream in(dir_.hidden() + "/state/orphans.json");
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored.find("\"at\""), std::string::npos) << "sealed, never plain";
  EXPECT_EQ(Open().All().size(), 2u);
}

TEST_F(OrphanList, ADamagedFileIsLoggedAndReplaced) {
  // The sealed pass has to come first: the plain write in the other branch creates no folder and
  // relies on the one `Store` made. The two passes cover text that unseals but does not parse, and
  // good JSON that was never sealed.
  for (const bool sealed : {true, false}) {
    SCOPED_TRACE(sealed);
    if (sealed) {
      Store("{not json");
    } else {
      std::ofstream(dir_.hidden() + "/state/orphans.json") << R"({"version":1,"buckets":{}})";
    }
    // Set up before the list is used, since the file is read, and the damage logged, at the first
    // call rather than in the constructor.
    reconcile::LogCapture log;
    OrphanBuckets list = Open();
    EXPECT_TRUE(list.All().empty());
    EXPECT_NE(log.Text().find("[cloud] the rotated-bucket list is damaged and was ignored"),
              std::string::npos)
        << log.Text();
    list.Record(KeyOf(1), std::nullopt, Scope(1), {}, kT);
    EXPECT_EQ(Open().All().size(), 1u);
  }
}

// A plain test without the fixture, because the fixture's setup would write the device key whose
// absence is checked here.
TEST(OrphanListUnsealed, AListWithNoDeviceKeyStaysInMemory) {
  reconcile::TestDir dir;
  OrphanBuckets list(dir.hidden() + "/state/orphans.json",
                     std::make_shared<reconcile::StateSeal>(dir.hidden()));
  list.Record(KeyOf(1), std::nullopt, Scope(1), {}, kT);
  EXPECT_EQ(list.All().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir.hidden() + "/state/orphans.json"));
}

TEST_F(OrphanList, AttemptsSpendAnOrphanUntilTheListIsMadeAnew) {
  OrphanBuckets list = Open();
  const vsync::Hash32 a = KeyOf(1).ID(), b = KeyOf(2).ID();
  list.Record(KeyOf(1), std::nullopt, Scope(1), {}, kT);
  list.Record(KeyOf(2), std::nullopt, Scope(2), {}, kT);
  EXPECT_TRUE(list.Draining(Scope(1)));
  // With a limit of 5 this makes four attempts, all answered false; the fifth, below, is the one
  // that spends the orphan.
  for (int i = 1; i < kDrainAttempts; ++i) EXPECT_FALSE(list.Tried(a)) << i;
  EXPECT_FALSE(list.Spent(a));
  EXPECT_TRUE(list.Tried(a));
  EXPECT_TRUE(list.Spent(a));
  EXPECT_FALSE(list.Draining(Scope(1)));
  // Marking as drained spends an orphan at once, with no attempt counted. The record itself stays
  // until `Done`, which is why `b` is still in the file at the end.
  list.Drained(b);
  EXPECT_TRUE(list.Spent(b));
  EXPECT_FALSE(list.Draining(Scope(2)));
  EXPECT_FALSE(list.Draining(Scope(3)));
  // Counts are not kept: the next opening tries again.
  EXPECT_FALSE(Open().Spent(a));
  list.Done(a);
  EXPECT_EQ(Open().All().count(a), 0u);
  EXPECT_EQ(Open().All().count(b), 1u);
}

TEST(KeyFromSeedHex, TakesSixtyFourHexDigitsOnly) {
  // RFC 8032, section 7.1, test 1.
  const std::optional<vsync::RendezvousKey> key =
      KeyFromSeedHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(base::Hex(key->pub),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // The private key is 64 bytes, the seed followed by the public key; code that needs the seed
  // back takes the first 32.
  EXPECT_EQ(base::Hex(std::span(key->priv.span()).subspan(32)), base::Hex(key->pub));
  // Two digits short, two too many, and the right length with one character that is not hex,
  // besides the empty text.
  for (const std::string& bad :
       {std::string(), std::string(62, 'a'), std::string(66, 'a'), std::string(63, 'a') + "g"}) {
    EXPECT_EQ(KeyFromSeedHex(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tavry::syncround
