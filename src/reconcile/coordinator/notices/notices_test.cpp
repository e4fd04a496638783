/*
 * Opens real vaults in temporary folders and checks the inbox and personal state through their
 * public calls, the hooks they fire and the bytes they leave on disk. A Device joins one open
 * vault to a clock moved by hand and counts its hook calls, so expected times are exact. Changes
 * to notes reach the records on their own schedule, so checks that depend on them poll with
 * Eventually, while filing and clearing are checked at once. The TwoDevices tests copy one vault
 * and carry A's personal state into B by hand, with no sync transport between them.
 */
#include "reconcile/coordinator/notices/notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/path.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/editor_view_state.h"
#include "reconcile/coordinator/records/template_records.h"
#include "reconcile/coordinator/sync/manual_sync_clock_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "statefile/statefile.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

namespace fs = std::filesystem;
// The manual clock starts here, so anything stamped before a test advances the clock carries
// exactly this time.
constexpr int64_t kNow = ManualSyncClock::kStartUnixMillis;

// One vault, or one person's second device on a copy of it, with a clock that moves only when
// the test moves it and the hooks' calls counted.
struct Device {
  // The hooks are set only after the vault has settled, so calls made while it opens are not
  // counted. They capture this, so a Device must stay where it was built; the fixture therefore
  // holds its two by unique_ptr.
  explicit Device(const TestDir& dir) : clock(std::make_shared<ManualSyncClock>()) {
    OpenOptions o = Fast();
    o.sync_clock = clock;
    c = OpenSettled(dir, std::move(o));
    notices().SetInboxHook([this] { ++inbox_calls; });
    notices().SetPersonalHook([this](const std::string& part) { parts.push_back(part); });
  }
  Notices& notices() { return Notices::Of(*c); }
  std::string Hex(const std::string& rel) { return vsync::NoteHex(Id(rel)); }
  // Dereferences the lookup, so the path must be in the index at the time of the call. After a
  // move or a deletion use an id taken earlier.
  vsync::NoteID Id(const std::string& rel) { return *Inside(*c).index().IDForPath(rel); }
  base::Result<void> Move(const TestDir& dir, const std::string& from, const std::string& to) {
    // The callback does the disk half of the move, while MoveSubtree looks after the vault's own
    // paths. It reports success even with no file on disk, since the move of the document must
    // still go through.
    return c->edits().MoveSubtree(from, to, [&]() -> base::Result<void> {
      // Notes here are kept only as documents unless a file was written.
      std::error_code ec;
      if (fs::exists(dir / from, ec)) {
        (void)base::MakeDirs(base::DirPath(dir / to), 0755);
        fs::rename(dir / from, dir / to, ec);
      }
      return base::Ok();
    });
  }
  std::vector<std::string> Keys(const std::vector<Notice>& items) {
    std::vector<std::string> out;
    for (const Notice& n : items) out.push_back(n.key);
    return out;
  }

  // Shared with the vault through its open options, so advancing it here moves the vault's time
  // too.
  std::shared_ptr<ManualSyncClock> clock;
  std::unique_ptr<Coordinator> c;
  int inbox_calls = 0;
  // The personal hook's arguments in the order heard, repeats included, so a test can check order
  // as well as number.
  std::vector<std::string> parts;
};

// The key joins kind and note, so two calls with the same kind and note make one inbox entry. The
// title "filed" matches no note's heading, which shows whether a listing put the current title in
// its place.
Notice About(const std::string& kind, const std::string& note, int64_t at) {
  return Notice{.kind = kind, .key = kind + ":" + note, .note = note, .title = "filed", .at = at};
}

// A file that can't be read gives a marker instead of an error, so a before and after comparison
// also notices a file that appeared or vanished.
std::string Bytes(const TestDir& dir, const std::string& rel) {
  auto bytes = base::ReadFile(dir / rel);
  return bytes.ok() ? *bytes : "<missing>";
}

