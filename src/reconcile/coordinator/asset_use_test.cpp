/*
 * Checks AssetUse against a sealer that keeps its files in a map, so what was written, and how
 * often, can be read straight from memory. Each test loads a record through its own FakeSeal,
 * changes it or seeds its file, then looks at the seal's contents and write count. The tests share
 * one folder on disk but no seal, so no record leaks from one to the next. Seeded files must sit
 * at Path(), the place Load reads; elsewhere they would count as absent.
 */
#include "reconcile/coordinator/asset_use.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/os_error.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

// Files by path; a read of an absent file fails as the disk does, one marked `broken` fails as a
// damaged seal does.
class FakeSeal : public localsettings::Sealer {
 public:
  base::Result<std::string> Read(const std::string& path, std::string_view label) override {
    // Noted before either failure, so a test can check the label even when there is no file to
    // read.
    labels.push_back(std::string(label));
    if (broken) return base::Error::New("statefile: sealed under another label");
    auto it = files.find(path);
    if (it == files.end()) return base::Error::Wrap("open " + path + ": ", base::ErrNotExist);
    return it->second;
  }
  base::Result<void> Write(const std::string& path, std::string_view, std::string_view bytes,
                           mode_t mode) override {
    EXPECT_EQ(mode, 0600u);
    files[path] = std::string(bytes);
    ++writes;
    return base::Ok();
  }
  base::Result<void> Reseal(const std::string&, std::string_view, mode_t) override {
    return base::Ok();
  }
  std::map<std::string, std::string> files;
  std::vector<std::string> labels;
  bool broken = false;
  int writes = 0;
};

// The files go to the fake seal; only their folder is made, in a vault folder of the program's own.
const std::string& Hidden() {
  // Made at the first call and kept until the program ends; `hidden` is read from `dir`, so it
  // must come second.
  static const TestDir dir;
  static const std::string hidden = dir.hidden();
  return hidden;
}
std::string Path() { return Hidden() + "/state/assetuse.json"; }

vsync::AssetRef Ref(uint8_t b) {
  // Every byte is `b`, so Ref(0xaa) is 64 times 'a' in hex, the key the JSON below spells out.
  vsync::AssetRef r{};
  r.fill(b);
  return r;
}
vsync::NoteID Note(uint8_t b) {
  vsync::NoteID n{};
  n.fill(b);
  return n;
}

TEST(AssetUse, TimesOnlyRiseAndACleanRecordWritesNothing) {
  FakeSeal seal;
  auto use = AssetUse::Load(Hidden(), &seal);
  EXPECT_EQ(seal.labels, std::vector<std::string>{"assetuse.json"});
  use->TouchAsset(2000, Ref(1));
  use->TouchNote(500, Note(1));
  use->TouchNote(900, Note(2));
  seal.files.clear();
  ASSERT_TRUE(use->Persist().ok());
  EXPECT_EQ(seal.writes, 1);
  use->TouchAsset(1000, Ref(1));  // earlier: nothing changes
  ASSERT_TRUE(use->Persist().ok());
  EXPECT_EQ(seal.writes, 1);
  EXPECT_EQ(use->AssetUsedAt(Ref(1)), 2000);
  EXPECT_EQ(use->AssetUsedAt(Ref(9)), 0);
  // The bound is inclusive: 900 is in, 500 is out.
  EXPECT_EQ(use->NotesOpenedSince(900), std::vector<vsync::NoteID>{Note(2)});
}

TEST(AssetUse, FileRoundTripsAndDropsMalformedEntries) {
  FakeSeal seal;
  const std::string a(64, 'a'), n(32, 'b'), s(32, 'c');
  // One good entry stands beside each bad one: "ab" is too short, the z's have the right length
  // but are not hex, a 64-digit key sits where notes need 32, and "short" is no scope.
  seal.files[Path()] = nlohmann::json{
      {"version", 1},
      {"assets", {{a, 7}, {"ab", 1}, {std::string(64, 'z'), 2}}},
      {"notes", {{n, 8}, {a, 9}}},
      {"scopes", {{a, s}, {std::string(64, 'd'), "short"}}},
      {"lastEvict", 11}}.dump();
  auto use = AssetUse::Load(Hidden(), &seal);
  EXPECT_EQ(use->AssetUsedAt(Ref(0xaa)), 7);
  EXPECT_EQ(use->NotesOpenedSince(0), std::vector<vsync::NoteID>{Note(0xbb)});
  EXPECT_EQ(use->ScopeOf(Ref(0xaa)), Note(0xcc));
  EXPECT_FALSE(use->ScopeOf(Ref(0xdd)));
  EXPECT_EQ(use->LastEvict(), 11);
  use->ForgetAsset(Ref(0xaa));
  use->ForgetNote(Note(0xbb));
  // Zero counts as empty, so with the maps emptied too only the version is left to write.
  use->SetLastEvict(0);
  ASSERT_TRUE(use->Persist().ok());
  EXPECT_EQ(seal.files[Path()], "{\"version\":1}");
}

TEST(AssetUse, AnUnopenableFileIsNeverOverwrittenAndDamagedJsonIs) {
  FakeSeal seal;
  seal.broken = true;
  seal.files[Path()] = "sealed elsewhere";
  auto use = AssetUse::Load(Hidden(), &seal);
  EXPECT_TRUE(use->Unreadable());
  use->TouchNote(5, Note(1));
  // Leaving the file alone is reported as success, not as an error.
  ASSERT_TRUE(use->Persist().ok());
  EXPECT_EQ(seal.files[Path()], "sealed elsewhere");
  EXPECT_EQ(use->NotesOpenedSince(0).size(), 1u);  // kept in memory

  seal.broken = false;
  seal.files[Path()] = "{not json";
  use = AssetUse::Load(Hidden(), &seal);
  EXPECT_FALSE(use->Unreadable());
  use->TouchNote(5, Note(1));
  ASSERT_TRUE(use->Persist().ok());
  EXPECT_EQ(nlohmann::json::parse(seal.files[Path()])["notes"]["01010101010101010101010101010101"],
            5);
}

TEST(AssetUse, ABurstOfWritesIsWrittenOncePerPeriod) {
  FakeSeal seal;
  auto use = AssetUse::Load(Hidden(), &seal);
  use->TouchNote(1, Note(1));
  // The last write time starts at 0, so the first call writes. 105'000 is only 5'000 later and is
  // skipped; 110'000 is exactly one period later and writes.
  ASSERT_TRUE(use->PersistUnlessRecent(100'000, 10'000).ok());
  use->TouchNote(2, Note(2));
  ASSERT_TRUE(use->PersistUnlessRecent(105'000, 10'000).ok());
  EXPECT_EQ(seal.writes, 1);
  ASSERT_TRUE(use->PersistUnlessRecent(110'000, 10'000).ok());
  EXPECT_EQ(seal.writes, 2);
}

}  // namespace
}  // namespace tavry::reconcile
