/*
 * Checks the records in both directions against literal JSON, so member order, left-out members
 * and error texts are pinned exactly. ToJson goes through JsonWriter::Value, which ends in the
 * WriteJson overloads.
 */
#include "canvas/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavry::canvas {
namespace {

using Json = nlohmann::ordered_json;

template <typename T>
std::string ToJson(const T& v) {
  base::JsonWriter w;
  w.Value(v);
  return w.Finish().value();
}

TEST(JsonTest, WritesTheEditorRecords) {
  Element e;
  e.id = "a";
  e.kind = "rect";
  e.z = "i";
  e.props = {{"s", "3,4"}, {"p", "1,2"}};
  // Props come out sorted by key, although "s" was given before "p".
  EXPECT_EQ(ToJson(e), R"({"id":"a","kind":"rect","z":"i","props":{"p":"1,2","s":"3,4"}})");
  e.del = -5;
  e.props.clear();
  EXPECT_EQ(ToJson(e), R"({"id":"a","kind":"rect","z":"i","del":-5,"props":{}})");
  Doc d;
  d.title = "T<";
  d.extra = {{"class", "c"}};
  d.defs = "<g/>";
  EXPECT_EQ(ToJson(d), R"({"title":"T\u003c"})");
  Op op;
  op.op = "del";
  op.id = "a";
  op.at = 7;
  EXPECT_EQ(ToJson(op), R"({"op":"del","id":"a","at":7})");
}

TEST(JsonTest, ReadsBack) {
  auto e = ElementFromJson(
      Json::parse(R"({"id":"a","kind":"rect","z":"i","del":3,"props":{"p":"1,2"}})"));
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->del, 3);
  EXPECT_EQ(e->Get("p"), "1,2");
  auto op = OpFromJson(Json::parse(R"({"op":"set","id":"a","props":null,"base":"b"})"));
  ASSERT_TRUE(op.ok());
  EXPECT_EQ(op->base, "b");
  EXPECT_TRUE(op->props.empty());
  auto d = DocFromJson(Json::parse(R"({"title":"T","kind":"document"})"));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->kind, "document");

  // Each input breaks one rule, so the message shows which check fired.
  const struct {
    const char* json;
    const char* want;
  } bad[] = {
      {R"({"id":1})", "canvas: element: \"id\" is not a text"},
      {R"({"props":{"p":1}})", "canvas: element: \"props\" of \"p\" is not a text"},
      {R"({"props":[]})", "canvas: element: \"props\" is not an object"},
      {R"({"del":1.5})", "canvas: element: \"del\" is not an integer"},
      {R"([])", "canvas: element: not an object"},
  };
  for (const auto& c : bad) {
    auto r = ElementFromJson(Json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().Text(), c.want);
  }
  // Just the prefix is compared: the point is that the operation's reader puts its own record name
  // first.
  EXPECT_THAT(OpFromJson(Json::parse(R"({"at":"x"})")).error().Text(),
              testing::StartsWith("canvas: op: "));
}

}  // namespace
}  // namespace tavry::canvas
