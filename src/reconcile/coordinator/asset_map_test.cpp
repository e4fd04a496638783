// The asset reference text and the table of attachment files, over real vault folders.
#include "reconcile/coordinator/asset_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "localsettings/device_sealer.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

// Gives 32 equal bytes, so that small numbers stand for distinct attachments: RefOf(1) spells "01"
// 32 times in hex.
vsync::AssetRef RefOf(uint8_t fill) {
  vsync::AssetRef ref;
  ref.fill(fill);
  return ref;
}

std::string HexOf(uint8_t fill) { return base::Hex(RefOf(fill)); }

TEST(AssetRefText, ParsesOnlyWholeReferences) {
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // The expected bytes come from the plain hex parser, so the test compares two separate ways of
  // reading the same digits.
  const vsync::AssetRef want = *AssetRefFromHex(hex);
  // An extension does not change the bytes. The last one has eight characters, the longest
  // allowed.
  for (const std::string& ok :
       {"tavry-asset:" + hex, "tavry-asset:" + hex + ".png", "tavry-asset:" + hex + ".JPEG",
        "tavry-asset:" + hex + ".a1b2c3d4"}) {
    auto ref = AssetRefOf(ok);
    ASSERT_TRUE(ref) << ok;
    EXPECT_EQ(*ref, want) << ok;
  }
  // Index 1 holds "1", and "A" is a hex digit too, so the letter's case is the only ground for
  // refusing this text.
  std::string upper = hex;
  upper[1] = 'A';
  // Covers 63 and 65 digits, a nine-letter extension, text or blanks on either side, a letter
  // outside ASCII, a lone dot and no digits at all.
  for (const std::string& bad :
       {"tavry-asset:" + upper, "tavry-asset:" + hex.substr(1), "tavry-asset:" + hex + "0",
        "tavry-asset:" + hex + ".abcdefghi", "tavry-asset:" + hex + " ", " tavry-asset:" + hex,
        "see tavry-asset:" + hex, "tavry-asset:" + hex + ".p\xC3\xA9", "tavry-asset:" + hex + ".",
        std::string("tavry-asset:")}) {
    EXPECT_FALSE(AssetRefOf(bad)) << bad;
  }
}

TEST(AssetRefText, FormsTheExtensionFromTheName) {
  const vsync::AssetRef ref = RefOf(0xab);
  const std::string prefix = "tavry-asset:" + HexOf(0xab);
  // The edges are a dot in a folder name, which does not count, a name that is only an extension,
  // which keeps it, and a hyphen or ninth letter, which drops the extension.
  const struct {
    std::string name, ext;
  } cases[] = {
      {"IMG_1.HEIC", ".HEIC"},
      {"scan.tar.gz", ".gz"},
      {"README", ""},
      {"ends.", ""},
      {"x.abcdefghi", ""},
      {"dir.d/file", ""},
      {"a/b/Photo.JPG", ".JPG"},
      {".png", ".png"},
      {"x.p-g", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormAssetRef(ref, c.name), prefix + c.ext) << c.name;
    // Whatever the name, the formed text must parse back to the same reference, so the extension
    // rules of the two functions have to agree.
    EXPECT_EQ(AssetRefOf(FormAssetRef(ref, c.name)), ref) << c.name;
  }
}

// Gives the tests a hidden folder and a way to plant a table file that AssetMap did not write
// itself.
class AssetTable : public ::testing::Test {
 protected:
  std::string File() const { return dir_.hidden() + "/state/assets.json"; }
  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well.
  void WriteFile(std::string_view json) {
    ASSERT_TRUE(base::MakeDirs(dir_.hidden() + "/state", 0755).ok());
    ASSERT_TRUE(atomicfile::WriteFile(File(), json, 0600).ok());
  }
  TestDir dir_;
};

TEST_F(AssetTable, RecordsAndAnswersBothWays) {
  {
    AssetMap map(dir_.hidden(), nullptr);
    map.Record("assets/a.png", RefOf(1));
    // Record saves before it returns, so the file must be there already, readable and writable by
    // its owner alone.
    struct stat st;
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same pair again writes nothing: the removed file stays away.
    ASSERT_EQ(unlink(File().c_str()), 0);
    map.Record("assets/a.png", RefOf(1));
    EXPECT_NE(access(File().c_str(), F_OK), 0);

    // A path taking a new attachment lets go of its old one.
    map.Record("assets/a.png", RefOf(2));
    EXPECT_FALSE(map.PathFor(HexOf(1)));
    EXPECT_EQ(map.DigestFor("assets/a.png"), HexOf(2));

    // An attachment under a new path: the old path still answers until the table is read again.
    map.Record("assets/b.png", RefOf(2));
    // A reference answers with one path, the one recorded last.
    EXPECT_EQ(map.PathFor(HexOf(2)), "assets/b.png");
    EXPECT_EQ(map.DigestFor("assets/a.png"), HexOf(2));

    map.Dismiss("assets/c.png");
    EXPECT_TRUE(map.Dismissed("assets/c.png"));
    // Recording an attachment at a dismissed path takes the dismissal back.
    map.Record("assets/c.png", RefOf(3));
    EXPECT_FALSE(map.Dismissed("assets/c.png"));
  }
  // The first map is gone, so these answers can come only from the file.
  AssetMap reopened(dir_.hidden(), nullptr);
  EXPECT_EQ(reopened.PathFor(HexOf(2)), "assets/b.png");
  // The file holds one path per reference. Reference 2 was saved with "assets/b.png", so the older
  // path is gone after a reload.
  EXPECT_FALSE(reopened.DigestFor("assets/a.png"));
  EXPECT_EQ(reopened.DigestFor("assets/c.png"), HexOf(3));
  EXPECT_EQ(
      AssetPathsRead(dir_.hidden(), nullptr),
      (std::map<std::string, std::string>{{"assets/b.png", HexOf(2)}, {"assets/c.png", HexOf(3)}}));
}