TEST(NoticeInbox, ListsLiveNotesUnderTheirTitlesAndKeepsHiddenOnesInTheFile) {
  TestDir dir;
  Device d(dir);
  for (const char* rel : {"Plan.md", "Gone.md", "Moved.md"}) {
    // The heading is the first four characters of the path, so Plan.md is titled "Plan" and
    // Moved.md "Move".
    ASSERT_TRUE(d.c->edits().CreateNote(rel, "# " + std::string(rel, 4) + "\n").ok());
  }
  // Has the form of a note id, 32 hex digits, but no record. It takes a different path to being
  // hidden than "not-a-note", which is no id at all.
  const std::string unknown(32, 'e');
  // The times fix the expected order. Sorted newest first they run 6, 5, 4, 3, 2, 1; the hidden
  // entries at 6 and 4 drop out, leaving the share, Moved, Gone and Plan.
  d.notices().Add({About("reply", d.Hex("Plan.md"), 1), About("reply", d.Hex("Gone.md"), 2),
                   About("reply", d.Hex("Moved.md"), 3), About("reply", "not-a-note", 4),
                   About("reply", unknown, 6),
                   Notice{.kind = "share", .key = "share:s", .title = "Team", .at = 5}});
  EXPECT_EQ(d.Keys(d.notices().Inbox()),
            (std::vector<std::string>{"share:s", "reply:" + d.Hex("Moved.md"),
                                      "reply:" + d.Hex("Gone.md"), "reply:" + d.Hex("Plan.md")}));
  EXPECT_EQ(d.notices().Inbox()[3].title, "Plan");
  EXPECT_EQ(d.notices().Inbox()[0].title, "Team");
  // Time 0 sorts this one last, which is why back() finds it. The lone byte FF is not valid UTF-8
  // and is expected back as the replacement character, EF BF BD.
  d.notices().Add({Notice{.kind = "joined", .key = "joined:m", .by = {"Ana \xff"}, .at = 0}});
  EXPECT_EQ(d.notices().Filed().back().by[0], "Ana \xEF\xBF\xBD") << "saved as valid text";

  ASSERT_TRUE(d.c->trash().NoteTrashed("Gone.md").ok());
  // Five notices were showing once "joined" was added, so hiding the trashed note's leaves four,
  // and the move into the templates folder below leaves three.
  ASSERT_TRUE(Eventually([&] { return d.notices().InboxCount() == 4; }));
  ASSERT_TRUE(d.c->templates().SetVaultTemplatesFolder("Templates").ok());
  ASSERT_TRUE(d.Move(dir, "Moved.md", "Templates/Moved.md").ok());
  ASSERT_TRUE(Eventually([&] { return d.notices().InboxCount() == 3; }));
  ASSERT_TRUE(d.c->edits().SetNoteBody("Plan.md", "# Roadmap\n").ok());
  ASSERT_TRUE(Eventually([&] {
    std::vector<Notice> rows = d.notices().Inbox();
    // Row 0 is the share at 5, row 1 the Plan notice at 1 and row 2 "joined" at 0. The title
    // follows the edited heading although the notice was filed as "filed".
    return rows.size() == 3 && rows[1].title == "Roadmap";
  }));
  EXPECT_EQ(d.notices().Filed().size(), 7u) << "listing hides, it does not drop";
  EXPECT_EQ(d.inbox_calls, 0) << "filing leaves the signal to the caller";
  // The vault is closed before the folder is opened again, so the second device can know only what
  // reached the disk.
  d.c.reset();
  Device again(dir);
  EXPECT_EQ(again.notices().Filed().size(), 7u) << "the file holds them";
}

