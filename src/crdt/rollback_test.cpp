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
  EXPECT_EQ(doc.Rollback(), 4u);
  EXPECT_EQ(doc.Rollback(), 0u);

  EXPECT_EQ(doc.Heads(), heads);
  EXPECT_EQ(doc.Get(kRootObjId, MapProp("title"))->value.scalar.Str(), "kept");
  EXPECT_EQ(doc.Text(body).value(), "hello world");
  EXPECT_EQ(doc.Keys(kRootObjId), (std::vector<std::string>{"body", "title"}));

  ASSERT_TRUE(doc.SpliceText(body, 11, 0, "!").ok());
  doc.Commit("absorb", 2);
  Doc loaded = Doc::Load(doc.Save().value()).value();
  EXPECT_EQ(loaded.Text(body).value(), "hello world!");
  Doc peer = Doc::New();
  ASSERT_TRUE(peer.ApplyChangesOrdered(doc.Changes()).ok());
  EXPECT_EQ(peer.Text(body).value(), "hello world!");
  EXPECT_EQ(peer.Get(kRootObjId, MapProp("title"))->value.scalar.Str(), "kept");
  EXPECT_EQ(peer.Keys(kRootObjId).size(), 2u);
}

}  // namespace
}  // namespace tavry::crdt
