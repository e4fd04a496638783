// Random holdings edits on two devices at once: every reader of what a scope holds folds alike
// whatever the merge order, values of the wrong kind read as nothing, and every writer settles
// (called again with the same arguments, it writes nothing).
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/folder_tree.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;

// Makes repeatable random edits on one device's document. `rng_` yields only a seed per step; the
// case and its arguments are drawn from a generator built on that seed, so a step can be replayed
// exactly. The cast and the counters are held by reference and must outlive the object.
class RandomHoldings {
 public:
  // `wrote[c]` counts the calls of writer case `c` that changed the document.
  RandomHoldings(const Cast& cast, uint32_t seed, std::array<int, 12>& wrote)
      : cast_(cast), rng_(seed), wrote_(wrote) {}

  // Each writer call is made twice; the second must change nothing.
  void Apply(Doc& d, int count) {
    for (int i = 0; i < count; ++i) {
      const uint32_t state = static_cast<uint32_t>(rng_());
      // Two generators in the same state, so the second call of One picks the same writer with the
      // same arguments as the first.
      std::mt19937 first(state), again(state);
      const size_t before = testing::Messages(d).size();
      bool wrote = One(d, first);
      // Raw writes return false and leave here too, which keeps `last_case_` below 12 when it
      // indexes `wrote_`.
      if (!wrote) continue;
      ++wrote_[last_case_];
      // A writer that reports a change must also have committed one.
      EXPECT_GT(testing::Messages(d).size(), before);
      const size_t after = testing::Messages(d).size();
      EXPECT_FALSE(One(d, again)) << "case " << last_case_;
      EXPECT_EQ(testing::Messages(d).size(), after) << "case " << last_case_;
    }
  }

 private:
  // `n` must be at least 1: for 0 the upper bound n - 1 would wrap around.
  static size_t Pick(std::mt19937& g, size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(g);
  }
  // Only four ids, so the two devices often edit the same entry. An asset and a folder are among
  // them, so note writers also meet ids of other kinds.
  std::string Note(std::mt19937& g) {
    const std::string* all[] = {&cast_.note_a, &cast_.note_b, &cast_.asset, &cast_.folder};
    return *all[Pick(g, 4)];
  }
  std::string Reason(std::mt19937& g) {
    const char* all[] = {"direct", "created", "folder:x", "asset:d"};
    return all[Pick(g, 4)];
  }
  // Eight times from 0 to 7000, few enough that equal times on both devices, and the time 0, come
  // up often.
  int64_t Time(std::mt19937& g) { return static_cast<int64_t>(Pick(g, 8)) * 1000; }

  // A writer picked at random, or a raw value of any kind under one of the holdings' keys;
  // returns whether a writer reported a change (raw values are never repeated).
  bool One(Doc& d, std::mt19937& g) {
    // Cases 0 to 11 are writers and 12 falls to the default. A new writer case needs this bound,
    // the size of `wrote_` and the counters in the test raised together. Stored before the call so
    // that Apply can name the case.
    last_case_ = Pick(g, 13);
    const std::string note = Note(g);
    switch (last_case_) {
      case 0:
        return AddScopeNoteVia(d, note, Reason(g), Time(g)).value();
      case 1:
        return RemoveScopeNoteVia(d, note, Reason(g), Time(g))->changed;
      case 2:
        return AddScopeAsset(d, note, "d", Time(g)).value();
      case 3:
        return SetScopeNoteFolders(d, {{note, Pick(g, 2) ? cast_.folder : ""}}, Time(g)).value();
      case 4:
        // Two possible bases and three key generations, so the devices can record different bases
        // for one note and keys that overlap.
        return PutScopeNotes(d,
                             {{note,
                               Reason(g),
                               ByteString(16, 1),
                               ScopeBase{std::string(64, 'a' + static_cast<char>(Pick(g, 2))), ""},
                               {{static_cast<int64_t>(Pick(g, 3)), ByteString(8, 2)}}}},
                             Time(g))
            .value();
      case 5:
        return Pick(g, 2) ? AddScopeFolder(d, note, Time(g)).value()
                          : RemoveScopeFolder(d, note, Time(g)).value();
      case 6:
        return SetTreeFolder(d, note, Pick(g, 2) ? "A" : "B", {cast_.folder}, Time(g)).value();
      case 7:
        return Pick(g, 2) ? RetireTreeFolder(d, note, Time(g)).value()
                          : SetFolderAncestry(d, note, {note}, Time(g)).value();
      case 8:
        return SetChildGen(d, ChildMap::kChildren, note, static_cast<Generation>(Pick(g, 3)),
                           static_cast<Generation>(Pick(g, 3)))
            .value();
      case 9:
        return Pick(g, 2)
                   ? SetParentBox(d, static_cast<Generation>(Pick(g, 2)),
                                  ByteString(32, static_cast<uint8_t>(Pick(g, 2))))
                         .value()
                   : SetChildFounder(d, note, ByteString(32, static_cast<uint8_t>(Pick(g, 2))))
                         .value();
      case 10:
        return SetHomeBases(d, static_cast<uint16_t>(Pick(g, 2)),
                            {{note, ScopeBase{std::string(64, '1'), ""}}})
            .value();
      // The base differs from the one case 10 records, so a reset can replace a recorded value and
      // not just repeat it.
      case 11:
        return ResetHomeBase(d, static_cast<uint16_t>(Pick(g, 2)), note, std::string(64, '2'),
                             Pick(g, 2) ? "f" : "")
            .value();
      default: {
        // Fields that the readers above expect in a certain kind. The value is drawn apart from
        // the path, so a time may get text and a name may get bytes.
        static const char* const kPaths[][2] = {{"notes", "addedAt"}, {"notes", "removedAt"},
                                                {"notes", "kind"},    {"notes", "folder"},
                                                {"notes", "via"},     {"tree", "live"},
                                                {"tree", "name"},     {"folderTree", "chain"},
                                                {"noteKeys", "1"},    {"notes", "gen"}};
        const auto& path = kPaths[Pick(g, std::size(kPaths))];
        ObjId e = WriteTargetAt(d, {path[0], note}).value();
        // The integer runs from -1000 to 3999, so negative times and ones between the writers'
        // round thousands occur.
        const crdt::ScalarValue values[] = {
            crdt::NewInt(static_cast<int64_t>(Pick(g, 5000)) - 1000), crdt::NewStr("3@1"),
            crdt::NewStr("x"), crdt::NewBytes(ByteString(4, 1)), crdt::NewBool(true)};
        d.Put(e, path[1], values[Pick(g, std::size(values))]);
        // Committed by hand, since a bare Put has no writer to commit it.
        d.Commit("", 1);
        return false;
      }
    }
  }

