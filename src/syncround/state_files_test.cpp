// What the rounds leave behind and read: device sightings, refused chunks, the futile-push
// back-off, revocations and published bucket-admin keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/crypto.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/sync/home_round.h"
#include "syncround/device_seen.h"
#include "syncround/devices_test_util.h"
#include "syncround/manifest_reads.h"

namespace tavry::syncround {
namespace {

using notedoc::testing::Cast;
using reconcile::Inside;

// Counts overlapping matches too, because the search resumes one character after each hit: "aa"
// occurs twice in "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A bad entry costs itself and not the file: the 32-digit key loads with its time 5, while the
// 30-digit key, too short for a 16-byte id, is left out.
TEST(DeviceSeen, AKeyThatIsNoDeviceIdIsDroppedAndTheOthersLoad) {
  reconcile::TestDir dir;
  std::filesystem::create_directories(dir.hidden());
  const std::string good(32, 'a'), short_key(30, 'b');
  std::ofstream(dir.hidden() + "/deviceseen.json")
      << R"({"version": 1, "seen": {")" << good << R"(": 5, ")" << short_key << R"(": 6}})";
  std::map<vsync::DeviceID, int64_t> seen = LoadDeviceSeen(dir.hidden());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(base::Hex(seen.begin()->first), good);
  EXPECT_EQ(seen.begin()->second, 5);

  // What was loaded is written back over the mixed file, so the later load must give the same map
  // from the persisted form.
  ASSERT_TRUE(PersistDeviceSeen(dir.hidden(), seen).ok());
  struct stat st {};
  ASSERT_EQ(stat((dir.hidden() + "/deviceseen.json").c_str(), &st), 0);
  // The comparison is exact: the owner may read and write, and group and others have no bits at
  // all.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(LoadDeviceSeen(dir.hidden()), seen);
  // Text that does not parse loads as an empty map, the same as having no sightings, rather than
  // as an error.
  std::ofstream(dir.hidden() + "/deviceseen.json") << "{not json";
  EXPECT_TRUE(LoadDeviceSeen(dir.hidden()).empty());
}

TEST(FutilePushes, TheBackOffDoublesFromTwoAndStopsAtSixteen) {
  // The step starts at the second futile push: 2 gives 1, 3 gives 2, then 4 and 5 would give 4 and
  // 8, and 6 gives 16. The case of 9 shows that the value is held there.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {6, 16}, {9, 16}};
  for (const auto& [futile, backoff] : cases) {
    EXPECT_EQ(reconcile::FutileBackoff(futile), backoff) << futile;
  }
}

TEST(ManifestReads, OnlyAVerifyingRevocationRevokes) {
  Cast cast;
  notedoc::Doc doc = cast.Manifest();
  auto id = [](const notedoc::testing::Person& p) {
    vsync::DeviceID d{};
    const auto bytes = *base::FromHex(p.device);
    std::copy(bytes.begin(), bytes.end(), d.begin());
    return d;
  };
  ASSERT_TRUE(
      notedoc::RevokeDeviceBy(doc, cast.writer.device, cast.owner.id, 5000, 1, cast.owner.priv())
          .ok());
  // The forger's revocation is accepted into the document, so the check below on the reader shows
  // that the reading side is what discounts it.
  ASSERT_TRUE(
      notedoc::RevokeDeviceBy(doc, cast.reader.device, cast.forger.id, 5000, 1, cast.forger.priv())
          .ok());
  EXPECT_TRUE(RevokedIn(doc, id(cast.writer)));
  EXPECT_FALSE(RevokedIn(doc, id(cast.reader)));
  // The admin's device has no revocation in the document, which rules out a reader that calls
  // everyone revoked once one entry verifies.
  EXPECT_FALSE(RevokedIn(doc, id(cast.admin)));
}

TEST(ManifestReads, ABucketAdminGenerationPastSixteenBitsGivesNoKey) {
  Cast cast;
  vsync::ScopeID scope{};
  const auto bytes = *base::FromHex(cast.scope);
  std::copy(bytes.begin(), bytes.end(), scope.begin());
  const base::Ed25519Pair admin = base::Ed25519Random();
  // Sixteen bits end at 65535, so generation 3 is given back with its key, while 70000 comes back
  // as an empty key and generation 0, not cut down to a smaller number.
  for (const auto& [from, want_key] : {std::pair{3, true}, std::pair{70000, false}}) {
    notedoc::Doc doc = cast.Manifest();
    ASSERT_TRUE(
        notedoc::SetBucketAdmin(doc, cast.scope, admin.pub, from, cast.owner.id, cast.owner.priv())
            .ok());
    auto [key, gen] = PublishedBucketAdminIn(doc, scope);
    EXPECT_EQ(!key.empty(), want_key) << from;
    EXPECT_EQ(gen, want_key ? from : 0);
  }
}

class StateFiles : public testing::Devices {};

// Sealed to this device: another device cannot open the file; none left removes it.
TEST_F(StateFiles, RefusedChunksAreSealedHereAndTheFileGoesWhenNoneAreLeft) {
  // The second device exists to try the first one's file.
  Make(2);
  reconcile::Coordinator& a = *dev(0).vault;
  vsync::ChunkKey key{};
  key.note[0] = 0x41;
  key.hash[0] = 0x42;
  Inside(a).docs().ingest().RestoreRefused({{key, "a test refusal"}});
  ASSERT_EQ(Inside(a).docs().ingest().RefusedChunks().size(), 1u);
  a.sync().home_round().SaveRefused();
  const std::string file = dev(0).dir.hidden() + "/state/refused.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The reason must not be legible in the file, or the chunk list would be readable without
  // opening the seal.
  EXPECT_EQ(text.find("a test refusal"), std::string::npos);

  std::filesystem::copy_file(file, dev(1).dir.hidden() + "/state/refused.json",
                             std::filesystem::copy_options::overwrite_existing);
  // The copied file yields no entries here, and loading it leaves the second vault with an empty
  // list.
  dev(1).vault->sync().home_round().LoadRefused();
  EXPECT_TRUE(Inside(*dev(1).vault).docs().ingest().RefusedChunks().empty());

  // Memory is emptied before the load, so the entry found afterwards can have come from the file
  // alone.
  Inside(a).docs().ingest().SettledRefused({key});
  ASSERT_TRUE(Inside(a).docs().ingest().RefusedChunks().empty());
  a.sync().home_round().LoadRefused();
  ASSERT_EQ(Inside(a).docs().ingest().RefusedChunks().size(), 1u);
  EXPECT_EQ(Inside(a).docs().ingest().RefusedChunks()[0].why, "a test refusal");
  // With the list empty again, saving removes the file instead of writing an empty one.
  Inside(a).docs().ingest().SettledRefused({key});
  a.sync().home_round().SaveRefused();
  EXPECT_FALSE(std::filesystem::exists(file));
}

// One line when a bucket first passes one futile push, none while it stays above.
TEST_F(StateFiles, ANodeThatKeepsNothingIsLoggedOnce) {
  Make(1);
  reconcile::Coordinator& a = *dev(0).vault;
  const std::string bucket = std::string(64, 'c') + "/" + std::string(64, 'd');
  reconcile::LogCapture log;
  // The futile count runs from 1 to 6 with a report after each push. The line is due at 2, which
  // is why the text below says "2 times", and the four later reports must add nothing.
  for (int i = 0; i < 6; ++i) {
    Inside(a).docs().marks().NotePushFutility(bucket, true);
    a.sync().home_round().ReportFutilePushes();
  }
  EXPECT_EQ(Count(log.Text(), "still reports holding nothing"), 1) << log.Text();
  // The log shows the first 16 characters of the bucket's name, all taken from the part before the
  // slash.
  EXPECT_NE(log.Text().find("bucket " + std::string(16, 'c') +
                            " has taken this vault's whole "
                            "store 2 times"),
            std::string::npos);
  // Six futile pushes in a row reach the ceiling of the back-off.
  EXPECT_EQ(a.sync().home_round().FutileRoundsOwed(), 16);
}

}  // namespace
}  // namespace tavry::syncround
