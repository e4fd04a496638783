/*
 * Runs the writers on in-memory documents and reads the result back through the folding readers,
 * so each case checks the stored form and the fold together. State that the writers would not
 * produce is put straight into an entry and committed by hand. Where a call must write nothing,
 * several tests compare the length of `Messages` before and after it. Conflicts come from
 * `Concurrently`, and the expectations are checked on every document it yields.
 */
#include "notedoc/manifest/scope_notes.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Messages;

// Tests rely on this id having no entry in the `Cast` documents, where it stands for an unknown
// note. `kOther` also serves as a folder id.
const std::string kNew = "e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0";
const std::string kOther = "f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1f1";

// Gives tests a way to put raw fields such as an unstamped folder or a generation at its limit. It
// does not commit, so callers that put through it directly commit themselves or leave that to
// `Concurrently`.
ObjId Entry(Doc& d, const std::string& hex) { return WriteTargetAt(d, {"notes", hex}).value(); }

// An entry as written before reasons existed: times only.
void OldEntry(Doc& d, const std::string& hex, int64_t added, int64_t removed) {
  // With no `via` map put, the fold leaves `ScopeNote::via` unset. A `removed` of 0 means never
  // removed: 0 < 100 makes the entry live.
  ObjId e = Entry(d, hex);
  d.Put(e, "addedAt", crdt::NewInt(added));
  d.Put(e, "removedAt", crdt::NewInt(removed));
  d.Commit("", 1);
}

TEST(ScopeNotesTest, ReasonsOfAnEntryWithoutVia) {
  Doc doc = Doc::New();
  OldEntry(doc, kNew, 100, 0);
  ScopeNote n = ScopeNotes(doc).at(kNew);
  EXPECT_FALSE(n.via.has_value());
  EXPECT_TRUE(n.LiveVia("direct"));
  EXPECT_FALSE(n.LiveVia("created"));
  EXPECT_EQ(n.Reasons(), std::vector<std::string>{"direct"});

  // Once a `via` map exists, `LiveVia` looks only there. Recording "created" alone would therefore
  // silently end the implicit "direct", so the writer has to spell out both. The repeat at 300
  // finds the reason at 0 and writes nothing.
  ASSERT_TRUE(AddScopeNoteVia(doc, kNew, "created", 200).value());
  n = ScopeNotes(doc).at(kNew);
  EXPECT_EQ(n.via, (ReasonMap{{"created", 0}, {"direct", 0}}));
  EXPECT_EQ(n.added_at, 200);
  EXPECT_FALSE(AddScopeNoteVia(doc, kNew, "created", 300).value());

  OldEntry(doc, kOther, 100, 150);  // removed: no implicit reason to keep
  EXPECT_TRUE(ScopeNotes(doc).at(kOther).Reasons().empty());
  ASSERT_TRUE(AddScopeNoteVia(doc, kOther, "created", 200).value());
  EXPECT_EQ(ScopeNotes(doc).at(kOther).via, (ReasonMap{{"created", 0}}));
}

