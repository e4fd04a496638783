/*
 * Exercises Doc's edits and reads through its public calls, using DocTestPeer where a test must
 * see the op set, the next op counter or the pending ops. Each test builds its own document, so
 * counters start at 1 and op ids can be written as literals such as {2, 0}. Error texts are
 * compared in full, so rewording a message in the document code breaks these tests.
 */
#include "crdt/doc.h"

#include <gtest/gtest.h>

#include "crdt/doc_test_util.h"
#include "crdt/errors.h"

namespace tavry::crdt {
namespace {

ActorId Actor(uint8_t b) { return ActorId(std::vector<uint8_t>{b, 0xEE}); }

// Puts a failed read in angle brackets, so one string comparison covers both outcomes, as in "<not
// found>".
std::string GetText(const Doc& doc, ObjId obj, const Prop& prop) {
  auto got = doc.Get(obj, prop);
  return got.ok() ? got->value.String() : "<" + got.error().Text() + ">";
}

TEST(Doc, FirstPutTakesOpOneAndNoHeads) {
  Doc doc = Doc::NewWithActorId(Actor(1));
  doc.Put(kRootObjId, "title", NewStr("Groceries"));
  auto got = doc.Get(kRootObjId, MapProp("title"));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->value.String(), "Groceries");
  EXPECT_EQ(got->id.counter, 1u);
  EXPECT_EQ(got->id.actor, Actor(1));
  EXPECT_EQ(got->id.actor_idx, 0u);
  // The put is still a pending op and no change has been closed, so there is no head yet.
  EXPECT_TRUE(doc.Heads().empty());
  EXPECT_EQ(doc.Actors(), std::vector<ActorId>{Actor(1)});
  EXPECT_EQ(Doc::New().Actors()[0].Bytes().size(), 16u);
}

TEST(Doc, PutSupersedesAndGetAllShowsOneValue) {
  Doc doc = Doc::New();
  doc.Put(kRootObjId, "k", NewInt(1));
  doc.Put(kRootObjId, "k", NewInt(2));
  auto all = doc.GetAll(kRootObjId, MapProp("k"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].value.String(), "2");
  // The second put, op {2, 0}, names the first, {1, 0}, as its predecessor, which is why GetAll
  // returns one value and not two.
  EXPECT_EQ(DocTestPeer::Ops(doc).FindOp({2, 0})->pred, (opset::OpIdList{{1, 0}}));
  EXPECT_TRUE(doc.GetAll(kRootObjId, SeqProp(0)).empty());
}

TEST(Doc, FailedEditsChangeNothingButDeleteTakesACounter) {
  Doc doc = Doc::New();
  auto bad = doc.PutObject(kRootObjId, "x", static_cast<ObjType>(1));
  EXPECT_EQ(bad.error().Text(), "unknown object type: 1");
  EXPECT_EQ(DocTestPeer::NextOp(doc), 1u);
  // Deleting a missing key succeeds and uses up counter 1 without making an op. The list made next
  // therefore gets id {2, 0}.
  EXPECT_TRUE(doc.Delete(kRootObjId, MapProp("missing")).ok());
  EXPECT_EQ(DocTestPeer::NextOp(doc), 2u);
  EXPECT_EQ(DocTestPeer::PendingOps(doc), 0u);
  ObjId list = doc.PutObject(kRootObjId, "items", ObjType::kList).value();
  EXPECT_EQ(list.op_id, (OpId{2, 0}));
  auto bad_insert = doc.InsertObject(list, 1, ObjType::kMap);
  EXPECT_EQ(bad_insert.error().Text(), "index 1 out of range (len=0)");
  EXPECT_EQ(doc.Delete(list, SeqProp(0)).error().Text(), "index 0 out of range (len=0)");
}

TEST(Doc, ListInsertDeleteAndSplice) {
  Doc doc = Doc::New();
  ObjId list = doc.PutObject(kRootObjId, "items", ObjType::kList).value();
  for (int64_t i = 0; i < 3; i++) ASSERT_TRUE(doc.Insert(list, i, NewInt(i)).ok());
  // An index equal to the length appends; 5 on a list of four is refused.
  EXPECT_TRUE(doc.Insert(list, 3, NewInt(3)).ok());
  EXPECT_EQ(doc.Insert(list, 5, NewInt(9)).error().Text(), "index 5 out of range (len=4)");
  ASSERT_TRUE(doc.Delete(list, SeqProp(0)).ok());
  EXPECT_EQ(GetText(doc, list, SeqProp(0)), "1");
  std::vector<ScalarValue> values = {NewStr("a"), NewStr("b")};
  // The list holds 1, 2, 3 here. The splice removes the 2 at index 1 and puts a and b in its
  // place, giving 1, a, b, 3.
  ASSERT_TRUE(doc.Splice(list, 1, 1, values).ok());
  std::vector<std::string> items;
  doc.ListItems(list, [&](uint64_t, const Value& v) {
    items.push_back(v.String());
    return true;
  });
  EXPECT_EQ(items, (std::vector<std::string>{"1", "a", "b", "3"}));
  // Splice deletes one element at a time and does not roll back. The first delete at 3 removes the
  // last of four items; the second finds a length of 3 and fails.
  auto failed = doc.Splice(list, 3, 2, {});
  EXPECT_EQ(failed.error().Text(), "deleting at pos 3: index 3 out of range (len=3)");
  EXPECT_EQ(doc.Length(list), 3u);  // the first delete stays
  int calls = 0;
  // The visitor returns false on its first call, which must end the walk.
  doc.ListItems(list, [&](uint64_t, const Value&) { return ++calls < 0; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(GetText(doc, list, SeqProp(3)), "<not found>");
}

TEST(Doc, SpliceTextCountsCodePoints) {
  Doc doc = Doc::New();
  ObjId text = doc.PutObject(kRootObjId, "body", ObjType::kText).value();
  ASSERT_TRUE(doc.SpliceText(text, 0, 0, "héllo").ok());
  // Six ops: one makes the text object and five insert a character each, though "é" takes two
  // bytes in UTF-8.
  EXPECT_EQ(DocTestPeer::PendingOps(doc), 6u);
  EXPECT_EQ(doc.Length(text), 5u);
  EXPECT_EQ(doc.Text(text).value(), "héllo");
  EXPECT_EQ(GetText(doc, text, SeqProp(1)), "é");
  ASSERT_TRUE(doc.SpliceText(text, 1, 3, "a😀").ok());
  EXPECT_EQ(doc.Text(text).value(), "ha😀o");
  // The byte 0xFF is never valid in UTF-8, so it is stored as U+FFFD and counts as one character.
  // That makes the length 6, which the next splice deletes whole.
  ASSERT_TRUE(doc.SpliceText(text, 4, 0, "!\xff").ok());
  EXPECT_EQ(doc.Text(text).value(), "ha😀o!\uFFFD");
  ASSERT_TRUE(doc.SpliceText(text, 0, 6, "").ok());
  EXPECT_EQ(doc.Text(text).value(), "");
}

TEST(Doc, SpliceTextOutOfRangeMakesNoOp) {
  Doc doc = Doc::New();
  ObjId text = doc.PutObject(kRootObjId, "body", ObjType::kText).value();
  ASSERT_TRUE(doc.SpliceText(text, 0, 0, "abc").ok());
  size_t pending = DocTestPeer::PendingOps(doc);
  EXPECT_EQ(doc.SpliceText(text, 2, 2, "x").error().Text(), "splice [2,4) out of range (len=3)");
  // The end, 2 + UINT64_MAX, does not fit in 64 bits. A wrapped sum would be 1 and pass a check
  // against length 3, so both the range check and the message must avoid the overflow.
  EXPECT_EQ(doc.SpliceText(text, 2, UINT64_MAX, "").error().Text(),
            "splice [2,18446744073709551617) out of range (len=3)");
  EXPECT_EQ(DocTestPeer::PendingOps(doc), pending);
  EXPECT_EQ(doc.Text(text).value(), "abc");
}

TEST(Doc, IncrementNeedsACounter) {
  Doc doc = Doc::New();
  auto missing = doc.Increment(kRootObjId, "hits", 1);
  EXPECT_EQ(missing.error().Text(), "not found: no counter at key \"hits\"");
  EXPECT_TRUE(base::Is(missing.error(), ErrNotFound));
  doc.Put(kRootObjId, "hits", types::NewCounter(5));
  ASSERT_TRUE(doc.Increment(kRootObjId, "hits", 2).ok());
  ASSERT_TRUE(doc.Increment(kRootObjId, "hits", 3).ok());
  EXPECT_EQ(GetText(doc, kRootObjId, MapProp("hits")), "counter(10)");
  ASSERT_TRUE(doc.Delete(kRootObjId, MapProp("hits")).ok());
  // A new counter put after the delete starts from its own value: the earlier increments of 2 and
  // 3 don't carry over, so one increment gives 1.
  doc.Put(kRootObjId, "hits", types::NewCounter(0));
  ASSERT_TRUE(doc.Increment(kRootObjId, "hits", 1).ok());
  EXPECT_EQ(GetText(doc, kRootObjId, MapProp("hits")), "counter(1)");
}

TEST(Doc, ReadErrors) {
  Doc doc = Doc::New();
  ObjId map = doc.PutObject(kRootObjId, "m", ObjType::kMap).value();
  auto not_text = doc.Text(map);
  EXPECT_EQ(not_text.error().Text(), "type mismatch: expected text, got map");
  EXPECT_TRUE(base::Is(not_text.error(), ErrTypeMismatch));
  // No object has the id {7, 0}. Text reports that as an error, while Length and Keys below answer
  // as for an empty object.
  EXPECT_EQ(doc.Text(ObjId{{7, 0}}).error().Text(), "getting object type: object 7@0 not found");
  auto seq_on_map = doc.Get(map, SeqProp(0));
  EXPECT_TRUE(seq_on_map.error() == ErrNotFound);
  EXPECT_EQ(doc.Length(ObjId{{7, 0}}), 0u);
  EXPECT_TRUE(doc.Keys(ObjId{{7, 0}}).empty());
}

TEST(Doc, KeysLengthAndMapRange) {
  Doc doc = Doc::New();
  doc.Put(kRootObjId, "b", NewInt(2));
  doc.Put(kRootObjId, "a", NewInt(1));
  doc.Put(kRootObjId, "c", NewInt(3));
  // Keys come back sorted, not in the order b, a, c in which they were put.
  EXPECT_EQ(doc.Keys(kRootObjId), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(doc.Length(kRootObjId), 3u);
  std::vector<std::string> seen;
  doc.MapRange(kRootObjId, [&](const std::string& key, const Value& v) {
    seen.push_back(key + "=" + v.String());
    if (key == "a") {
      // Deletes "b" while "a" is being visited, so MapRange must tolerate edits from its visitor
      // and pass over the key that is gone.
      EXPECT_TRUE(doc.Delete(kRootObjId, MapProp("b")).ok());
    }
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "c=3"}));
}

TEST(Doc, Parents) {
  Doc doc = Doc::New();
  EXPECT_TRUE(doc.Parents(kRootObjId).value().empty());
  ObjId items = doc.PutObject(kRootObjId, "items", ObjType::kList).value();
  ObjId item = doc.InsertObject(items, 0, ObjType::kMap).value();
  auto path = doc.Parents(items).value();
  ASSERT_EQ(path.size(), 1u);
  EXPECT_TRUE(path[0].obj_id.IsRoot());
  EXPECT_EQ(path[0].obj_type, ObjType::kMap);
  EXPECT_EQ(path[0].prop, MapProp("items"));
  path = doc.Parents(item).value();
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[0].obj_id, items);
  EXPECT_EQ(path[0].obj_type, ObjType::kList);
  EXPECT_EQ(path[0].prop, SeqProp(0));
  // An unknown object fails at the first step up and doesn't return an empty path, which would
  // look the same as the root's.
  EXPECT_EQ(doc.Parents(ObjId{{9, 0}}).error().Text(),
            "getting parent of 9@0: object 9@0 not found");
}

}  // namespace
}  // namespace tavry::crdt
