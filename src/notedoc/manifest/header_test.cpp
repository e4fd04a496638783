/*
 * Checks the typed value readers first, then the `scope` header built on them. Concurrent cases
 * write on two sides of one base and test each merged document, so an expectation has to hold
 * whichever side wins. Refused writes are checked through the change count as well as the return
 * value.
 */
#include "notedoc/manifest/header.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/merge_test_util.h"
#include "notedoc/note.h"

namespace tavry::notedoc {
namespace {

using testing::Concurrently;

// A 32-byte value told apart by its fill, so a failed comparison shows which write was read.
ByteString B(uint8_t fill) { return ByteString(32, fill); }

// Concurrent values under one key of one map: each pair written on two forks at once.
TEST(ManifestValuesTest, ConcurrentValuesReadByTheirRules) {
  struct Case {
    const char* name;
    crdt::ScalarValue a, b;
    // The lowest-ranked non-empty role. "Owner" is off the ladder and ranks 0, so it beats "owner"
    // here, while an empty string gives way although it ranks 0 too.
    Role min_role;
    // True only when all the concurrent values are the boolean true; an integer 1 beside a true
    // spoils it.
    bool cleared;
    // The largest integer, with other kinds ignored and 0 when there is none.
    int64_t max_int;
  };
  const Case cases[] = {
      {"owner and reader", crdt::NewStr("owner"), crdt::NewStr("reader"), "reader", false, 0},
      {"owner and off the ladder", crdt::NewStr("owner"), crdt::NewStr("Owner"), "Owner", false, 0},
      {"empty role gives way", crdt::NewStr(""), crdt::NewStr("writer"), "writer", false, 0},
      {"true and false", crdt::NewBool(true), crdt::NewBool(false), "", false, 0},
      {"true and true", crdt::NewBool(true), crdt::NewBool(true), "", true, 0},
      {"true and integer 1", crdt::NewBool(true), crdt::NewInt(1), "", false, 1},
      {"negative and 3", crdt::NewInt(-7), crdt::NewInt(3), "", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc base = Doc::New();
    (void)base.PutObject(kRootObjId, "m", crdt::ObjType::kMap);
    // The map is committed before the two sides part, so both put under one key of the same map.
    // Made on each side, it would become two maps and the values would not meet.
    base.Commit("", 1);
    auto put = [](const crdt::ScalarValue& v) {
      return [&v](Doc& d) { d.Put(MapObjs(d, kRootObjId, "m")[0], "k", v); };
    };
    for (Doc& doc : Concurrently(base, put(c.a), put(c.b))) {
      ObjId m = MapObjs(doc, kRootObjId, "m")[0];
      EXPECT_EQ(MinRole(doc, m, "k"), c.min_role);
      EXPECT_EQ(ClearedWins(doc, m, "k"), c.cleared);
      EXPECT_EQ(MaxInt(doc, m, "k"), c.max_int);
      // Compared with the document's own winner, since the table does not say which of the two
      // values wins a merge.
      EXPECT_EQ(BoolOf(doc, m, "k"), doc.Get(m, crdt::MapProp("k"))->value.scalar.Bool());
    }
  }
}

// Reading a map or a value of the wrong kind gives the type's empty value instead of an error, so
// one odd entry cannot stop a reader.
TEST(ManifestValuesTest, MapUnderAScalarKeyAndWrongKindsReadEmpty) {
  Doc doc = Doc::New();
  ObjId m = doc.PutObject(kRootObjId, "m", crdt::ObjType::kMap).value();
  (void)doc.PutObject(m, "obj", crdt::ObjType::kMap);
  doc.Put(m, "text", crdt::NewStr("abc"));
  doc.Put(m, "bytes", crdt::NewBytes(B(1)));
  EXPECT_TRUE(BytesOf(doc, m, "obj").empty());
  EXPECT_EQ(Str(doc, m, "obj"), "");
  EXPECT_EQ(MaxInt(doc, m, "obj"), 0);
  EXPECT_FALSE(BoolOf(doc, m, "obj"));
  EXPECT_FALSE(ClearedWins(doc, m, "obj"));
  EXPECT_EQ(MinRole(doc, m, "obj"), "");
  EXPECT_TRUE(BytesOf(doc, m, "text").empty());  // no conversion either way
  EXPECT_EQ(Str(doc, m, "bytes"), "");
  // No value at all is not cleared, although "all values are true" would hold for an empty list.
  EXPECT_FALSE(ClearedWins(doc, m, "missing"));
}

TEST(ManifestValuesTest, RanksAndAdmission) {
  // Ranks run from 1 to 6. Unlisted names rank 0, and case matters: "Admin" is not "admin".
  // Admitting others starts at rank 4.
  const std::pair<const char*, int> ladder[] = {{"reader", 1}, {"commenter", 2},  {"writer", 3},
                                                {"admin", 4},  {"maintainer", 5}, {"owner", 6},
                                                {"", 0},       {"Admin", 0},      {"root", 0}};
  for (auto [role, rank] : ladder) {
    EXPECT_EQ(Rank(role), rank) << role;
    EXPECT_EQ(AdmitsOthers(role), rank >= 4) << role;
  }
}

// The base has no `scope`, so each side creates its own map and the merge keeps both, with one
// founder in each.
TEST(ManifestHeaderTest, RivalFoundersAndRaisedKeyGen) {
  Doc base = Doc::New();
  for (Doc& doc : Concurrently(
           base,
           [](Doc& d) {
             ASSERT_TRUE(SetFounder(d, B(1)).value());
             ASSERT_TRUE(SetKeyGen(d, 3).value());
           },
           [](Doc& d) {
             ASSERT_TRUE(SetFounder(d, B(2)).value());
             ASSERT_TRUE(SetKeyGen(d, 5).value());
           })) {
    std::vector<ByteString> claims = FounderClaims(doc);
    ASSERT_EQ(claims.size(), 2u);  // two `scope` maps, the winner's first
    EXPECT_EQ(MapObjs(doc, kRootObjId, "scope").size(), 2u);
    EXPECT_EQ(Founder(doc), claims[0]);
    EXPECT_NE(claims[0], claims[1]);
    EXPECT_EQ(KeyGen(doc), 5);
    // Counted before two calls that must be refused: 4 is below the recorded 5, and a founder
    // exists. An unchanged count shows that neither committed.
    size_t changes = doc.ChangeMetadata().size();
    EXPECT_FALSE(SetKeyGen(doc, 4).value());
    EXPECT_FALSE(SetFounder(doc, B(3)).value());
    EXPECT_EQ(doc.ChangeMetadata().size(), changes);
    EXPECT_TRUE(SetKeyGen(doc, 6).value());
    EXPECT_EQ(KeyGen(doc), 6);
  }
}

TEST(ManifestHeaderTest, WriteOnceAndReplacedFields) {
  Doc doc = Doc::New();
  EXPECT_FALSE(SetScopeVault(doc, {}).value());
  EXPECT_TRUE(SetScopeVault(doc, B(7)).value());
  EXPECT_FALSE(SetScopeVault(doc, B(8)).value());
  EXPECT_EQ(ScopeVault(doc), B(7));
  EXPECT_TRUE(SetScopeRealmClaim(doc, B(9)).value());
  EXPECT_FALSE(SetScopeRealmClaim(doc, B(10)).value());
  EXPECT_TRUE(SetScopeID(doc, "aa").value());
  EXPECT_FALSE(SetScopeID(doc, "aa").value());
  EXPECT_FALSE(SetScopeID(doc, "").value());
  // The id can be replaced, unlike the vault and the claim above, which keep their first value.
  EXPECT_TRUE(SetScopeID(doc, "bb").value());
  EXPECT_EQ(ScopeIDHex(doc), "bb");
  EXPECT_TRUE(SetFounder(doc, B(1)).value());
  EXPECT_EQ(SchemaVersion(doc), 1);
  // Raising the schema shares the founder's commit, so no message of another kind appears.
  for (const std::string& m : testing::Messages(doc)) EXPECT_EQ(m, "scope.membership");
}

}  // namespace
}  // namespace tavry::notedoc