  const Cast& cast_;
  std::mt19937 rng_;
  std::array<int, 12>& wrote_;
  size_t last_case_ = 0;
};

TEST(HoldingsFoldFuzzTest, AnyMergeOrderFoldsAlikeAndWritersSettle) {
  Cast cast;
  int live = 0;
  std::array<int, 12> wrote{};
  // Device b's seeds are 1001 to 1030 against 1 to 30 for device a, so the two never make the same
  // run of edits.
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    Doc base = cast.Holding();
    Doc a = base.Fork();
    Doc b = base.Fork();
    RandomHoldings(cast, seed, wrote).Apply(a, 15);
    RandomHoldings(cast, seed + 1000, wrote).Apply(b, 15);
    // The second merge takes in a document that already holds both sides. Afterwards a and b have
    // the same changes, received in opposite orders.
    ASSERT_TRUE(a.Merge(b).ok());
    ASSERT_TRUE(b.Merge(a).ok());
    // A saved and reloaded copy stands as a third device, so a fold that leaned on state held only
    // in memory would show up.
    Doc loaded = Doc::Load(a.Save().value()).value();
    for (const Doc* other : {&b, &loaded}) {
      EXPECT_EQ(ScopeNotes(a), ScopeNotes(*other));
      EXPECT_EQ(ScopeFolders(a), ScopeFolders(*other));
      EXPECT_EQ(NoteOwners(a), NoteOwners(*other));
      EXPECT_EQ(NoteBases(a), NoteBases(*other));
      EXPECT_EQ(NoteKeys(a), NoteKeys(*other));
      EXPECT_EQ(ScopeTree(a), ScopeTree(*other));
      EXPECT_EQ(FolderAncestry(a), FolderAncestry(*other));
      EXPECT_EQ(ScopeChildren(a), ScopeChildren(*other));
      EXPECT_EQ(ParentBox(a), ParentBox(*other));
      EXPECT_EQ(ChildFounderClaims(a), ChildFounderClaims(*other));
      EXPECT_EQ(HomeBases(a), HomeBases(*other));
    }
    // Counts notes that are live after the merge; with none in the whole run, the comparisons
    // above might have matched on little but retired entries.
    for (const auto& [hex, n] : ScopeNotes(a)) live += n.Live();
  }
  EXPECT_GT(live, 0);
  // 30 seeds with two runs of 15 steps make 900 steps, about 69 for each of the 13 cases. A writer
  // that never changed anything would mean its repeat check never ran.
  for (size_t c = 0; c < wrote.size(); ++c) EXPECT_GT(wrote[c], 0) << "writer case " << c;
}

}  // namespace
}  // namespace tavry::notedoc
