/*
 * Checks the scope link readers and setters on single documents and on pairs of edits merged by
 * Concurrently. Setter results show whether something was written, and the readers then show what
 * the document says. Raw puts through ScopeMap supply values that the setters would refuse, to
 * show that reading skips them.
 */
#include "notedoc/manifest/scope_links.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Concurrently;

const std::string kChild = "0123456789abcdef0123456789abcdef";

// The default length is the one SetParentBox accepts; passing 31 gives a key one byte too short.
ByteString Key(uint8_t fill, size_t n = 32) { return ByteString(n, fill); }

// Opens the inner map for raw puts and leaves the commit to the caller.
ObjId ScopeMap(Doc& d, std::string_view inner) {
  return WriteTargetAt(d, {"scope", inner}).value();
}

TEST(ScopeLinksTest, NameChangesParentIsWrittenOnce) {
  Doc doc = Doc::New();
  EXPECT_FALSE(SetScopeName(doc, "").value());
  EXPECT_TRUE(SetScopeName(doc, "Garden").value());
  EXPECT_FALSE(SetScopeName(doc, "Garden").value());
  EXPECT_TRUE(SetScopeName(doc, "Orchard").value());
  EXPECT_EQ(ScopeName(doc), "Orchard");
  EXPECT_EQ(ScopeParent(doc), "");
  EXPECT_FALSE(SetScopeParent(doc, "").value());
  EXPECT_TRUE(SetScopeParent(doc, kChild).value());
  EXPECT_FALSE(SetScopeParent(doc, "ffffffffffffffffffffffffffffffff").value());
  EXPECT_EQ(ScopeParent(doc), kChild);
  // Three writes took effect (Garden, Orchard and the parent), so there are three commits; the
  // four refused calls added none.
  EXPECT_EQ(testing::Messages(doc), std::vector<std::string>(3, "scope.membership"));
}

TEST(ScopeLinksTest, DerivedUnderTakesTheHighestAndSkipsWhatIsOutOfRange) {
  Doc base = Doc::New();
  auto put = [](int64_t v) {
    return [v](Doc& d) { d.Put(ScopeMap(d, "under"), "1", crdt::NewInt(v)); };
  };
  // The base has no `scope` map yet, so each edit has to build the path itself and the fold must
  // look beyond a single copy.
  for (Doc& doc : Concurrently(base, put(3), put(5))) {
    EXPECT_EQ(ScopeDerivedUnder(doc), (DerivedUnder{{1, 5}}));
    // The reading is already 5, so there is nothing to write even though one side put 3.
    EXPECT_FALSE(SetScopeDerivedUnder(doc, 1, 5).value());
  }

  Doc doc = Doc::New();
  ObjId under = ScopeMap(doc, "under");
  // The first two entries have values outside 0..65535, the next three have keys that do not parse
  // as a generation, and only 6 with the largest allowed value is left.
  doc.Put(under, "2", crdt::NewInt(70000));
  doc.Put(under, "3", crdt::NewInt(-1));
  doc.Put(under, "x4", crdt::NewInt(1));
  doc.Put(under, "70000", crdt::NewInt(1));
  doc.Put(under, "+5", crdt::NewInt(1));
  doc.Put(under, "6", crdt::NewInt(65535));
  doc.Commit("", 1);
  EXPECT_EQ(ScopeDerivedUnder(doc), (DerivedUnder{{6, 65535}}));
  EXPECT_TRUE(SetScopeDerivedUnder(doc, 6, 2).value());  // a differing value is replaced
  // On a single document a lower value does replace a higher one; taking the highest matters only
  // between concurrent values.
  EXPECT_EQ(ScopeDerivedUnder(doc).at(6), 2);
}

