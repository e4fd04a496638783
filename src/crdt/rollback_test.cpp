#include <gtest/gtest.h>

#include "crdt/doc.h"

namespace tavry::crdt {
namespace {

// Edits of every kind left pending, then dropped: the document reads as committed, and the next
// change carries only what was written after the rollback.
TEST(RollbackTest, DropsPendingEditsOnly) {
  Doc doc = Doc::New();
  doc.Put(kRootObjId, "title", NewStr("kept"));
  ObjId body = doc.PutObject(kRootObjId, "body", ObjType::kText).value();
  ASSERT_TRUE(doc.SpliceText(body, 0, 0, "hello world").ok());
  doc.Commit("create", 1);
  std::vector<ChangeHash> heads = doc.Heads();

  doc.Put(kRootObjId, "title", NewStr("lost"));
  ASSERT_TRUE(doc.SpliceText(body, 0, 5, "bye").ok());
  ASSERT_TRUE(doc.PutObject(kRootObjId, "props", ObjType::kMap).ok());
  ASSERT_TRUE(doc.Delete(kRootObjId, MapProp("body")).ok());
  EXPECT_EQ(doc.Rollback(), 11u);  // title, 5 deletions, 3 insertions, props, body deletion
  EXPECT_EQ(doc.Rollback(), 0u);

  EXPECT_EQ(doc.Heads(), heads);
  EXPECT_EQ(doc.Get(kRootObjId, MapProp("title"))->value.scalar.Str(), "kept");
  EXPECT_EQ(doc.Text(body).value(), "hello world");
  EXPECT_EQ(doc.Keys(kRootObjId), (std::vector<std::string>{"body", "title"}));

  ASSERT_TRUE(doc.SpliceText(body, 11, 0, "!").ok());
  doc.Commit("absorb", 2);
  // Copies number actors their own way: find the body by its key there.
  auto body_text = [](const Doc& d) {
    crdt::ExId id = d.Get(kRootObjId, MapProp("body"))->id;
    return d.Text(ObjId{OpId{id.counter, id.actor_idx}}).value();
  };
  Doc loaded = Doc::Load(doc.Save().value()).value();
  EXPECT_EQ(body_text(loaded), "hello world!");
  Doc peer = Doc::New();
  ASSERT_TRUE(peer.ApplyChangesOrdered(doc.Changes()).ok());
  EXPECT_EQ(body_text(peer), "hello world!");
  EXPECT_EQ(peer.Get(kRootObjId, MapProp("title"))->value.scalar.Str(), "kept");
  EXPECT_EQ(peer.Keys(kRootObjId).size(), 2u);
}

}  // namespace
}  // namespace tavry::crdt