TEST(ScopeNotesTest, WithdrawingReasons) {
  struct Case {
    const char* name;
    std::vector<std::string> held;  // reasons added at 100, in order
    bool old_entry;                 // no via: "direct" implicit
    std::string withdraw;
    Withdrawal want;
    bool live_after;
  };
  const Case cases[] = {
      {"the only reason", {"direct"}, false, "direct", {true, true}, false},
      {"one of two", {"direct", "created"}, false, "created", {false, true}, true},
      {"implicit direct", {}, true, "direct", {true, true}, false},
      {"a reason not held", {"direct"}, false, "created", {false, false}, true},
      {"nothing held", {}, false, "direct", {false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc = Doc::New();
    if (c.old_entry) OldEntry(doc, kNew, 100, 0);
    for (const std::string& r : c.held) ASSERT_TRUE(AddScopeNoteVia(doc, kNew, r, 100).value());
    // Counted after the setup, so the difference below belongs to the withdrawal alone: one commit
    // when something changed, none otherwise.
    const size_t commits = Messages(doc).size();
    Withdrawal got = RemoveScopeNoteVia(doc, kNew, c.withdraw, 500).value();
    EXPECT_EQ(got.removed, c.want.removed);
    EXPECT_EQ(got.changed, c.want.changed);
    EXPECT_EQ(Messages(doc).size(), commits + (c.want.changed ? 1 : 0));
    auto notes = ScopeNotes(doc);
    // `contains` goes first because the "nothing held" case may have no entry, and `at` would
    // throw.
    EXPECT_EQ(notes.contains(kNew) && notes.at(kNew).Live(), c.live_after);
    if (c.want.removed) {
      EXPECT_EQ(notes.at(kNew).removed_at, 500);
      // Both removing cases withdraw "direct", which is why the key is fixed here. For the
      // implicit one this also shows that the withdrawal created a `via` map, as the entry started
      // without one.
      EXPECT_EQ(notes.at(kNew).via->at("direct"), 500);
    }
  }
  // A removed note comes back under any new reason.
  Doc doc = Doc::New();
  ASSERT_TRUE(AddScopeNoteVia(doc, kNew, "direct", 100).value());
  ASSERT_TRUE(RemoveScopeNoteVia(doc, kNew, "direct", 200)->removed);
  EXPECT_FALSE(RemoveScopeNoteVia(doc, kNew, "direct", 300)->changed);
  ASSERT_TRUE(AddScopeNoteVia(doc, kNew, "direct", 400).value());
  EXPECT_TRUE(ScopeNotes(doc).at(kNew).Live());
}

// A device whose clock is behind the one that added the note (or removed it) still removes (or
// re-adds) it: the time written never undoes the change.
TEST(ScopeNotesTest, AClockBehindStillRemovesAndReAdds) {
  Doc doc = Doc::New();
  ASSERT_TRUE(AddScopeNoteVia(doc, kNew, "direct", 9000).value());
  // Storing 100 as the removal time would leave 100 < 9000, still live. The time is raised to
  // 9000, which is enough because `Live` needs `removed_at` strictly below `added_at`.
  ASSERT_TRUE(RemoveScopeNoteVia(doc, kNew, "direct", 100)->removed);
  ScopeNote n = ScopeNotes(doc).at(kNew);
  EXPECT_FALSE(n.Live());
  EXPECT_EQ(n.removed_at, 9000);
  EXPECT_FALSE(RemoveScopeNoteVia(doc, kNew, "direct", 100)->changed);
  // A re-add has to land strictly above the removal, so 200 becomes 9000 + 1 = 9001.
  ASSERT_TRUE(AddScopeNoteVia(doc, kNew, "direct", 200).value());
  EXPECT_TRUE(ScopeNotes(doc).at(kNew).Live());
  EXPECT_EQ(ScopeNotes(doc).at(kNew).added_at, 9001);
  // In `via` a 0 means the reason holds, so a withdrawal at time 0 must be stored as some other
  // number.
  ASSERT_TRUE(RemoveScopeNoteVia(doc, kNew, "direct", 0)->removed) << "0 would read as held";
  EXPECT_FALSE(ScopeNotes(doc).at(kNew).LiveVia("direct"));

  // Folder grants use the same strict comparison, so both directions need the same adjustment of a
  // lagging clock.
  ASSERT_TRUE(AddScopeFolder(doc, kOther, 9000).value());
  ASSERT_TRUE(RemoveScopeFolder(doc, kOther, 100).value());
  EXPECT_FALSE(ScopeFolders(doc).at(kOther).Live());
  ASSERT_TRUE(AddScopeFolder(doc, kOther, 200).value());
  EXPECT_TRUE(ScopeFolders(doc).at(kOther).Live());
}

// One entry created on two devices at once: the copies fold into one record.
TEST(ScopeNotesTest, ConcurrentCopiesOfAnEntry) {
  Cast cast;
  Doc base = cast.Manifest();
  for (Doc& doc : Concurrently(
           base,
           [&](Doc& d) {
             (void)AddScopeNoteVia(d, kNew, "direct", 1000);
             (void)AddScopeAsset(d, kNew, cast.digest, 1000);
           },
           [&](Doc& d) {
             (void)AddScopeNoteVia(d, kNew, "direct", 1100);
             (void)RemoveScopeNoteVia(d, kNew, "direct", 1200);
           })) {
    // The first device leaves "direct" at 0 and `addedAt` 1000; the second leaves "direct" at
    // 1200, `addedAt` 1100 and `removedAt` 1200. Taking the highest of each gives 1200, 1100 and
    // 1200, whichever copy is visited first.
    ScopeNote n = ScopeNotes(doc).at(kNew);
    EXPECT_EQ(n.via->at("direct"), 1200) << "the withdrawal wins";
    EXPECT_EQ(n.added_at, 1100);
    EXPECT_EQ(n.removed_at, 1200);
    EXPECT_FALSE(n.Live());
    // Only the first device wrote a kind. The fold skips an empty kind, so the result does not
    // depend on which copy is read last.
    EXPECT_TRUE(n.IsAsset()) << "a copy naming no kind leaves it";
    EXPECT_FALSE(AddScopeAsset(doc, kNew, cast.digest, 1300).value()) << "settled";
  }
}

TEST(ScopeNotesTest, StampedFoldersFollowTheLatestStamp) {
  struct Case {
    const char* name;
    std::string a, b, want;
  };
  // Each pair is put under `folder` of one existing entry, so the conflict is between values of a
  // single key and is settled in `StampedStr`. In the last case 9 beats 5 and the empty text after
  // the at sign is a real choice of the top level, not a missing value.
  const Case cases[] = {
      {"equal stamps fall to byte order", "5@" + std::string(32, 'a'), "5@" + std::string(32, 'b'),
       std::string(32, 'b')},
      {"one millisecond more", "6@" + std::string(32, 'a'), "5@" + std::string(32, 'b'),
       std::string(32, 'a')},
      {"unstamped loses", std::string(32, 'a'), "1@" + std::string(32, 'b'), std::string(32, 'b')},
      {"the top level, stamped", "9@", "5@" + std::string(32, 'b'), ""},
  };
  Cast cast;
  Doc base = cast.Holding();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto put = [&](const std::string& v) {
      // The text is captured by copy, so the returned function does not depend on the argument of
      // `put`.
      return [&, v](Doc& d) { d.Put(Entry(d, cast.note_a), "folder", crdt::NewStr(v)); };
    };
    for (Doc& doc : Concurrently(base, put(c.a), put(c.b)))
      EXPECT_EQ(ScopeNotes(doc).at(cast.note_a).folder, c.want);
  }
  // With no rival the unstamped text is kept by `StampedStr`, but `SplitStamped` finds no at sign
  // and returns an empty folder.
  Doc alone = cast.Holding();
  alone.Put(Entry(alone, cast.note_a), "folder", crdt::NewStr(std::string(32, 'a')));
  alone.Commit("", 1);
  EXPECT_EQ(ScopeNotes(alone).at(cast.note_a).folder, "") << "unstamped alone: the top level";
}

TEST(ScopeNotesTest, SetScopeNoteFolders) {
  Cast cast;
  Doc doc = cast.Holding();
  const size_t commits = Messages(doc).size();
  EXPECT_FALSE(SetScopeNoteFolders(doc, {}, 5000).value());
  EXPECT_FALSE(
      SetScopeNoteFolders(doc, {{cast.note_b, cast.folder}, {kNew, cast.folder}}, 5000).value())
      << "already there, and no entry";
  EXPECT_EQ(Messages(doc).size(), commits);
  // Two notes move, one into the folder and one out to the top level, and the count rises by one,
  // not two.
  ASSERT_TRUE(
      SetScopeNoteFolders(doc, {{cast.note_a, cast.folder}, {cast.note_b, ""}}, 5000).value());
  EXPECT_EQ(Messages(doc).size(), commits + 1);
  auto notes = ScopeNotes(doc);
  EXPECT_EQ(notes.at(cast.note_a).folder, cast.folder);
  EXPECT_EQ(notes.at(cast.note_b).folder, "");
  // The fold gives a record even to an entry with no fields, so a map created for a skipped note
  // would show up here.
  EXPECT_FALSE(notes.contains(kNew));
}

// forger writes a folder stamped in the year 9999: the next real move still lands.
TEST(ScopeNotesTest, AForgedFutureStampIsOvertakenByTheNextWrite) {
  Cast cast;
  Doc doc = cast.Holding();
  const std::string year9999 = "253402300799999@" + kOther;
  doc.Put(Entry(doc, cast.note_a), "folder", crdt::NewStr(year9999));
  doc.Commit("forger", 1);
  ASSERT_EQ(ScopeNotes(doc).at(cast.note_a).folder, kOther);
  // 5000 is below the stored stamp, so `NextStamp` returns the stored one plus 1: 253402300799999
  // becomes 253402300800000. Stamped 5000, the move would lose to any concurrent copy still
  // carrying the forged text.
  ASSERT_TRUE(SetScopeNoteFolders(doc, {{cast.note_a, cast.folder}}, 5000).value());
  EXPECT_EQ(ScopeNotes(doc).at(cast.note_a).folder, cast.folder);
  EXPECT_EQ(Str(doc, Entry(doc, cast.note_a), "folder"), "253402300800000@" + cast.folder);
}

TEST(ScopeNotesTest, PutScopeNotesInOneCommit) {
  Cast cast;
  Doc doc = cast.Holding();
  const ScopeBase based{.base = std::string(64, '1'), .frontier = std::string(64, '2')};
  // `kNew` appears twice, the second time with a reason only, so its empty owner, base and keys
  // must not wipe what the first row brings. The `note_a` row offers different bytes for
  // generation 1, which is already recorded, and a new generation 3.
  const std::vector<ScopeNoteEntry> batch = {
      {kNew, "direct", ByteString(16, 7), based, {{1, ByteString(48, 1)}, {2, ByteString(48, 2)}}},
      {kNew, "created", {}, {}, {}},
      {cast.note_a, "direct", {}, {}, {{1, ByteString(48, 9)}, {3, ByteString(48, 3)}}},
  };
  const size_t commits = Messages(doc).size();
  ASSERT_TRUE(PutScopeNotes(doc, batch, 6000).value());
  EXPECT_EQ(Messages(doc).size(), commits + 1);
  ScopeNote n = ScopeNotes(doc).at(kNew);
  EXPECT_EQ(n.via, (ReasonMap{{"created", 0}, {"direct", 0}})) << "both reasons land";
  EXPECT_EQ(n.added_at, 6000);
  EXPECT_EQ(NoteOwners(doc).at(kNew), ByteString(16, 7));
  EXPECT_EQ(NoteBases(doc).at(kNew), based);
  EXPECT_EQ(NoteKeys(doc).at(kNew).size(), 2u);
  EXPECT_EQ(NoteKeys(doc).at(cast.note_a),
            (SealedNoteKeys{{1, ByteString(48, 0xa1)}, {3, ByteString(48, 3)}}))
      << "a recorded key is never rewritten";

  // A later time alone is no change, and neither is the differing key for generation 1 of
  // `note_a`, which is refused again.
  EXPECT_FALSE(PutScopeNotes(doc, batch, 7000).value());
  EXPECT_FALSE(PutScopeNotes(doc, {}, 7000).value());
  EXPECT_EQ(Messages(doc).size(), commits + 1) << "nothing new: no commit";

  // Only the frontier differs, which is enough for a commit. The reason already holds, so the time
  // 8000 does not reach `addedAt`.
  ScopeBase moved = based;
  moved.frontier = std::string(64, '3');
  ASSERT_TRUE(PutScopeNotes(doc, {{kNew, "direct", {}, moved, {}}}, 8000).value());
  EXPECT_EQ(NoteBases(doc).at(kNew), moved);
  EXPECT_EQ(ScopeNotes(doc).at(kNew).added_at, 6000) << "held already: not re-stamped";
}

TEST(ScopeNotesTest, GenerationsOwnersAndFlags) {
  Cast cast;
  Doc doc = cast.Holding();
  // The note has no entry yet; the first bump creates it and counts from 0.
  EXPECT_EQ(BumpNoteGeneration(doc, kNew).value(), 1);
  EXPECT_EQ(BumpNoteGeneration(doc, kNew).value(), 2);
  EXPECT_EQ(NoteGenerations(doc), (std::map<std::string, int64_t>{{kNew, 2}}));
  Entry(doc, kOther);
  // 65535 is 2^16 - 1, so one more would need a 17th bit. The bump reports an error here instead
  // of wrapping.
  doc.Put(Entry(doc, kOther), "gen", crdt::NewInt(65535));
  doc.Commit("", 1);
  EXPECT_FALSE(BumpNoteGeneration(doc, kOther).ok()) << "a packed generation holds 16 bits";

  EXPECT_FALSE(SetNoteOwner(doc, kNew, {}).value());
  EXPECT_TRUE(SetNoteOwner(doc, kNew, ByteString(16, 1)).value());
  // A second, different tag is turned down with false rather than an error, and the first stays.
  EXPECT_FALSE(SetNoteOwner(doc, kNew, ByteString(16, 2)).value());
  EXPECT_EQ(NoteOwners(doc).at(kNew), ByteString(16, 1));

  // An absent flag reads as false, so clearing it writes nothing. Clearing it after it was set
  // does write.
  EXPECT_FALSE(SetNoteSignedElsewhere(doc, kNew, false).value());
  EXPECT_TRUE(SetNoteSignedElsewhere(doc, kNew, true).value());
  EXPECT_FALSE(SetNoteSignedElsewhere(doc, kNew, true).value());
  EXPECT_EQ(NotesSignedElsewhere(doc), (std::map<std::string, bool>{{kNew, true}}));
  EXPECT_TRUE(SetNoteSignedElsewhere(doc, kNew, false).value());
  EXPECT_TRUE(NotesSignedElsewhere(doc).empty());
}

TEST(ScopeNotesTest, AssetsHeldAndReleasedByDigest) {
  Cast cast;
  Doc doc = cast.Holding();
  const std::string reason = "asset:" + cast.digest;
  ASSERT_TRUE(ScopeNotes(doc).at(cast.asset).IsAsset());
  EXPECT_FALSE(AddScopeAsset(doc, cast.asset, cast.digest, 5000).value());
  // `note_a` now holds the same reason text without the asset kind. `RemoveAssetReasons` must pass
  // over it, as the last expectation checks.
  ASSERT_TRUE(AddScopeNoteVia(doc, cast.note_a, reason, 5000).value());  // a note, not an asset
  // A second digest on the same attachment: withdrawing the first ends one reason but leaves the
  // entry live.
  ASSERT_TRUE(AddScopeAsset(doc, cast.asset, std::string(64, 'e'), 5000).value());
  EXPECT_TRUE(RemoveAssetReasons(doc, cast.digest, 6000).value());
  EXPECT_FALSE(RemoveAssetReasons(doc, cast.digest, 7000).value());
  auto notes = ScopeNotes(doc);
  EXPECT_FALSE(notes.at(cast.asset).LiveVia(reason));
  EXPECT_TRUE(notes.at(cast.asset).Live()) << "still embedded under the other digest";
  EXPECT_TRUE(notes.at(cast.note_a).LiveVia(reason));
}

TEST(ScopeNotesTest, FolderSharedUnsharedAndSharedAgain) {
  Cast cast;
  Doc doc = cast.Holding();
  EXPECT_FALSE(AddScopeFolder(doc, cast.folder, 5000).value());
  EXPECT_FALSE(RemoveScopeFolder(doc, kOther, 5000).value()) << "never shared";
  EXPECT_TRUE(RemoveScopeFolder(doc, cast.folder, 5000).value());
  EXPECT_FALSE(RemoveScopeFolder(doc, cast.folder, 5100).value());
  // Equality covers the signer fields too, so this also checks that calls without a signer leave
  // them empty.
  EXPECT_EQ(ScopeFolders(doc).at(cast.folder), (FolderGrant{4000, 5000}));
  EXPECT_TRUE(AddScopeFolder(doc, cast.folder, 6000).value());
  // Sharing again resets the removal time to 0 instead of leaving 5000 beside 6000.
  EXPECT_EQ(ScopeFolders(doc).at(cast.folder), (FolderGrant{6000, 0}));
  EXPECT_TRUE(ScopeFolders(doc).at(cast.folder).Live());
}

}  // namespace
}  // namespace tavry::notedoc
