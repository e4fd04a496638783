/*
 * Checks Doc::Diff by replaying its patches on a plain model of the document. A model is read at
 * an earlier point, the patches are applied to it in the order given, and the result must equal
 * the model read at the later point. Random edits drive this over many pairs of points, and a
 * second test fixes the exact patches for one small edit.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "crdt/doc.h"
#include "crdt/random_edits_test_util.h"

namespace tavry::crdt {
namespace {

// A plain tree of values, built either from a document's reads or by applying patches.
struct Node {
  std::string scalar{};  // a scalar's text form, or the object type's name
  std::map<std::string, Node> map{};
  std::vector<Node> list{};
  std::string text{};
  bool operator==(const Node&) const = default;
};

Node ModelAt(const Doc& doc, ObjId obj, const std::vector<ChangeHash>& heads, ObjType type);

Node ValueNode(const Doc& doc, const ValueWithId& v, const std::vector<ChangeHash>& heads) {
  if (!v.value.is_object) return Node{.scalar = v.value.String()};
  // The op that made an object also names it, so the value's id serves as the object id. The type
  // name is stored after the call, since ModelAt leaves that field blank and Apply needs it to
  // tell a text from a list.
  Node n = ModelAt(doc, ObjId{OpId{v.id.counter, v.id.actor_idx}}, heads, v.value.obj_type);
  n.scalar = v.value.String();
  return n;
}

Node ModelAt(const Doc& doc, ObjId obj, const std::vector<ChangeHash>& heads, ObjType type) {
  Node n;
  if (type == ObjType::kText) {
    n.text = doc.TextAt(obj, heads).value();
  } else if (type == ObjType::kList) {
    // The random edits put only scalars into lists.
    EXPECT_TRUE(doc.ListItemsAt(obj, heads,
                                [&](uint64_t, const Value& v) {
                                  EXPECT_FALSE(v.is_object);
                                  n.list.push_back(Node{.scalar = v.String()});
                                  return true;
                                })
                    .ok());
  } else {
    std::vector<std::string> keys = doc.KeysAt(obj, heads).value();
    for (const std::string& key : keys) {
      n.map[key] = ValueNode(doc, doc.GetAt(obj, MapProp(key), heads).value(), heads);
    }
  }
  return n;
}

// Carries out one patch on the model. The path is followed with at(), which throws on a missing
// step, so a patch given before the one that creates its parent fails the test instead of adding a
// node. The return type must stay void for the ASSERT macros.
void Apply(Node& root, const Patch& p) {
  Node* n = &root;
  for (const PathElement& step : p.path) {
    n = step.prop.IsMapKey() ? &n->map.at(step.prop.map_key) : &n->list.at(step.prop.seq_index);
  }
  switch (p.action) {
    case PatchAction::kPut:
      // The whole node is replaced: an object put here starts empty, even over one of the same
      // type, and later patches fill it.
      n->map[p.key] = Node{.scalar = p.value.String()};
      break;
    case PatchAction::kDeleteKey:
      ASSERT_EQ(n->map.erase(p.key), 1u) << p.key;
      break;
    case PatchAction::kInsert:
      ASSERT_LE(p.index, n->list.size());
      n->list.insert(n->list.begin() + static_cast<int64_t>(p.index),
                     Node{.scalar = p.value.String()});
      break;
    case PatchAction::kSpliceText: {
      // Text counts code points; the edits here write ASCII only.
      ASSERT_LE(p.index, n->text.size());
      n->text.insert(p.index, p.text);
      break;
    }
    case PatchAction::kDeleteSeq:
      if (n->scalar == "text") {
        ASSERT_LE(p.index + p.length, n->text.size());
        n->text.erase(p.index, p.length);
      } else {
        ASSERT_LE(p.index + p.length, n->list.size());
        auto at = n->list.begin() + static_cast<int64_t>(p.index);
        n->list.erase(at, at + static_cast<int64_t>(p.length));
      }
      break;
  }
}

TEST(Diff, PatchesTurnTheEarlierModelIntoTheLater) {
  for (uint32_t seed = 1; seed <= 20; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Doc doc = Doc::NewWithActorId(ActorId(Bytes(16, 1)));
    // The first point has no heads and stands for the empty document, so a diff from it builds
    // everything.
    std::vector<std::vector<ChangeHash>> points{{}};
    AddEditedObjects(doc);
    for (int change = 0; change < 12; change++) {
      // The limit is drawn again at each check; it lies between 1 and 5, so a change gets at least
      // one and at most five edits.
      for (int e = 0; e < 1 + static_cast<int>(rng() % 5); e++) {
        RandomEdit(doc, rng, /*marks=*/false);
      }
      if (rng() % 4 == 0) {
        // A new object in place of one of the same type.
        ASSERT_TRUE(doc.PutObject(ObjAt(doc, "map"), "nesteda", ObjType::kList).ok());
      }
      doc.Commit("", change);
      points.push_back(doc.Heads());
    }
    for (int pair = 0; pair < 10; pair++) {
      size_t a = rng() % points.size(), b = rng() % points.size();
      // Points are in commit order, so the swap keeps the diff going forward; a may equal b, and
      // then nothing may change.
      if (a > b) std::swap(a, b);
      Node model = ModelAt(doc, kRootObjId, points[a], ObjType::kMap);
      std::vector<Patch> patches = doc.Diff(points[a], points[b]).value();
      for (const Patch& p : patches) Apply(model, p);
      EXPECT_EQ(model, ModelAt(doc, kRootObjId, points[b], ObjType::kMap)) << a << " to " << b;
    }
    EXPECT_TRUE(doc.Diff(points.back(), points.back())->empty());
  }
}

TEST(Diff, TextRunsAndKeys) {
  Doc doc = Doc::NewWithActorId(ActorId(Bytes(16, 1)));
  ObjId text = doc.PutObject(kRootObjId, "t", ObjType::kText).value();
  ASSERT_TRUE(doc.SpliceText(text, 0, 0, "abcdefgh").ok());
  doc.Put(kRootObjId, "gone", NewInt(1));
  doc.Commit("", 1);
  std::vector<ChangeHash> before = doc.Heads();
  ASSERT_TRUE(doc.SpliceText(text, 2, 2, "").ok());  // "abefgh"
  ASSERT_TRUE(doc.SpliceText(text, 3, 0, "XY").ok());
  ASSERT_TRUE(doc.Delete(kRootObjId, MapProp("gone")).ok());
  doc.Commit("", 2);
  std::vector<Patch> patches = doc.Diff(before, doc.Heads()).value();
  // The text object itself is unchanged, so it gets no put, only patches for its contents.
  // Removing "cd" is index 2, length 2; "XY" then goes in at 3, giving "abeXYfgh".
  ASSERT_EQ(patches.size(), 3u);
  EXPECT_EQ(patches[0].action, PatchAction::kDeleteKey);
  EXPECT_EQ(patches[0].key, "gone");
  EXPECT_EQ(patches[1].action, PatchAction::kDeleteSeq);
  EXPECT_EQ(patches[1].index, 2u);
  EXPECT_EQ(patches[1].length, 2u);
  EXPECT_EQ(patches[1].path.size(), 1u);
  EXPECT_EQ(patches[2].action, PatchAction::kSpliceText);
  EXPECT_EQ(patches[2].index, 3u);
  EXPECT_EQ(patches[2].text, "XY");
}

}  // namespace
}  // namespace tavry::crdt
