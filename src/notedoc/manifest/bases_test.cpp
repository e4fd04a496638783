/*
 * Checks base records through single-document writes, concurrent edits and keys planted by hand.
 * The boolean results of the writers are tested along with the stored data, since false is how
 * they report that nothing was written. Planting keys with WriteTargetAt reaches states that the
 * typed setters can't produce.
 */
#include "notedoc/manifest/bases.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Messages;

// Separate characters for base and frontier make a pair mixed from two copies visible.
ScopeBase Based(char b, char f) { return {std::string(64, b), std::string(64, f)}; }

TEST(BasesTest, HeldNotesKeepBaseAndFrontierFromOneCopy) {
  Cast cast;
  Doc base = cast.Holding();
  const std::string fresh(32, 'e');
  // Two devices hand one note over at once, each with its own starting point: two entry copies.
  auto put = [&](ScopeBase b) {
    return [fresh, b](Doc& d) { (void)PutScopeNotes(d, {{fresh, "direct", {}, b, {}}}, 1); };
  };
  EXPECT_TRUE(NoteBases(base).empty());
  for (Doc& doc : Concurrently(base, put(Based('1', '2')), put(Based('3', '4')))) {
    ScopeBase got = NoteBases(doc).at(fresh);
    // Either device's pair is acceptable, as the winner isn't fixed. What must not appear is a
    // mixture, such as the base of '1' with the frontier of '4'.
    EXPECT_TRUE(got == Based('1', '2') || got == Based('3', '4'));
  }
  Doc doc = cast.Holding();
  ASSERT_TRUE(PutScopeNotes(doc, {{cast.note_b, "direct", {}, Based('5', '6'), {}}}, 1).value());
  // Comparing the whole map also shows that notes without a base are left out of the result.
  EXPECT_EQ(NoteBases(doc), (NoteBaseMap{{cast.note_b, Based('5', '6')}}));
}

TEST(BasesTest, HomeBasesKeptOrReset) {
  Doc doc = Doc::New();
  EXPECT_FALSE(SetHomeBases(doc, 2, {}).value());
  EXPECT_FALSE(SetHomeBases(doc, 2, {{"n1", ScopeBase{}}}).value()) << "an unknown base";
  ASSERT_TRUE(SetHomeBases(doc, 2, {{"n1", Based('1', '1')}, {"n2", Based('2', '2')}}).value());
  EXPECT_EQ(Messages(doc).size(), 1u);
  // The note already has a base in generation 2, so the offer is refused; the same pair is
  // accepted for generation 3 just below, because generations are independent.
  EXPECT_FALSE(SetHomeBases(doc, 2, {{"n1", Based('9', '9')}}).value()) << "kept";
  ASSERT_TRUE(SetHomeBases(doc, 3, {{"n1", Based('9', '9')}}).value());
  EXPECT_EQ(HomeBases(doc).at(2).at("n1"), Based('1', '1'));

  EXPECT_FALSE(ResetHomeBase(doc, 2, "n1", "", "x").value());
  // Exactly the recorded pair, hence no write. The next call changes the frontier alone, and that
  // is enough to count as a reset.
  EXPECT_FALSE(ResetHomeBase(doc, 2, "n1", std::string(64, '1'), std::string(64, '1')).value());
  ASSERT_TRUE(ResetHomeBase(doc, 2, "n1", std::string(64, '1'), std::string(64, '7')).value());
  EXPECT_EQ(HomeBases(doc).at(2).at("n1"), Based('1', '7'));
  // Neither the generation nor the note exists yet, and the frontier is empty; a reset needs only
  // a base that isn't empty.
  ASSERT_TRUE(ResetHomeBase(doc, 4, "n3", std::string(64, '3'), "").value());
  EXPECT_EQ(HomeBases(doc), (std::map<uint16_t, NoteBaseMap>{
                                {2, {{"n1", Based('1', '7')}, {"n2", Based('2', '2')}}},
                                {3, {{"n1", Based('9', '9')}}},
                                {4, {{"n3", ScopeBase{std::string(64, '3'), ""}}}}}));
}

TEST(BasesTest, GenerationKeysOutOfRangeAndDoneMarks) {
  Doc doc = Doc::New();
  // Generations must fit in a uint16_t, so 65535 is the largest valid key and 65536 is one too
  // many. Only "65535" should come through, which gives the size of 1 checked below.
  for (const char* gen : {"65536", "x1", "-1", "65535"}) {
    ObjId note = WriteTargetAt(doc, {"homeBases", gen, "n1"}).value();
    doc.Put(note, "base", crdt::NewStr(std::string(64, '1')));
  }
  // Generation 7 holds a note with a frontier and no base, so it must be absent from HomeBases and
  // not show up as an empty entry.
  ObjId empty = WriteTargetAt(doc, {"homeBases", "7", "n2"}).value();
  doc.Put(empty, "frontier", crdt::NewStr("f"));
  doc.Commit("", 1);
  EXPECT_EQ(HomeBases(doc).size(), 1u);
  EXPECT_TRUE(HomeBases(doc).contains(65535));

  EXPECT_FALSE(HomeBasesDone(doc, 1));
  ASSERT_TRUE(SetHomeBasesDone(doc, 1).value());
  EXPECT_FALSE(SetHomeBasesDone(doc, 1).value());
  EXPECT_TRUE(HomeBasesDone(doc, 1));
  EXPECT_FALSE(HomeBasesDone(doc, 2));
  // Stores the integer 1 where the setter would store a boolean, to show that a merely truthy
  // value isn't taken as done.
  doc.Put(WriteTargetAt(doc, {"homeBasesDone"}).value(), "2", crdt::NewInt(1));
  doc.Commit("", 1);
  EXPECT_FALSE(HomeBasesDone(doc, 2)) << "only a boolean true marks it";
}

}  // namespace
}  // namespace tavry::notedoc
