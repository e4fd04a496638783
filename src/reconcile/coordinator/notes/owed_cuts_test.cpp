/*
 * Exercises history cuts that must wait until other devices have caught up. The waiting rule and
 * the JSON form are tested on plain values; the other tests open a real vault, write device
 * records into membership documents as other devices would, and report sync rounds by calling the
 * hooks themselves. With a node set, a requested cut starts with since at 0, gets a since from a
 * round begun no earlier than the request, and is made after a later round finds nobody left to
 * wait for. A manual clock makes each time an exact offset from kNow.
 */
#include "reconcile/coordinator/notes/owed_cuts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/crypto.h"
#include "notedoc/containers.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_carriage.h"
#include "reconcile/coordinator/sync/manual_sync_clock_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

namespace fs = std::filesystem;

// 24 * 3,600 * 1,000: device times are Unix milliseconds.
constexpr int64_t kDay = 86'400'000;
constexpr int64_t kNow = ManualSyncClock::kStartUnixMillis;

// The default added time of 1 lies just after the epoch, so a record never seen counts as recent
// only when a test passes a later one. Fields without a parameter, such as wants_held_since, are
// set on the result.
notedoc::Device Dev(std::string user, std::string name, int64_t seen, int64_t held,
                    int64_t added = 1) {
  notedoc::Device d;
  d.user = std::move(user);
  d.name = std::move(name);
  d.seen_at = seen;
  d.held_at = held;
  d.added_at = added;
  return d;
}

TEST(CutWaitingFor, CountsOnlyLiveDevicesSeenWithinThirtyDays) {
  // A held time equal to since is enough; since - 1 is still behind.
  const int64_t since = kNow - 1000;
  notedoc::DeviceMap m;
  // The id passed as this device's own is left out, so its held time of 0 does not matter.
  m["00000000000000000000000000000001"] = Dev("me", "this one", kNow, 0);
  // A held time of 0 gives kWaitsNoHeld; an earlier but non-zero one gives kWaitsBehind.
  m["aaaaaaaa000000000000000000000000"] = Dev("u", "Laptop", kNow - kDay, 0);
  // Without a name the label is the platform and the first eight digits of the id, or "device" and
  // the digits when the platform is empty too.
  m["bbbbbbbb000000000000000000000000"] = Dev("u", "", kNow, since - 1);
  m["bbbbbbbb000000000000000000000000"].platform = "linux";
  m["cccccccc000000000000000000000000"] = Dev("u", "", kNow, since);  // caught up
  m["dddddddd000000000000000000000000"] = Dev("u", "Old", kNow - 31 * kDay, 0);
  m["eeeeeeee000000000000000000000000"] = Dev("u", "Gone", kNow, 0);
  m["eeeeeeee000000000000000000000000"].revoked_at = 5;  // revoked after it was added
  // With no seen time the added time decides: one day ago is recent and counts, 31 days ago in the
  // next row does not.
  m["ffffffff000000000000000000000000"] = Dev("u", "", 0, since - 1, kNow - kDay);  // by AddedAt
  m["99999999000000000000000000000000"] = Dev("u", "", 0, 1, kNow - 31 * kDay);
  const std::vector<CutWaiting> waiting =
      CutWaitingFor(m, "00000000000000000000000000000001", since, kNow);
  // The order is not that of the ids (a, b, f) but agrees with the labels compared by byte, where
  // the capital L comes before d and l.
  EXPECT_EQ(waiting, (std::vector<CutWaiting>{{"Laptop", kWaitsNoHeld},
                                              {"device ffffffff", kWaitsBehind},
                                              {"linux bbbbbbbb", kWaitsBehind}}));
  EXPECT_EQ(waiting[0].Text(), "Laptop (has not synced with a build that takes a cut up safely)");
  // Without Laptop, b and f are still behind, and c joins them because its held time is earlier
  // than kCutNever: three in all.
  m.erase("aaaaaaaa000000000000000000000000");
  EXPECT_EQ(CutWaitingFor(m, "00000000000000000000000000000001", kCutNever, kNow).size(), 3u)
      << "never is later than any held time, the caught-up device's too";
}

