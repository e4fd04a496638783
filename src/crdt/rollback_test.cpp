#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crdt/doc.h"
#include "crdt/dump_test_util.h"
#include "crdt/random_edits_test_util.h"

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

// Random edits of every kind left pending over a random history, then dropped: the document
// reads and saves exactly as before them, whether its ops were made in this session or loaded
// (compact and cold), and whether reads between the edits had filled its caches; and what is
// written after the rollback saves, loads and travels as any edit does.
TEST(RollbackTest, RandomPendingEditsLeaveNoTrace) {
  for (int seed = 0; seed < 40; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Doc doc = Doc::New();
    AddEditedObjects(doc);
    for (int i = 0; i < 60; i++) RandomEdit(doc, rng);
    doc.Commit("", 1);
    if (seed % 2 == 1) doc = Doc::Load(doc.Save().value()).value();
    const Bytes saved = doc.Save().value();
    const std::string before = Dump(doc);
    const size_t edits = 1 + rng() % 12;
    const uint64_t first = DocTestPeer::NextOp(doc);
    for (size_t i = 0; i < edits; i++) {
      RandomEdit(doc, rng);
      if (rng() % 2 == 0) Dump(doc);
    }
    doc.Rollback();
    ASSERT_EQ(Dump(doc), before);
    ASSERT_EQ(doc.Save().value(), saved);
    // No dropped op, nor an object one made, is found any more.
    const opset::OpSet& ops = DocTestPeer::Ops(doc);
    for (uint64_t c = first; c < DocTestPeer::NextOp(doc); c++) {
      for (uint32_t a = 0; a < doc.Actors().size(); a++) {
        EXPECT_EQ(ops.FindOp({c, a}), nullptr) << c << "@" << a;
        EXPECT_FALSE(ops.GetObjType(ObjId{{c, a}}).ok()) << c << "@" << a;
      }
    }

    for (int i = 0; i < 10; i++) RandomEdit(doc, rng);
    doc.Commit("", 2);
    const std::string after = Dump(doc);
    EXPECT_EQ(Dump(Doc::Load(doc.Save().value()).value()), after);
    // A loaded history lists no changes: the peer starts from what was saved.
    Doc peer = Doc::Load(saved).value();
    auto applied = peer.ApplyChangesOrdered(doc.Changes());
    ASSERT_TRUE(applied.ok()) << applied.error().Text();
    EXPECT_EQ(Dump(peer), after);
  }
}

}  // namespace
}  // namespace tavry::crdt
