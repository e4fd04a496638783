/*
 * Pins the writer's exact output by comparing whole texts. Most tests go through Encode, which
 * runs a callback on a fresh writer and returns the finished text; those that expect a failure or
 * need only an array use a writer directly.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavry::base {
namespace {

// Takes the value of Finish without checking it, so callbacks must write finite numbers and close
// what they open.
std::string Encode(auto&& write, std::string indent = "") {
  JsonWriter w(std::move(indent));
  write(w);
  return w.Finish().value();
}

TEST(JsonWriterTest, StringsEscapeAsKnownEncodings) {
  // The literal "a\xff" "b" is split because a hex escape takes every hex digit that follows, and
  // b is one.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},
      {"\u00e9\u4e16\U0001F600", "\"\u00e9\u4e16\U0001F600\""},
      {"\u2028x\u2029", R"("\u2028x\u2029")"},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},            // truncated sequence: one replacement per byte
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate is not valid UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode([&](JsonWriter& w) { w.String(c.in); }), c.want) << c.in;
  }
}

// The table covers both sides of each switch to exponents: 1e20 and 0.000001 stay decimals, 1e21
// and 1e-7 do not.
TEST(JsonWriterTest, NumbersTakeTheirShortestForm) {
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {1.0, "1"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {5e-324, "5e-324"},
      {123456789.125, "123456789.125"},
      {-2.5, "-2.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode([&](JsonWriter& w) { w.Double(c.in); }), c.want) << c.in;
  }
  // This and the largest unsigned value below are the longest integers, 20 characters each, within
  // the writer's 24-byte buffer.
  EXPECT_EQ(Encode([](JsonWriter& w) { w.Int(std::numeric_limits<int64_t>::min()); }),
            "-9223372036854775808");
  EXPECT_EQ(Encode([](JsonWriter& w) { w.Uint(std::numeric_limits<uint64_t>::max()); }),
            "18446744073709551615");
}

TEST(JsonWriterTest, NonFiniteNumbersFail) {
  for (double v : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    JsonWriter w;
    // Writing the bad number and closing the array both go through normally; the failure shows
    // only in Finish.
    w.BeginArray().Double(v).EndArray();
    auto out = w.Finish();
    ASSERT_FALSE(out.ok());
    EXPECT_TRUE(Is(out.error(), ErrJsonUnsupportedValue));
  }
}

struct Pin {
  std::string id;
  std::string path;
};
// Must stay in the namespace of Pin, where argument-dependent lookup finds it when a vector of
// pins is written.
void WriteJson(JsonWriter& w, const Pin& p) {
  w.BeginObject().FieldUnlessEmpty("id", p.id).FieldUnlessEmpty("path", p.path).EndObject();
}

TEST(JsonWriterTest, ContainersRecordsAndOmittedFields) {
  std::vector<uint8_t> bytes = {0, 1, 2, 255};
  // "B" (0x42) comes before "a" (0x61) in byte order, so the expected order is B, a, b whatever
  // the map's own order.
  std::unordered_map<std::string, int> unordered = {{"b", 2}, {"a", 1}, {"B", 3}};
  std::vector<int> none;
  std::optional<std::vector<int>> absent;
  // One callback serves both the compact and the indented check, so the two texts differ only in
  // layout.
  auto write = [&](JsonWriter& w) {
    w.BeginObject()
        .Field("z", std::vector<Pin>{{"x", ""}, {"", "p.md"}})
        .Field("a", unordered)
        .Field("bytes", JsonBytes{bytes})
        .Field("empty", none)
        .Field("nullList", NullIfEmpty(none))
        .Field("absent", absent)
        .FieldUnlessEmpty("zero", 0)
        .FieldUnlessEmpty("no", false)
        .Field("obj", std::map<std::string, std::string>{})
        .EndObject();
  };
  EXPECT_EQ(Encode(write),
            R"({"z":[{"id":"x"},{"path":"p.md"}],"a":{"B":3,"a":1,"b":2},"bytes":"AAEC/w==",)"
            R"("empty":[],"nullList":null,"absent":null,"obj":{}})");
  EXPECT_EQ(Encode(write, "  "), R"({
  "z": [
    {
      "id": "x"
    },
    {
      "path": "p.md"
    }
  ],
  "a": {
    "B": 3,
    "a": 1,
    "b": 2
  },
  "bytes": "AAEC/w==",
  "empty": [],
  "nullList": null,
  "absent": null,
  "obj": {}
})");
}

// The inputs of one to four bytes cover two, one and no padding characters, then a full group
// followed by a partial one.
TEST(JsonWriterTest, Base64PadsToWholeGroups) {
  struct Case {
    std::string in, want;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) {
    auto span = std::span(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size());
    EXPECT_EQ(Base64Encode(span), c.want);
  }
}

// The first three texts fit the JSON grammar and keep their digits. "+5", ".5" and "1." do not,
// but parse as numbers and are rewritten; "0x" parses as none and becomes a string.
TEST(JsonWriterTest, NumberTextKeepsDigitsAndNeverWritesBadJson) {
  const std::pair<std::string, std::string> cases[] = {
      {"1.50", "1.50"}, {"-0", "-0"}, {"2e10", "2e10"}, {"+5", "5"},
      {".5", "0.5"},    {"1.", "1"},  {"0x", "\"0x\""}};
  for (const auto& [in, want] : cases) {
    JsonWriter w;
    w.BeginArray().NumberText(in).EndArray();
    EXPECT_EQ(*w.Finish(), "[" + want + "]") << in;
  }
}

}  // namespace
}  // namespace tavry::base
