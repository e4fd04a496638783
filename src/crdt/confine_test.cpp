/*
 * Covers how a change's ops are traced to root keys, and how ops that name actors outside the
 * table are counted. In the first test each case edits a fork and hands only the resulting bytes
 * to the original document, which judges them without applying them. The cases therefore share one
 * document and don't affect each other. The second test applies a hand-built op directly, since
 * ordinary edits name only actors in the table.
 */
#include <gtest/gtest.h>

#include "crdt/doc.h"
#include "crdt/doc_test_util.h"

namespace tavry::crdt {
namespace {

ActorId Actor(uint8_t b) { return ActorId(Bytes(16, b)); }

// The change `edit` makes on a fork of `doc`, as bytes.
Bytes ChangeOf(Doc& doc, const std::function<void(Doc&)>& edit) {
  Doc fork = doc.ForkWithActorId(Actor(7));
  edit(fork);
  fork.Commit("", 1);
  // The fork was committed once past the document's heads, so the first change since those heads
  // is the edit itself.
  return fork.ChangesSince(doc.Heads()).at(0);
}

// Must be given the document that will be edited: the actor index in the result has meaning only
// in that document's table.
ObjId At(const Doc& doc, const std::string& key) {
  ExId id = doc.Get(kRootObjId, MapProp(key))->id;
  return ObjId{OpId{id.counter, id.actor_idx}};
}

TEST(Confinement, ChangesTracedToRootKeys) {
  Doc doc = Doc::NewWithActorId(Actor(1));
  ASSERT_TRUE(doc.PutObject(kRootObjId, "comments", ObjType::kMap).ok());
  ASSERT_TRUE(doc.PutObject(kRootObjId, "body", ObjType::kText).ok());
  doc.Commit("", 0);
  using C = Doc::Confinement;
  struct Case {
    const char* name;
    std::function<void(Doc&)> edit;
    C in_comments;
  };
  // Neither the change nor the document creates an object with counter 500, so the walk up the
  // parents ends without a root key.
  ObjId stranger{OpId{500, 0}};  // an object the document does not hold
  for (const Case& t : std::vector<Case>{
           {"a value at the key",
            [](Doc& d) { d.Put(kRootObjId, "comments", NewInt(1)); },
            {true, true}},
           {"new map under the key, edited inside",
            [](Doc& d) {
              // The insert is traced from list to map to root key entirely within the change, as
              // the document has neither object yet.
              ObjId m = d.PutObject(kRootObjId, "comments", ObjType::kMap).value();
              ObjId l = d.PutObject(m, "thread", ObjType::kList).value();
              ASSERT_TRUE(d.Insert(l, 0, NewStr("hi")).ok());
            },
            {true, true}},
           {"inside an earlier object",
            [](Doc& d) { d.Put(At(d, "comments"), "k", NewInt(1)); },
            {true, true}},
           {"another root key",
            [](Doc& d) { d.Put(kRootObjId, "title", NewInt(1)); },
            {false, true}},
           {"inside another key's object",
            [](Doc& d) { ASSERT_TRUE(d.SpliceText(At(d, "body"), 0, 0, "x").ok()); },
            {false, true}},
           {"untraceable, then another key",
            [&](Doc& d) {
              // Ops are judged in order and the first failure settles the answer: here it is the
              // untraceable op, so the result is undecided. The next case swaps the two puts and
              // is decided.
              d.Put(stranger, "k", NewInt(1));
              d.Put(kRootObjId, "title", NewInt(1));
            },
            {false, false}},
           {"another key, then untraceable",
            [&](Doc& d) {
              d.Put(kRootObjId, "title", NewInt(1));
              d.Put(stranger, "k", NewInt(1));
            },
            {false, true}},
       }) {
    Bytes change = ChangeOf(doc, t.edit);
    C got = doc.ChangeConfinedTo(change, "comments").value();
    EXPECT_EQ(got.confined, t.in_comments.confined) << t.name;
    EXPECT_EQ(got.decided, t.in_comments.decided) << t.name;
  }
  // The one op sits at "comments", so asking about "body" must refuse it.
  Bytes empty_change = ChangeOf(doc, [](Doc& d) { d.Put(kRootObjId, "comments", NewInt(2)); });
  EXPECT_FALSE(doc.ChangeConfinedTo(empty_change, "body")->confined);
  EXPECT_EQ(
      doc.ChangeConfinedTo(Bytes{1, 2}, "comments").error().Text().rfind("parsing change: ", 0),
      0u);
}

TEST(Integrity, WriterAndDanglingActors) {
  Doc doc = Doc::NewWithActorId(Actor(5));
  EXPECT_EQ(doc.GetActorId(), Actor(5));
  doc.Put(kRootObjId, "a", NewInt(1));
  EXPECT_EQ(doc.DanglingActorRefs(), 0);
  // Two references to a missing actor in one op count once; a zero counter never counts.
  DocTestPeer::Apply(
      doc, opset::Op{
               .obj = ObjId{OpId{3, 9}}, .key = opset::Key::Seq(OpId{4, 9}), .pred = {OpId{0, 9}}});
  // The table has one actor, so index 9 is missing from it.
  EXPECT_EQ(doc.DanglingActorRefs(), 1);
}

}  // namespace
}  // namespace tavry::crdt
