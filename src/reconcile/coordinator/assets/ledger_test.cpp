// The asset ledger over a real vault folder: what notes name now and named before, holder
// counts, the sealed file across openings, a file that does not parse, and thinned notes read
// again from their remaining history.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "base/crypto.h"
#include "notedoc/assets.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/assets/ledger_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

std::string Digest(char c) { return std::string(64, c); }
std::string Embed(char c) { return "![p](tavry-asset:" + Digest(c) + ".png)\n"; }

TEST(LedgerFormat, EarliestTimeRule) {
  struct Case {
    int64_t recorded;  // -1: absent
    int64_t at;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{{-1, 0, 0},
                                         {-1, 7, 7},
                                         {0, 5000, 5000},
                                         {5000, 9000, 5000},
                                         {9000, 5000, 5000},
                                         {5000, 0, 5000},
                                         {5000, -3, 5000}}) {
    std::map<std::string, int64_t> assets;
    if (c.recorded >= 0) assets["d"] = c.recorded;
    AddEarliest(assets, "d", c.at);
    EXPECT_EQ(assets["d"], c.want) << c.recorded << " then " << c.at;
  }
}

TEST(LedgerFormat, RoundTripsAndRefusesWhatIsNoLedger) {
  AssetLedger ledger;
  ledger.notes["aa"] = {{std::string(64, '1')}, {{Digest('d'), 5}}, true};
  ledger.notes["bb"] = {};
  ledger.owed["bb"] = 9;
  ledger.applied[Digest('d')] = 11;
  const std::string json = LedgerJson(ledger);
  EXPECT_NE(json.find("\"bb\":{\"heads\":null}"), std::string::npos) << json;
  EXPECT_EQ(ParseLedger(json), ledger);
  EXPECT_EQ(LedgerJson(AssetLedger{}), "{\"notes\":{}}");
  for (const char* bad : {"", "[]", "{\"notes\":[1]}", "nul"}) EXPECT_FALSE(ParseLedger(bad));

  EXPECT_FALSE(HeadsFromHex({std::string(64, '1'), "zz"}));
  EXPECT_FALSE(HeadsFromHex({std::string(62, '1')}));
  EXPECT_FALSE(ParseAssetDigest(std::string(63, 'a')));
  EXPECT_TRUE(ParseAssetDigest(Digest('a')));
}

class LedgerVault : public ::testing::Test {
 protected:
  // The push after a commit records what the note names in the note's own document, on a task
  // of its own, which would change a note's heads and versions at any moment of a test. Held
  // for an hour, it runs for the first commit alone, and the fixture waits until it has.
  void SetUp() override {
    OpenOptions options = Fast();
    options.push_delay = std::chrono::hours(1);
    auto c = Coordinator::Open(dir_.root(), options);
    ASSERT_TRUE(c.ok()) << c.error().Text();
    c_ = *std::move(c);
    ASSERT_TRUE(c_->WaitSettled());
    Make("A.md", "one " + Embed('a'));
    ASSERT_TRUE(Eventually([&] {
      auto doc = Inside(*c_).docs().Load(ids_["A.md"]);
      return doc.ok() && notedoc::NoteAssets(*doc).count(Digest('a')) == 1;
    }));
    Make("B.md", Embed('a') + Embed('b'));
  }
  void Make(const std::string& rel, const std::string& body) {
    ASSERT_TRUE(c_->edits().CreateNote(rel, body).ok());
    ids_[rel] = *Inside(*c_).index().IDForPath(rel);
  }
  std::map<std::string, int64_t> AssetsOf(const std::string& rel) {
    auto e = c_->releases().LedgerEntryOf(ids_[rel]);
    return e ? e->assets : std::map<std::string, int64_t>{};
  }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  std::map<std::string, vsync::NoteID> ids_;
};

TEST_F(LedgerVault, NotesHoldWhatTheyEverNamed) {
  c_->releases().RefreshLedger();
  EXPECT_EQ(AssetsOf("A.md").size(), 1u);
  EXPECT_EQ(AssetsOf("B.md").size(), 2u);
  Holders held = c_->releases().AssetHolders({});
  EXPECT_EQ(held.count[Digest('a')], 2);
  EXPECT_EQ(held.count[Digest('b')], 1);
  EXPECT_FALSE(held.unsure);
  EXPECT_EQ(c_->releases().AssetHolders({vsync::NoteHex(ids_["B.md"])}).count.count(Digest('b')),
            0u);

  const int64_t first = AssetsOf("A.md")[Digest('a')];
  EXPECT_GT(first, 0);
  ASSERT_TRUE(c_->edits().SetNoteBody("A.md", "no picture now\n").ok());
  ASSERT_TRUE(c_->edits().SetNoteBody("A.md", "now " + Embed('c')).ok());
  c_->releases().RefreshLedger();
  std::map<std::string, int64_t> a = AssetsOf("A.md");
  EXPECT_LE(a[Digest('a')], first) << "a digest the text stopped naming lost its first time";
  EXPECT_GT(a[Digest('a')], 0);
  EXPECT_EQ(a.count(Digest('c')), 1u);
  auto entry = c_->releases().LedgerEntryOf(ids_["A.md"]);
  EXPECT_EQ(HeadsFromHex(entry->heads), Inside(*c_).docs().HeadsOf(ids_["A.md"]).value());

  // The file is sealed to this device and read back at the next opening.
  ASSERT_TRUE(c_->Close().ok());
  struct stat st {};
  const std::string file = dir_.hidden() + "/state/assetledger.json";
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Disk(dir_, ".tavry/state/assetledger.json").find(Digest('a')), std::string::npos)
      << "the ledger is written in the clear";
  c_ = OpenSettled(dir_);
  EXPECT_LE(AssetsOf("A.md")[Digest('a')], first);
  EXPECT_GT(AssetsOf("A.md")[Digest('a')], 0);
}

