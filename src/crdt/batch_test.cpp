/*
 * Checks batch writes on fresh documents with a fixed actor id, so that exact op counters can be
 * asserted. DocTestPeer supplies the next counter and the number of pending ops. Expected counters
 * follow the write order: an object's op, then its entries, then the contents of nested objects.
 * Failing calls are checked by their full error text.
 */
#include <gtest/gtest.h>

#include "crdt/doc.h"
#include "crdt/doc_test_util.h"

namespace tavry::crdt {
namespace {

using H = HydrateValue;

TEST(Batch, ObjectsAreFilledBreadthFirstWithConsecutiveCounters) {
  Doc doc = Doc::NewWithActorId(ActorId(Bytes(16, 1)));
  doc.Put(kRootObjId, "x", NewInt(0));
  uint64_t n = DocTestPeer::NextOp(doc);
  // The map sorts its keys, so a is written before b although it is listed after it.
  H value =
      H::Map({{"b", H::Scalar(NewInt(1))}, {"a", H::List({H::Scalar(NewStr("x")), H::Map({})})}});
  ObjId made = doc.BatchCreateObject(kRootObjId, MapProp("x"), false, value).value();
  EXPECT_EQ(made.op_id.counter, n);
  EXPECT_EQ(doc.Keys(made), (std::vector<std::string>{"a", "b"}));
  ExId a = doc.Get(made, MapProp("a"))->id;
  EXPECT_EQ(a.counter, n + 1);
  EXPECT_EQ(doc.Get(made, MapProp("b"))->id.counter, n + 2);
  // An object is named by the id of the op that made it, so the id read at key a also addresses
  // the list.
  ObjId list{OpId{a.counter, a.actor_idx}};
  EXPECT_EQ(doc.Get(list, SeqProp(0))->id.counter, n + 3);
  EXPECT_EQ(doc.Get(list, SeqProp(1))->id.counter, n + 4);
  // The new map superseded the value at its key.
  EXPECT_EQ(doc.GetAll(kRootObjId, MapProp("x")).size(), 1u);
  // The first Put and the five ops n to n + 4 make six.
  EXPECT_EQ(DocTestPeer::PendingOps(doc), 6u);
}

TEST(Batch, TextListIndexesAndErrors) {
  Doc doc = Doc::NewWithActorId(ActorId(Bytes(16, 1)));
  ObjId list = doc.PutObject(kRootObjId, "l", ObjType::kList).value();
  // The bytes decode to five characters: the two-byte sequence counts once and the invalid 0xFF
  // becomes U+FFFD.
  ObjId text = doc.BatchCreateObject(list, SeqProp(0), true, H::Text("h\xC3\xA9y\xFFo")).value();
  EXPECT_EQ(doc.Length(text), 5u);
  EXPECT_EQ(doc.Text(text).value(), "h\xC3\xA9y\xEF\xBF\xBDo");
  // At the end appends; one beyond fails and makes nothing.
  ASSERT_TRUE(doc.BatchCreateObject(list, SeqProp(1), true, H::List({})).ok());
  uint64_t next = DocTestPeer::NextOp(doc);
  EXPECT_EQ(doc.BatchCreateObject(list, SeqProp(3), true, H::Map({})).error().Text(),
            "index 3 out of range (len=2)");
  EXPECT_EQ(doc.BatchCreateObject(list, SeqProp(0), true, H::Scalar(NewInt(1))).error().Text(),
            "BatchCreateObject requires a map, list, or text value, not scalar");
  // Neither refused call took a counter.
  EXPECT_EQ(DocTestPeer::NextOp(doc), next);

  std::vector<H> values{H::Scalar(NewInt(7)), H::Map({{"k", H::Scalar(NewBool(true))}})};
  // One of two elements goes and two come in, leaving three.
  ASSERT_TRUE(doc.SpliceValues(list, 0, 1, values).ok());
  EXPECT_EQ(doc.Length(list), 3u);
  EXPECT_EQ(doc.Get(list, SeqProp(0))->value.scalar.Int(), 7);
  EXPECT_EQ(doc.Get(list, SeqProp(1))->value.obj_type, ObjType::kMap);
  EXPECT_EQ(doc.SpliceValues(list, 3, 1, {}).error().Text(),
            "deleting at pos 3: index 3 out of range (len=3)");
  EXPECT_EQ(doc.SpliceValues(list, 9, 0, values).error().Text(),
            "inserting scalar at pos 9: index 9 out of range (len=3)");
  // Dropping the first value puts the map at the front, which reaches the object branch and its
  // wording.
  EXPECT_EQ(doc.SpliceValues(list, 9, 0, std::span(values).subspan(1)).error().Text(),
            "inserting object at pos 9: index 9 out of range (len=3)");
}

TEST(Batch, InitFromHydrateSetsRootKeysInOrder) {
  Doc doc = Doc::NewWithActorId(ActorId(Bytes(16, 1)));
  doc.Put(kRootObjId, "title", NewStr("old"));
  doc.InitFromHydrate({{"title", H::Scalar(NewStr("new"))}, {"body", H::Text("hi")}});
  EXPECT_EQ(doc.Get(kRootObjId, MapProp("title"))->value.scalar.Str(), "new");
  EXPECT_EQ(doc.GetAll(kRootObjId, MapProp("title")).size(), 1u);
  ExId body = doc.Get(kRootObjId, MapProp("body"))->id;
  EXPECT_EQ(doc.Text(ObjId{OpId{body.counter, body.actor_idx}}).value(), "hi");
  // body sorts before title, so it takes the first counter.
  EXPECT_EQ(body.counter, 2u);
  doc.InitFromHydrate({});
  // The old title, body, the new title and the two characters of hi make five; the empty call
  // added none.
  EXPECT_EQ(DocTestPeer::PendingOps(doc), 5u);
  // Committed and loaded back, the tree reads the same.
  Doc loaded = Doc::Load(doc.Save().value()).value();
  EXPECT_EQ(loaded.Keys(kRootObjId), doc.Keys(kRootObjId));
}

}  // namespace
}  // namespace tavry::crdt