TEST(OwedCutsJson, RoundTripsAndReadsNothingFromWhatIsNotAnArray) {
  const std::string a(32, 'a'), b(32, 'b');
  const std::map<std::string, OwedCut> cuts = {{a, {a, "heavy", 5, 0}}, {b, {b, "holes", 6, 9}}};
  const std::string text = OwedCutsJson(cuts);
  // Equal first and last positions mean at most one occurrence for two cuts. If b's 9 were missing
  // as well, the round trip below would fail.
  EXPECT_EQ(text.find("since"), text.rfind("since")) << "left out when 0: " << text;
  EXPECT_EQ(ParseOwedCuts(text), cuts);
  // The last two are arrays, yet their entries, an object whose note is "xyz" and a bare number,
  // yield no cut either.
  for (const char* bad : {"", "{}", "nonsense", "[{\"note\": \"xyz\"}]", "[3]"}) {
    EXPECT_TRUE(ParseOwedCuts(bad).empty()) << bad;
  }
}

// Carries every note in one shared folder as well.
class OneFolder : public HomeOnlyCarriage {
 public:
  explicit OneFolder(vsync::ScopeID scope) : scope_(scope) {}
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID&, const vsync::ScopeID&) override {
    return {scope_};
  }

 private:
  const vsync::ScopeID scope_;
};

class OwedCutsTest : public ::testing::Test {
 protected:
  // Called by each test itself, since some prepare the folder or pick a carriage first.
  void Open(bool with_node, std::shared_ptr<ScopeCarriage> carriage = nullptr) {
    OpenOptions o = Fast();
    // The shared clock stands at kNow, so a cut requested in a test carries exactly that time.
    o.sync_clock = clock_;
    if (carriage) o = WithSeams(o, [carriage](VaultSeams& s) { s.carriage = carriage; });
    c_ = OpenSettled(dir_, o);
    ASSERT_TRUE(c_->edits().CreateNote("a.md", "# A\n\nsome text\n").ok());
    note_ = Inside(*c_).index().IDForPath("a.md").value();
    own_ = base::Hex(c_->DeviceId());
    if (with_node) {
      // Having a cloud URL is what makes a cut wait for other devices.
      ASSERT_TRUE(c_->records().SetVaultCloudURL("127.0.0.1:1").ok());
    }
  }
  void TearDown() override {
    if (c_) {
      EXPECT_TRUE(c_->Close().ok());
    }
  }

  // Writes device records into the membership document `id` as another device would.
  void Put(const vsync::NoteID& id, const std::string& hex, const notedoc::Device& d) {
    crdt::Doc doc = Inside(*c_).docs().Load(id).value();
    // The last argument creates a missing map, so the first record of a device and a later
    // overwrite take the same path.
    const notedoc::ObjId devices = notedoc::MapObj(doc, crdt::kRootObjId, "devices", true)->obj;
    const notedoc::ObjId e = notedoc::MapObj(doc, devices, hex, true)->obj;
    doc.Put(e, "user", crdt::NewStr(d.user));
    doc.Put(e, "name", crdt::NewStr(d.name));
    for (const auto& [key, v] : {std::pair{"seenAt", d.seen_at},
                                 {"heldAt", d.held_at},
                                 {"addedAt", d.added_at},
                                 {"wantsHeldSince", d.wants_held_since}}) {
      doc.Put(e, key, crdt::NewInt(v));
    }
    // The edits become a change of the local document first; storing it is what lets the
    // coordinator see them.
    doc.Commit("scope.membership", 1);
    ASSERT_TRUE(Inside(*c_).docs().Commit(doc, id).ok());
  }
  // An absent device reads as a default record instead of failing.
  notedoc::Device Home(const std::string& hex) {
    auto doc = c_->records().PeekManifest().value();
    return notedoc::Devices(*doc)[hex];
  }
  // A cut is recognised by the note's entry in the salvage folder.
  bool Cut() const { return fs::exists(dir_.hidden() + "/salvage/" + vsync::NoteHex(note_)); }
  std::string File() const { return dir_.hidden() + "/state/owedcuts.json"; }
  // Waits for the background cut to have been made and forgotten.
  bool CutMade() {
    // Uses the steady clock because the manual one does not advance while waiting.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (c_->owed_cuts().Get(note_) && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    // Both halves count: a cut forgotten without being made fails, and so does a timeout.
    return !c_->owed_cuts().Get(note_) && Cut();
  }