TEST(NoticeInbox, ClearsByKeyFolderAndAllAndRecordsWhatWasCleared) {
  TestDir dir;
  Device d(dir);
  // "Projects-old" begins with the same letters as "Projects" but is a sibling, so a plain prefix
  // match would wrongly clear its notice.
  for (const char* rel : {"Projects/a.md", "Projects/sub/b.md", "Projects-old/c.md", "Top.md"}) {
    ASSERT_TRUE(d.c->edits().CreateNote(rel, "text\n").ok());
  }
  d.notices().Add({About("reply", d.Hex("Projects/a.md"), 1),
                   About("reply", d.Hex("Projects/sub/b.md"), 2),
                   About("reply", d.Hex("Projects-old/c.md"), 3),
                   About("reply", d.Hex("Top.md"), 4), About("reply", std::string(32, 'e'), 5),
                   Notice{.kind = "share", .key = "share:s", .at = 6}});
  // Kept to show that clearing an unknown key leaves the file as it was, besides calling no hook
  // and recording no clear.
  const std::string file = Bytes(dir, ".tavry/state/inbox.json");

  d.notices().MarkNoticeSeen("reply:nothing");
  EXPECT_EQ(d.inbox_calls, 0);
  EXPECT_EQ(Bytes(dir, ".tavry/state/inbox.json"), file);
  EXPECT_TRUE(d.notices().Personal().Empty());

  // The trailing slash is accepted. Two notices go, one from the folder and one from its
  // subfolder, yet the inbox hook is called once for the whole clearing.
  d.notices().MarkInboxFolderSeen("Projects/");
  EXPECT_EQ(d.Keys(d.notices().Filed()),
            (std::vector<std::string>{"share:s", "reply:" + std::string(32, 'e'),
                                      "reply:" + d.Hex("Top.md"),
                                      "reply:" + d.Hex("Projects-old/c.md")}));
  EXPECT_EQ(d.inbox_calls, 1);
  d.notices().MarkInboxFolderSeen("");
  EXPECT_EQ(d.Keys(d.notices().Filed()),
            (std::vector<std::string>{"share:s", "reply:" + std::string(32, 'e')}))
      << "only notes with a path lie in the vault's folder";
  d.notices().MarkNoticeSeen("share:s");
  EXPECT_EQ(d.inbox_calls, 3);
  const vsync::PersonalState p = d.notices().Personal();
  // Two clears from Projects, two from the whole-vault clearing and one for the share. The share
  // has no note, so its clear is kept under the notice's own key, with the notice's time 6 and the
  // moment of clearing.
  EXPECT_EQ(p.cleared.size(), 5u);
  EXPECT_EQ(p.cleared.at("share:s"), (vsync::Clear{6, kNow}));

  // One notice is left, the one whose note has no record, so this call removes something and makes
  // the fourth hook call. The second call, five seconds on, finds nothing to remove and only moves
  // the all-cleared time.
  d.notices().MarkAllSeen();
  EXPECT_EQ(d.notices().Filed().size(), 0u);
  d.clock->Advance(std::chrono::seconds(5));
  d.notices().MarkAllSeen();
  EXPECT_EQ(d.inbox_calls, 4) << "an empty inbox signals nothing";
  EXPECT_EQ(d.notices().Personal().all_cleared_at, kNow + 5000) << "but records the moment";
  d.c.reset();
  Device again(dir);
  EXPECT_EQ(again.notices().Personal().all_cleared_at, kNow + 5000) << "written by the close";
  // The copy was taken before MarkAllSeen, so equality means that clearing everything added no
  // entry per notice and that closing and reopening lost none of the earlier ones.
  EXPECT_EQ(again.notices().Personal().cleared, p.cleared);
}

TEST(NoticeInbox, ClearingANoteRecordsOneClearThroughItsLatestActivity) {
  TestDir dir;
  Device d(dir);
  ASSERT_TRUE(d.c->edits().CreateNote("Plan.md", "text\n").ok());
  const std::string plan = d.Hex("Plan.md");
  Notice reply = About("reply", plan, 10), mention = About("mention", plan, 15);
  reply.thread = "t1";
  reply.changed = 5;
  mention.thread = "t2";
  // The newest notice, at 20, has no thread, so the thread must come from the next newest that has
  // one: the mention at 15 with "t2", not the reply at 10 with "t1".
  d.notices().Add({reply, mention, About("watched", plan, 20)});
  const NoteSweep cleared = d.notices().MarkNoteSeen(d.Id("Plan.md"));
  EXPECT_TRUE(cleared.mention);
  EXPECT_EQ(cleared.thread, "t2");
  EXPECT_EQ(d.inbox_calls, 1);
  const vsync::PersonalState p = d.notices().Personal();
  ASSERT_EQ(p.cleared.size(), 1u);
  const int64_t updated = Inside(*d.c).states().Get(d.Id("Plan.md"))->updated_at;
  // Three notices of one note leave a single clear under "note:" and its id. It reaches to the
  // later of the note's update time and the newest notice's time, 20, so the expectation holds
  // whichever is greater.
  EXPECT_EQ(p.cleared.at("note:" + plan), (vsync::Clear{std::max<int64_t>(updated, 20), kNow}));
  EXPECT_FALSE(d.notices().MarkNoteSeen(d.Id("Plan.md")).mention);
  EXPECT_EQ(d.inbox_calls, 1);
}