TEST(ScopeLinksTest, ParentBoxesAreWrittenOnceAndRivalsReadAsNone) {
  Doc doc = Doc::New();
  EXPECT_FALSE(SetParentBox(doc, 0, Key(1, 31)).value());
  EXPECT_TRUE(SetParentBox(doc, 0, Key(1)).value());
  EXPECT_FALSE(SetParentBox(doc, 0, Key(2)).value());
  // The raw put gets past the setter's length check, so generation 1 holds a value that the reader
  // has to drop.
  doc.Put(ScopeMap(doc, "parentBox"), "1", crdt::NewBytes(Key(3, 31)));
  doc.Commit("", 1);
  EXPECT_EQ(ParentBox(doc), (std::map<Generation, ByteString>{{0, Key(1)}}));

  Doc base = Doc::New();
  // The setter's result is dropped because the merged reading below is what is checked.
  auto box = [](uint8_t fill) { return [fill](Doc& d) { (void)SetParentBox(d, 4, Key(fill)); }; };
  for (Doc& same : Concurrently(base, box(7), box(7))) EXPECT_EQ(ParentBox(same).at(4), Key(7));
  for (Doc& rival : Concurrently(base, box(7), box(8))) {
    EXPECT_FALSE(ParentBox(rival).contains(4));
    // No box is readable for generation 4, yet the rival claims still block a new one.
    EXPECT_FALSE(SetParentBox(rival, 4, Key(9)).value());
  }
}

TEST(ScopeLinksTest, ChildGenerationsPerMap) {
  Doc doc = Doc::New();
  EXPECT_FALSE(SetChildGen(doc, ChildMap::kChildren, "", 0, 0).value());
  EXPECT_TRUE(SetChildGen(doc, ChildMap::kChildren, kChild, 0, 2).value());
  EXPECT_FALSE(SetChildGen(doc, ChildMap::kChildren, kChild, 0, 2).value());
  EXPECT_TRUE(SetChildGen(doc, ChildMap::kChildren, kChild, 1, 3).value());
  // Same child and generation as above but in the other map, so 9 must not mix with the 2 recorded
  // under `children`.
  EXPECT_TRUE(SetChildGen(doc, ChildMap::kMasterScopes, kChild, 0, 9).value());
  EXPECT_EQ(ScopeChildren(doc), (ChildGenerations{{kChild, {{0, 2}, {1, 3}}}}));
  EXPECT_EQ(MasterChildren(doc), (ChildGenerations{{kChild, {{0, 9}}}}));

  // A child whose only generation is out of range is not listed.
  ObjId other =
      WriteTargetAt(doc, {"scope", "children", "ffffffffffffffffffffffffffffffff"}).value();
  doc.Put(other, "0", crdt::NewInt(70000));
  doc.Commit("", 1);
  // Only kChild remains, because a child left without a valid generation is erased from the
  // reading.
  EXPECT_EQ(ScopeChildren(doc).size(), 1u);

  Doc base = Doc::New();
  auto gen = [](Generation parent) {
    return [parent](Doc& d) { (void)SetChildGen(d, ChildMap::kChildren, kChild, 1, parent); };
  };
  for (Doc& merged : Concurrently(base, gen(3), gen(5)))
    EXPECT_EQ(ScopeChildren(merged), (ChildGenerations{{kChild, {{1, 5}}}}));
}

TEST(ScopeLinksTest, FounderClaims) {
  Doc doc = Doc::New();
  EXPECT_EQ(ChildFounder(doc, kChild), std::make_pair(ByteString{}, false));
  EXPECT_FALSE(SetChildFounder(doc, "", Key(1)).value());
  EXPECT_FALSE(SetChildFounder(doc, kChild, {}).value());
  EXPECT_TRUE(SetChildFounder(doc, kChild, Key(1)).value());
  EXPECT_FALSE(SetChildFounder(doc, kChild, Key(2)).value());
  EXPECT_EQ(ChildFounder(doc, kChild), std::make_pair(Key(1), true));

  Doc base = Doc::New();
  auto claim = [](uint8_t fill) {
    return [fill](Doc& d) { (void)SetChildFounder(d, kChild, Key(fill)); };
  };
  // Two equal claims still name one founder; only differing ones cancel each other.
  for (Doc& same : Concurrently(base, claim(1), claim(1)))
    EXPECT_EQ(ChildFounder(same, kChild), std::make_pair(Key(1), true));
  for (Doc& rival : Concurrently(base, claim(1), claim(2))) {
    std::vector<ByteString> claims = ChildFounderClaims(rival).at(kChild);
    // Sorted because the test does not rely on the order in which rival claims are visited.
    std::sort(claims.begin(), claims.end());
    EXPECT_EQ(claims, (std::vector<ByteString>{Key(1), Key(2)}));
    EXPECT_EQ(ChildFounder(rival, kChild), std::make_pair(ByteString{}, false));
    EXPECT_FALSE(SetChildFounder(rival, kChild, Key(3)).value());
  }
}

}  // namespace
}  // namespace tavry::notedoc
