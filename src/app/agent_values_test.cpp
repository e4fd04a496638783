/*
 * Pins how values from agents' JSON become typed front-matter properties and how such properties
 * are written back as JSON. PropertyValue gives a kind and text plus counts of what was cleaned
 * away, and JsonValue goes the other way, read here as text through Written. CreateProps and
 * PropertiesOf are checked for key handling.
 */
#include "app/agent_values.h"

#include <gtest/gtest.h>

namespace tavry::app {
namespace {

using frontmatter::Kind;
using nlohmann::json;

std::string Written(const JsonReady& v) {
  base::JsonWriter w;
  WriteJson(w, v);
  return *w.Finish();
}

TEST(PropertyValue, TypesWhatAnAgentGives) {
  struct Case {
    const char* name;
    json in;
    Kind kind;
    std::string text;
  };
  // The content of a string decides its kind: "2024-05-01" is a date and "true" a bool, though
  // both arrive as JSON strings.
  const Case cases[] = {
      {"null", json(nullptr), Kind::kEmpty, ""},
      {"bool", json(false), Kind::kBool, "false"},
      {"integer", json(-42), Kind::kNumber, "-42"},
      {"float shortest", json(0.1), Kind::kNumber, "0.1"},
      {"float without exponent", json(1e21), Kind::kNumber, "1000000000000000000000"},
      {"date text", json("2024-05-01"), Kind::kDate, "2024-05-01"},
      {"true text", json("true"), Kind::kBool, "true"},
      {"link text", json("[[Home]]"), Kind::kLink, "[[Home]]"},
      {"newline made blank, trimmed", json("  two\nlines "), Kind::kText, "two lines"},
      {"hidden character cleaned", json("a\u200Bb"), Kind::kText, "ab"},
  };
  for (const Case& c : cases) {
    auto typed = PropertyValue(c.in);
    ASSERT_TRUE(typed.ok()) << c.name;
    EXPECT_EQ(typed->first.kind, c.kind) << c.name;
    EXPECT_EQ(typed->first.text, c.text) << c.name;
  }
  // Counts are summed over the items: the hidden character in the first and the image in the third
  // give one each, the number none.
  auto list = PropertyValue(json::array({"x\u202E", 2, "![a](https://h.io/a.png)"}));
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->first.items.size(), 3u);
  EXPECT_EQ(list->second, (Sanitized{1, 1}));
}

TEST(PropertyValue, RefusesObjectsAndNestedLists) {
  for (const json& bad :
       {json::object({{"a", 1}}), json::array({json::array({1})}), json::array({json::object()})}) {
    auto typed = PropertyValue(bad);
    ASSERT_FALSE(typed.ok()) << bad.dump();
    EXPECT_TRUE(base::Is(typed.error(), ErrProperty));
  }
}

TEST(JsonValue, KeepsNumberDigitsAndLists) {
  // The digits stay as typed, so "1.50" does not shrink to 1.5.
  EXPECT_EQ(Written(JsonValue(frontmatter::Scalar("1.50"))), "1.50");
  EXPECT_EQ(Written(JsonValue(frontmatter::Scalar("yes"))), "\"yes\"");
  EXPECT_EQ(Written(JsonValue(frontmatter::Scalar("True"))), "true");
  EXPECT_EQ(Written(JsonValue({})), "null");
  frontmatter::Value list{Kind::kList, "", {frontmatter::Scalar("3"), frontmatter::Scalar("b")}};
  EXPECT_EQ(Written(JsonValue(list)), "[3,\"b\"]");
  // JSON has no leading plus sign, so "+5" must lose it.
  EXPECT_EQ(Written(JsonValue({Kind::kNumber, "+5", {}})), "5");
}

TEST(CreateProps, FirstOfEachKeyAndBadKeys) {
  // Keys are trimmed before they are compared, so " status " and "status" collide and the first
  // value stays.
  auto kept = CreateProps({{" status ", json("a")}, {"status", json("b")}, {"due", json(1)}});
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].key, "status");
  EXPECT_EQ((*kept)[0].value, json("a"));
  auto bad = CreateProps({{"ok", json(1)}, {"a:b", json(2)}});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(base::Is(bad.error(), ErrProperty));
  EXPECT_EQ(bad.error().Text(), "\"a:b\": " + ErrProperty.Text());
  EXPECT_FALSE(CreateProps({{"id", json(1)}}).ok());
  auto sorted = PropertiesOf({{"b", json(1)}, {"a", json(2)}});
  EXPECT_EQ(sorted[0].key, "a");
}

}  // namespace
}  // namespace tavry::app