TEST(NoticeInbox, FilesSealedForAnotherKeyKeepTheirBytes) {
  TestDir dir;
  { Device first(dir); }
  const base::X25519Pair other = base::X25519Random();
  // A sealer for a fresh random key pair, so the vault under test holds no key that opens what it
  // writes.
  const statefile::Sealer theirs = statefile::Sealer::New(other.pub, other.priv);
  const std::string inbox = dir / ".tavry/state/inbox.json";
  const std::string personal = dir / ".tavry/state/personal.json";
  ASSERT_TRUE(theirs.Write(inbox, "state/inbox.json", base::Bytes("[]"), 0600).ok());
  ASSERT_TRUE(theirs.Write(personal, "state/personal.json", base::Bytes("{}"), 0600).ok());
  const std::string inbox_bytes = Bytes(dir, ".tavry/state/inbox.json");
  const std::string personal_bytes = Bytes(dir, ".tavry/state/personal.json");

  Device d(dir);
  // Each pass is an Add of its own, giving 50 chances to overwrite the sealed file. Clearing one
  // of the 50 then leaves 49 in memory.
  for (int i = 0; i < 50; ++i) {
    d.notices().Add({Notice{.kind = "share", .key = "share:" + std::to_string(i), .at = i}});
  }
  d.notices().MarkNoticeSeen("share:7");
  // Dismissed as (1, 2) and asked about below as (2, 1), so the answer must not depend on the
  // order of the pair.
  d.notices().DismissConnection(false, vsync::NoteID{1}, vsync::NoteID{2});
  EXPECT_EQ(d.notices().InboxCount(), 49u) << "kept in memory";
  EXPECT_TRUE(d.notices().Dismissed(vsync::NoteID{2}, vsync::NoteID{1}));
  EXPECT_TRUE(d.notices().InboxLocked());
  EXPECT_EQ(Bytes(dir, ".tavry/state/inbox.json"), inbox_bytes);
  EXPECT_EQ(Bytes(dir, ".tavry/state/personal.json"), personal_bytes);
}