  // Members are destroyed in reverse order, so the coordinator goes before the folder it works in.
  TestDir dir_;
  std::shared_ptr<ManualSyncClock> clock_ = std::make_shared<ManualSyncClock>();
  std::unique_ptr<Coordinator> c_;
  vsync::NoteID note_{};
  std::string own_;
};

TEST_F(OwedCutsTest, WithoutANodeTheCutIsMadeAtOnce) {
  Open(false);
  Put(vsync::kHomeManifestID, std::string(32, 'b'), Dev("u", "Laptop", kNow, 0));
  // True means the cut was made within the call, false that it is owed. Laptop has held nothing
  // and would be waited for if a node were set.
  EXPECT_EQ(c_->owed_cuts().RequestCut("heavy", note_).value(), true);
  EXPECT_TRUE(Cut());
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(OwedCutsTest, AnOtherDeviceUnseenForThirtyOneDaysIsNotWaitedFor) {
  Open(true);
  Put(vsync::kHomeManifestID, own_, Dev("me", "", kNow, 0));
  // The only other device is past the thirty days, so even with a node nobody is left to wait for.
  Put(vsync::kHomeManifestID, std::string(32, 'b'), Dev("u", "Laptop", kNow - 31 * kDay, 0));
  EXPECT_EQ(c_->owed_cuts().RequestCut("holes", note_).value(), true);
  EXPECT_TRUE(Cut());
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(OwedCutsTest, AnOwedCutWaitsForTheBucketThenForEveryDeviceAndIsMadeAfterTheRound) {
  Open(true);
  const std::string laptop(32, 'b');
  Put(vsync::kHomeManifestID, own_, Dev("me", "", kNow, 0));
  Put(vsync::kHomeManifestID, laptop, Dev("u", "Laptop", kNow, 0));
  OwedCuts& cuts = c_->owed_cuts();
  EXPECT_EQ(cuts.RequestCut("heavy", note_).value(), false);
  EXPECT_EQ(cuts.RequestCut("holes", note_).value(), false);
  const OwedCut asked{vsync::NoteHex(note_), "heavy", kNow, 0};
  EXPECT_EQ(cuts.Get(note_), asked) << "the first reason and time stay";
  EXPECT_TRUE(fs::exists(File()));
  EXPECT_FALSE(Cut());
  EXPECT_EQ(cuts.Detail(note_),
            "; the cut is waiting for this device's next sync, then for every device to catch up");

  // The arguments are the round's beginning and its end. The request was made at kNow, so a round
  // begun one millisecond earlier may have missed it.
  cuts.CutsAfterRound(kNow - 1, kNow + 10);
  EXPECT_EQ(cuts.Get(note_)->since, 0) << "a round begun before the asking carried nothing";
  // A round begun in the very millisecond of the request counts. since takes the round's end, kNow
  // + 20, and every device must now hold a state from then or later.
  cuts.CutsAfterRound(kNow, kNow + 20);
  EXPECT_EQ(cuts.Get(note_)->since, kNow + 20);
  EXPECT_EQ(Home(own_).wants_held_since, kNow + 20) << "the others are asked to say so";
  EXPECT_EQ(cuts.Detail(note_),
            "; the cut is waiting for Laptop (has not synced with a build that takes a cut up "
            "safely)");

  // Owed cuts outlive the vault's closing.
  ASSERT_TRUE(c_->Close().ok());
  // Reopened from the same folder, so the owed cut and its since can only come from disk.
  c_ = OpenSettled(dir_, [&] {
    OpenOptions o = Fast();
    o.sync_clock = clock_;
    return o;
  }());
  OwedCuts& again = c_->owed_cuts();
  EXPECT_EQ(again.Get(note_)->since, kNow + 20);

  // One millisecond short of since: Laptop still blocks the cut, but the reason changes from never
  // having held to not having synced since.
  Put(vsync::kHomeManifestID, laptop, Dev("u", "Laptop", kNow, kNow + 19));
  EXPECT_EQ(again.Detail(note_), "; the cut is waiting for Laptop (has not synced since)");
  again.CutsAfterRound(kNow + 30, kNow + 40);
  EXPECT_FALSE(Cut());
  // Equal to since, so Laptop has caught up. That alone makes no cut; the next CutsAfterRound call
  // does.
  Put(vsync::kHomeManifestID, laptop, Dev("u", "Laptop", kNow, kNow + 20));
  EXPECT_EQ(again.Detail(note_),
            "; every device has caught up, and the cut is made on the next sync");
  again.CutsAfterRound(kNow + 50, kNow + 60);
  EXPECT_TRUE(CutMade());
  EXPECT_FALSE(fs::exists(File())) << "nothing is owed any more";
}

TEST_F(OwedCutsTest, APersonInTheFolderOnlyIsWaitedForThroughTheFoldersRecords) {
  const vsync::ScopeID folder{0x5c, 0x09};
  Open(true, std::make_shared<OneFolder>(folder));
  HoldScope(*c_, folder);
  const vsync::NoteID folder_doc = vsync::ManifestID(folder);
  Put(vsync::kHomeManifestID, own_, Dev("me", "", kNow, 0));
  // Already past the since of kNow + 10 set below, so Laptop does not block the cut.
  Put(vsync::kHomeManifestID, std::string(32, 'b'), Dev("u", "Laptop", kNow, kNow + 100));
  // The vault's member u is judged by the home record; p reaches the note through the folder.
  Put(folder_doc, own_, Dev("me", "", kNow, 0));
  // Held 0 would block the cut if the folder's record counted for u; Detail names only Phone, so
  // it does not.
  Put(folder_doc, std::string(32, 'c'), Dev("u", "Laptop there", kNow, 0));
  Put(folder_doc, std::string(32, 'd'), Dev("p", "Phone", kNow, 0));
  EXPECT_EQ(c_->owed_cuts().RequestCut("heavy", note_).value(), false);
  c_->owed_cuts().CutsAfterRound(kNow, kNow + 10);
  EXPECT_EQ(c_->owed_cuts().Detail(note_),
            "; the cut is waiting for Phone (has not synced with a build that takes a cut up "
            "safely)");
  // The wish is written into the folder's records too, where p's devices can find it.
  auto there = c_->records().PeekScopeManifest(folder).value();
  EXPECT_EQ(notedoc::Devices(*there)[own_].wants_held_since, kNow + 10);

  // This device says in the folder that it caught up, once a round reaches the wanted time.
  notedoc::Device phone = Dev("p", "Phone", kNow, kNow + 10);
  phone.wants_held_since = kNow + 8;
  Put(folder_doc, std::string(32, 'd'), phone);
  c_->owed_cuts().MetTheScope(kNow + 5, folder);
  EXPECT_EQ(notedoc::Devices(*c_->records().PeekScopeManifest(folder).value())[own_].held_at, 0)
      << "a round begun before the wanted time does not reach it";
  // 9 reaches the wanted 8 where 5 did not, and the held time written is the round's beginning,
  // not the wanted time.
  c_->owed_cuts().MetTheScope(kNow + 9, folder);
  EXPECT_EQ(notedoc::Devices(*c_->records().PeekScopeManifest(folder).value())[own_].held_at,
            kNow + 9);
  c_->owed_cuts().CutsAfterRound(kNow + 20, kNow + 30);
  EXPECT_TRUE(CutMade());
}

TEST_F(OwedCutsTest, AFileThatDoesNotOpenHereIsNeverOverwritten) {
  ASSERT_TRUE(base::MakeDirs(dir_.hidden() + "/state", 0700).ok());
  const std::string foreign = "sealed to a key this device does not hold";
  // Written before Open, so the coordinator meets the unreadable content when it first loads its
  // owed cuts.
  std::ofstream(File()) << foreign;
  Open(true);
  Put(vsync::kHomeManifestID, own_, Dev("me", "", kNow, 0));
  Put(vsync::kHomeManifestID, std::string(32, 'b'), Dev("u", "Laptop", kNow, 0));
  EXPECT_EQ(c_->owed_cuts().RequestCut("heavy", note_).value(), false);
  EXPECT_TRUE(c_->owed_cuts().Get(note_)) << "owed in memory";
  EXPECT_EQ(base::ReadFile(File()).value(), foreign);
}

TEST_F(OwedCutsTest, MeetingTheVaultRecordsSeenAndHeldOncePerDayOrWhenAsked) {
  Open(true);
  // Two days since the last sighting is more than a day, so the next round is recorded without
  // anyone asking.
  Put(vsync::kHomeManifestID, own_, Dev("me", "", kNow - 2 * kDay, 0));
  // The seen time comes from the clock, the held time from the round's beginning: changes made
  // after that may not have been fetched.
  c_->owed_cuts().MetTheVault(kNow - 5);
  EXPECT_EQ(Home(own_).seen_at, kNow);
  EXPECT_EQ(Home(own_).held_at, kNow - 5);
  c_->owed_cuts().MetTheVault(kNow - 1);
  EXPECT_EQ(Home(own_).held_at, kNow - 5) << "seen within the day and nobody asks";
  notedoc::Device laptop = Dev("u", "Laptop", kNow, 0);
  // Wanted kNow - 2 lies above the held kNow - 5 and within reach of a round begun at kNow - 1, so
  // this device writes again although it was seen within the day.
  laptop.wants_held_since = kNow - 2;
  Put(vsync::kHomeManifestID, std::string(32, 'b'), laptop);
  c_->owed_cuts().MetTheVault(kNow - 1);
  EXPECT_EQ(Home(own_).held_at, kNow - 1);
}

// Seen 23 hours ago this device writes only when another device waits for a held time the round
// now reaches; seen 25 hours ago it writes, and the held time never moves back.
TEST_F(OwedCutsTest, MeetingTheVaultAroundADay) {
  constexpr int64_t kHour = 3'600'000;
  // The round begins at kNow - 5 in every row: a wish for kNow - 8 is reached, one for kNow - 2 is
  // not.
  struct Case {
    int64_t seen_ago, held, wanted;  // wanted: the laptop's wantsHeldSince, 0 for none
    int64_t seen_after, held_after;
  } cases[] = {
      {23 * kHour, 10, 0, kNow - 23 * kHour, 10},
      {23 * kHour, 10, kNow - 8, kNow, kNow - 5},
      {23 * kHour, 10, kNow - 2, kNow - 23 * kHour, 10},              // not reached by the round
      {23 * kHour, kNow - 8, kNow - 8, kNow - 23 * kHour, kNow - 8},  // already held
      {25 * kHour, 10, 0, kNow, kNow - 5},
      {25 * kHour, kNow - 1, 0, kNow, kNow - 1},  // the held time never moves back
  };
  Open(true);
  for (const Case& c : cases) {
    const std::string row = std::to_string(c.seen_ago / kHour) + "h, held " +
                            std::to_string(c.held) + ", wanted " + std::to_string(c.wanted);
    // Both records are rewritten for every row, so the rows can share one vault without affecting
    // each other.
    Put(vsync::kHomeManifestID, own_, Dev("me", "", kNow - c.seen_ago, c.held));
    notedoc::Device laptop = Dev("u", "Laptop", kNow, 0);
    laptop.wants_held_since = c.wanted;
    Put(vsync::kHomeManifestID, std::string(32, 'b'), laptop);
    c_->owed_cuts().MetTheVault(kNow - 5);
    EXPECT_EQ(Home(own_).seen_at, c.seen_after) << row;
    EXPECT_EQ(Home(own_).held_at, c.held_after) << row;
  }
}

}  // namespace
}  // namespace tavry::reconcile