// The file is outside input: only clean paths inside the vault come out of it, and none other
// goes in.
TEST_F(AssetTable, KeepsOnlyCleanVaultPaths) {
  const std::string good = HexOf(1);
  std::string json = R"({"version":1,"assets":{")" + good + R"(":"assets/good.png")";
  // One reference for each bad path, in the same order, so that a path wrongly kept can be looked
  // up by its own key.
  const uint8_t fill[] = {2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::string bad_paths[] = {"../outside.png",
                                   "/etc/passwd",
                                   "assets/../../x.png",
                                   "assets//x.png",
                                   "./assets/x",
                                   "",
                                   "..",
                                   "assets/x/",
                                   std::string("a\0b", 3)};
  for (size_t i = 0; i < std::size(bad_paths); ++i) {
    json += R"(,")" + HexOf(fill[i]) + R"(":)" +
            nlohmann::json(bad_paths[i]).dump();  // the NUL written as \u0000
  }
  // These two entries have good paths and bad keys, one too short and one not hex; the third has a
  // good key and a number for its path.
  json += R"(,")" + std::string(40, 'a') + R"(":"assets/short.png")";
  json += R"(,")" + std::string(64, 'z') + R"(":"assets/nothex.png")";
  json += R"(,")" + HexOf(11) + R"(":7}})";
  ASSERT_NO_FATAL_FAILURE(WriteFile(json));

  AssetMap map(dir_.hidden(), nullptr);
  EXPECT_EQ(map.PathFor(good), "assets/good.png");
  for (uint8_t f : fill) EXPECT_FALSE(map.PathFor(HexOf(f))) << int(f);
  EXPECT_FALSE(map.PathFor(HexOf(11)));
  EXPECT_EQ(AssetPathsRead(dir_.hidden(), nullptr),
            (std::map<std::string, std::string>{{"assets/good.png", good}}));

  // Reading filters the table in memory and leaves the file alone, so the bad entries are still in
  // these bytes. Equality at the end shows that a refused record did not trigger a save.
  const std::string before = base::ReadFile(File()).value();
  for (const std::string& bad : bad_paths) {
    map.Record(bad, RefOf(12));
    EXPECT_FALSE(map.DigestFor(bad)) << bad;
  }
  EXPECT_FALSE(map.PathFor(HexOf(12)));
  EXPECT_EQ(base::ReadFile(File()).value(), before);
}

TEST_F(AssetTable, AnUnreadableFileIsReplacedByTheNextRecord) {
  const base::X25519Pair pair = base::X25519Random();
  // Both maps below share this sealer, so the second can open what the first wrote.
  localsettings::DeviceSealer seal(statefile::Sealer::New(pair.pub, pair.priv));
  // Sealed under another file's label: it does not open as the table.
  ASSERT_TRUE(base::MakeDirs(dir_.hidden() + "/state", 0755).ok());
  // This would be a valid table under the right label, so finding reference 1 below would mean the
  // label was ignored.
  const std::string other = R"({"version":1,"assets":{")" + HexOf(1) + R"(":"assets/a.png"}})";
  ASSERT_TRUE(seal.Write(File(), "state/other.json", other, 0600).ok());
  {
    AssetMap map(dir_.hidden(), &seal);
    EXPECT_FALSE(map.PathFor(HexOf(1)));
    // The unopened file counts as empty, so this save replaces it and the reopened map knows
    // reference 2 alone.
    map.Record("assets/b.png", RefOf(2));
  }
  AssetMap reopened(dir_.hidden(), &seal);
  EXPECT_FALSE(reopened.PathFor(HexOf(1)));
  EXPECT_EQ(reopened.PathFor(HexOf(2)), "assets/b.png");
  EXPECT_TRUE(AssetPathsRead(dir_.hidden(), nullptr).empty()) << "sealed, so no plain read";
  EXPECT_EQ(AssetPathsRead(dir_.hidden(), &seal).size(), 1u);

  // Damaged JSON: an empty table, and the next record writes a good file.
  ASSERT_NO_FATAL_FAILURE(WriteFile("{\"assets\": {"));
  AssetMap damaged(dir_.hidden(), nullptr);
  // The unclosed object does not parse, so the lookup finds an empty table and does not fail.
  EXPECT_FALSE(damaged.PathFor(HexOf(2)));
  damaged.Record("assets/c.png", RefOf(3));
  EXPECT_EQ(AssetPathsRead(dir_.hidden(), nullptr),
            (std::map<std::string, std::string>{{"assets/c.png", HexOf(3)}}));
}

}  // namespace
}  // namespace tavry::reconcile