TEST(PersonalPrune, DropsWhatIsOldAndWhatNamesAGoneNote) {
  TestDir dir;
  Device d(dir);
  for (const char* rel : {"Plan.md", "Gone.md"}) {
    ASSERT_TRUE(d.c->edits().CreateNote(rel, "text\n").ok());
  }
  const std::string plan = d.Hex("Plan.md"), gone = d.Hex("Gone.md"), unknown(32, 'e');
  const vsync::NoteID gone_id = d.Id("Gone.md");
  ASSERT_TRUE(d.c->trash().NoteTrashed("Gone.md").ok());
  // Trashing keeps the record and marks it deleted. Pruning goes by that mark, so the test waits
  // until it shows.
  ASSERT_TRUE(Eventually([&] {
    std::optional<NoteRecord> rec = Inside(*d.c).states().Get(gone_id);
    return rec && rec->deleted;
  }));
  // One millisecond past the keep time, the nearest age that must be dropped.
  const int64_t old = kNow - vsync::kPersonalKeepMs - 1;
  vsync::PersonalState s;
  // Four fresh marks, so age can't decide: the deleted note and the malformed id go, the live note
  // and the one without a record stay.
  for (const std::string& note : {plan, gone, unknown, std::string("not-a-note")}) {
    s.seen[note] = {"v", kNow, kNow};
  }
  // Also a note without a record, which alone would be kept, so only its age can remove it.
  s.seen[std::string(32, 'f')] = {"v", old, old};
  s.folders = {{"recent", kNow}, {"old", old}};
  s.cleared = {{"note:" + gone, {kNow, kNow}}, {"note:" + plan, {kNow, kNow}}};
  // One gone note is enough to drop a pair, while a partner without a record is not.
  s.dismissed = {{PairKey(plan, gone), {kNow, false}}, {PairKey(plan, unknown), {kNow, false}}};
  d.notices().RecordPersonal(s);

  const vsync::PersonalState pruned = d.notices().PrunedPersonal(kNow);
  std::set<std::string> seen;
  for (const auto& [note, mark] : pruned.seen) seen.insert(note);
  EXPECT_EQ(seen, (std::set<std::string>{plan, unknown})) << "a note without a record stays";
  EXPECT_EQ(pruned.folders, (std::map<std::string, int64_t>{{"recent", kNow}}));
  EXPECT_EQ(pruned.cleared.size(), 1u);
  EXPECT_TRUE(pruned.cleared.contains("note:" + plan));
  EXPECT_EQ(pruned.dismissed.size(), 1u);
  EXPECT_TRUE(pruned.dismissed.contains(PairKey(plan, unknown)));
  EXPECT_EQ(d.notices().Personal(), pruned) << "the state in memory is the pruned one";
}