TEST_F(LedgerVault, ARefreshHasWrittenEveryEntryWhenItReturns) {
  // Naming nothing, these notes are left alone by the push after their commits.
  std::vector<std::string> plain;
  for (int n = 0; n < 20; ++n) {
    plain.push_back("N" + std::to_string(n) + ".md");
    Make(plain.back(), "note " + std::to_string(n) + "\n");
  }
  c_->releases().RefreshLedger();
  auto bytes = StateSeal(dir_.hidden())
                   .Read(dir_.hidden() + "/state/assetledger.json", "state/assetledger.json");
  ASSERT_TRUE(bytes.ok());
  std::optional<AssetLedger> stored = ParseLedger(*bytes);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->notes.size(), ids_.size()) << "entries read but not yet written";
  for (const std::string& rel : plain) {
    auto it = stored->notes.find(vsync::NoteHex(ids_[rel]));
    ASSERT_NE(it, stored->notes.end()) << rel;
    EXPECT_EQ(HeadsFromHex(it->second.heads), Inside(*c_).docs().HeadsOf(ids_[rel]).value()) << rel;
  }
}

TEST_F(LedgerVault, ALedgerThatDoesNotParseIsReadAgainFromTheNotes) {
  ASSERT_TRUE(c_->Close().ok());
  const std::string file = dir_.hidden() + "/state/assetledger.json";
  ASSERT_TRUE(
      StateSeal(dir_.hidden()).Write(file, "state/assetledger.json", "{\"notes\":", 0600).ok());
  LogCapture log;
  c_ = OpenSettled(dir_);
  c_->releases().RefreshLedger();
  EXPECT_NE(log.Text().find("[assets] the asset ledger does not parse; reading every note again"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(c_->releases().AssetHolders({}).count[Digest('a')], 2);
}

TEST_F(LedgerVault, CommittedNamesAreRecordedInTheNotesOwnDocument) {
  ASSERT_TRUE(c_->edits().SetNoteBody("A.md", "then " + Embed('e')).ok());
  ASSERT_TRUE(c_->edits().SetNoteBody("A.md", "gone\n").ok());
  c_->releases().RecordCommittedAssets();
  c_->releases().RecordCommittedAssets();  // the note names nothing now: nothing more to record
  auto doc = Inside(*c_).docs().Load(ids_["B.md"]);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(notedoc::NoteAssets(*doc).size(), 2u) << "B's document records what it names";
  EXPECT_TRUE(notedoc::NoteAssetsThrough(*doc).has_value());
  EXPECT_EQ(notedoc::NoteAssets(*Inside(*c_).docs().Load(ids_["A.md"])).count(Digest('e')), 0u)
      << "recorded although the note named nothing when the ledger looked";
}

// Read afresh, a thinned note's old versions are accounted for by what its document stated
// before they went; of the versions after, each is loaded alone (they build on the snapshot,
// which the replayed history lacks), 32 at most, and one more leaves the note unsure.
TEST_F(LedgerVault, AThinnedNoteReadAfreshLoadsAtMost32VersionsAlone) {
  const vsync::NoteID a = ids_["A.md"];
  ASSERT_TRUE(c_->edits().SetNoteBody("A.md", "two " + Embed('c')).ok());
  c_->releases().RecordCommittedAssets();  // what the push after the edit would do
  c_->releases().RefreshLedger();
  ThinQuietNote(*c_, a);
  ReopenWithoutLedger(dir_, c_);
  c_->releases().RefreshLedger();
  ASSERT_TRUE(c_->releases().LedgerEntryOf(a));
  EXPECT_FALSE(c_->releases().LedgerEntryOf(a)->unsure)
      << "its thinned versions count as unreadable";
  EXPECT_EQ(AssetsOf("A.md").size(), 2u);

  // Stored after thinning: the "assets" commit and 32 versions; all but the head are read at
  // their own heads, and a read that fails would leave the note unsure.
  for (int i = 0; i < 32; ++i) {
    ASSERT_TRUE(c_->edits().SetNoteBody("A.md", "plain " + std::to_string(i) + "\n").ok());
  }
  ASSERT_EQ(Inside(*c_).docs().ChunkKeysOf(a)->size(), 33u);
  for (const bool unsure : {false, true}) {
    SCOPED_TRACE(unsure ? "33 loads" : "32 loads");
    ReopenWithoutLedger(dir_, c_);
    c_->releases().RefreshLedger();
    auto entry = c_->releases().LedgerEntryOf(a);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->unsure, unsure);
    EXPECT_EQ(entry->assets.size(), 2u);
    EXPECT_EQ(c_->releases().AssetHolders({}).unsure, unsure);
    ASSERT_TRUE(c_->edits().SetNoteBody("A.md", "one more\n").ok());
  }
}

}  // namespace
}  // namespace tavry::reconcile
