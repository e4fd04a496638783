#include "crdt/change_encoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "crdt/opset/compact_op.h"

namespace tavry::crdt {
namespace {

using opset::CompactOp;

// An op of the change: compact, or (without one) the full op given.
struct Step {
  std::optional<CompactOp> compact;
  opset::Op full{};
};

Step Insert(OpId id, OpId after, const std::string& text) {
  return {CompactOp(id, after, /*insert=*/true, /*has_pred=*/false, opset::PackText(text))};
}
Step Delete(OpId id, OpId elem) {
  return {CompactOp(id, elem, /*insert=*/false, /*has_pred=*/true, 0)};
}

// Compact ops written as stored give the bytes of the full ops they stand for, whichever actor
// numbers the change makes local: the author's is 0, the others' are those of first mention.
TEST(ChangeEncoder, CompactOpsGiveTheBytesOfTheirFullOps) {
  const std::vector<ActorId> actors = {ActorId(Bytes(16, 1)), ActorId(Bytes(16, 2)),
                                       ActorId(Bytes(16, 3)), ActorId(Bytes(16, 4))};
  const ObjId text{OpId{1, 0}};
  opset::Op title{.id = {9, 2},
                  .obj = {},
                  .key = opset::Key::Map("title"),
                  .value = types::NewStr("a"),
                  .pred = {{5, 3}}};
  struct Case {
    const char* name;
    uint32_t author;
    ObjId obj;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"typed by the first writer",
       0,
       text,
       {Insert({2, 0}, {}, "a"), Insert({3, 0}, {2, 0}, "b"), Delete({4, 0}, {3, 0})}},
      {"typed by a later writer into another's text",
       2,
       text,
       {Insert({7, 2}, {3, 1}, "x"), Insert({8, 2}, {7, 2}, "é"), Delete({9, 2}, {4, 3}),
        Delete({10, 2}, {3, 1})}},
      {"a full op names an actor first",
       1,
       text,
       {{std::nullopt, title}, Insert({10, 1}, {6, 0}, "z"), Delete({11, 1}, {5, 3})}},
      {"an object of the root", 3, ObjId{}, {Insert({12, 3}, {}, "q"), Delete({13, 3}, {2, 1})}},
  };
  for (const Case& c : cases) {
    ChangeEncoder compact, full;
    compact.Start(c.author);
    full.Start(c.author);
    for (const Step& s : c.steps) {
      opset::Op op = s.compact ? opset::ToOp(*s.compact, c.obj) : s.full;
      opset::Op copy = op;
      s.compact ? compact.AddCompact(*s.compact, c.obj) : compact.Add(copy);
      full.Add(op);
    }
    const std::vector<ChangeHash> deps;
    ByteView got = compact.Finish(actors, deps, 1, 2, 3, "m");
    ByteView want = full.Finish(actors, deps, 1, 2, 3, "m");
    EXPECT_EQ(Bytes(got.begin(), got.end()), Bytes(want.begin(), want.end())) << c.name;
  }
}

}  // namespace
}  // namespace tavry::crdt