// Two devices of one person on copies of one vault, so that the notes are the same.
class TwoDevices : public testing::Test {
 protected:
  void SetUp() override {
    {
      // The notes are made once and the folder copied afterwards, so both vaults know them by the
      // same ids; creating them separately would not promise that. The inner scope closes this
      // vault before the copy is taken.
      Device first(a_dir_);
      ASSERT_TRUE(first.c->edits().CreateNote("Plan.md", "text\n").ok());
      ASSERT_TRUE(first.c->edits().CreateNote("Other.md", "text\n").ok());
    }
    fs::copy(a_dir_.root(), b_dir_.root(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The copy may carry the first vault's lock file, which must not stand in the way of B's
    // opening. Removing a file that isn't there is no error.
    fs::remove(b_dir_ / ".tavry/lock");
    a_ = std::make_unique<Device>(a_dir_);
    b_ = std::make_unique<Device>(b_dir_);
    plan_ = a_->Hex("Plan.md");
    other_ = a_->Hex("Other.md");
    ASSERT_EQ(b_->Hex("Plan.md"), plan_);
  }
  // B takes A's state; whether it brought anything.
  bool Carry() { return b_->notices().AdoptPersonal(a_->notices().Personal()); }
  // Dereferences the record, so the note must have one on that device.
  int64_t Latest(Device& d, const std::string& rel) {
    return Inside(*d.c).states().Get(d.Id(rel))->updated_at;
  }

  // Declared before the devices and so destroyed after them: each vault closes, writing what
  // waits, while its folder still exists.
  TestDir a_dir_, b_dir_;
  std::unique_ptr<Device> a_, b_;
  std::string plan_, other_;
};

TEST_F(TwoDevices, AClearReachesTheOtherInboxUnlessItsNoticeIsLater) {
  a_->notices().Add({About("reply", plan_, 100), About("reply", other_, 100)});
  Notice later = About("reply", other_, 100);
  // Both replies have the same time, 100, and differ only in this field. A's clear reaches to the
  // note's latest activity, 1000 ms short of it, so the notice must survive on B.
  later.changed = Latest(*b_, "Other.md") + 1000;  // a change A had not seen when it cleared
  b_->notices().Add({About("reply", plan_, 100), later});
  a_->notices().MarkNoteSeen(a_->Id("Plan.md"));
  a_->notices().MarkNoteSeen(a_->Id("Other.md"));
  EXPECT_TRUE(Carry());
  EXPECT_EQ(b_->Keys(b_->notices().Filed()), std::vector<std::string>{"reply:" + other_});
  EXPECT_EQ(b_->inbox_calls, 1);

  // Writes what the first Carry left waiting. Otherwise the delayed save could change the file
  // between the two reads and look like a write by the second Carry.
  b_->notices().WritePersonalNow();
  const std::string file = Bytes(b_dir_, ".tavry/state/personal.json");
  EXPECT_FALSE(Carry()) << "nothing new";
  EXPECT_EQ(b_->inbox_calls, 1);
  EXPECT_TRUE(b_->parts.empty());
  EXPECT_EQ(Bytes(b_dir_, ".tavry/state/personal.json"), file);

  a_->clock->Advance(std::chrono::seconds(10));
  b_->clock->Advance(std::chrono::seconds(10));
  // A's all-cleared time will be kNow + 10000, so the mention at kNow + 9000 goes and the one at
  // kNow + 11000 stays. The reply that outlived the earlier clear goes as well.
  b_->notices().Add({About("mention", plan_, kNow + 9000),
                     Notice{.kind = "joined", .key = "joined:m", .at = kNow + 11'000}});
  a_->notices().MarkAllSeen();
  EXPECT_TRUE(Carry());
  EXPECT_EQ(b_->Keys(b_->notices().Filed()), std::vector<std::string>{"joined:m"})
      << "everything up to A's moment went";
}

TEST_F(TwoDevices, SeenMarksFolderVisitsAndDismissalsTravel) {
  FoldState& a_views = a_->c->view_state().views();
  FoldState& b_views = b_->c->view_state().views();
  // Set through the view state, not the notices, to check that the view state reports its marks to
  // the personal state by itself.
  ASSERT_TRUE(a_views.SetSeen(a_->Id("Plan.md"), "v9", "", 500, kNow).ok());
  ASSERT_TRUE(a_views.SetFolderSeen("folder-1", kNow - 5).ok());
  EXPECT_EQ(a_->notices().Personal().seen.at(plan_), (vsync::SeenMark{"v9", 500, kNow}));
  EXPECT_TRUE(Carry());
  EXPECT_EQ(b_views.Seen(b_->Id("Plan.md")).first, "v9");
  EXPECT_EQ(std::get<0>(b_views.FolderSeen("folder-1")), kNow - 5);
  EXPECT_EQ(b_->parts, (std::vector<std::string>{"seen", "folders"}));
  EXPECT_EQ(b_->notices().Personal().seen.size(), 1u)
      << "the adopted mark does not come back as this device's own";

  const vsync::NoteID plan = a_->Id("Plan.md"), other = a_->Id("Other.md");
  b_->parts.clear();
  // The clock stands still for all three changes, so each must still get a later stamp than the
  // one before. With equal stamps B could not tell which change is newer and Carry could find
  // nothing to take.
  for (bool withdraw : {false, true, false}) {
    a_->notices().DismissConnection(withdraw, plan, other);
    EXPECT_TRUE(Carry());
    EXPECT_EQ(b_->notices().Dismissed(other, plan), !withdraw);
  }
  EXPECT_EQ(b_->parts, (std::vector<std::string>(3, "dismissed")))
      << "within one millisecond each change of mind still comes later";
}

TEST_F(TwoDevices, AnEntryFromTheFutureWaitsForTheClock) {
  b_->notices().Add({About("reply", plan_, kNow + 30 * 60'000)});
  vsync::PersonalState ahead;
  // Eleven minutes ahead is past the ten that adoption allows, so it is left out at first. One
  // minute later it is exactly ten ahead and taken, so the limit itself is allowed.
  ahead.all_cleared_at = kNow + 11 * 60'000;
  EXPECT_FALSE(b_->notices().AdoptPersonal(ahead));
  EXPECT_EQ(b_->notices().Filed().size(), 1u);
  b_->clock->Advance(std::chrono::minutes(1));
  // The same state is offered again, since the refused entry was not kept for later.
  EXPECT_TRUE(b_->notices().AdoptPersonal(ahead));
  EXPECT_EQ(b_->notices().Personal().all_cleared_at, ahead.all_cleared_at);
  EXPECT_EQ(b_->notices().Filed().size(), 1u) << "the notice is later still";
}

}  // namespace
}  // namespace tavry::reconcile
