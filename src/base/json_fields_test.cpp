/*
 * Runs the readers over one small parsed object with members of the right kind, the wrong kind and
 * out of range, then wipes a nested document. Array errors are compared by their exact text; for
 * the other readers a failure alone is enough.
 */
#include "base/json_fields.h"

#include <gtest/gtest.h>

namespace tavry::base::jsonfields {
namespace {

TEST(JsonFields, ReadersCheckTypeAndRange) {
  Json o = *Parse(R"({"a": [1, 2], "big": [1, 256], "neg": [-1, 0], "s": "YWI=", "bad": "Y!I=",
                      "n": 65535, "m": -2, "b": true, "t": "x", "nul": null})");
  std::array<uint8_t, 2> two;
  EXPECT_TRUE(ReadArray(o, "a", two).ok());
  EXPECT_EQ(two, (std::array<uint8_t, 2>{1, 2}));
  // `two` still holds {1, 2} from the read above, so the zeros show that a missing member succeeds
  // and also overwrites the output.
  EXPECT_TRUE(ReadArray(o, "missing", two).ok());
  EXPECT_EQ(two, (std::array<uint8_t, 2>{0, 0}));
  std::array<uint8_t, 3> three;
  struct Case {
    std::string name;
    base::Result<void> result;
    std::string error;
  } cases[] = {
      {"short array", ReadArray(o, "a", three), "\"a\" is not an array of 3 bytes"},
      {"byte above 255", ReadArray(o, "big", two), "\"big\" is not an array of 2 bytes"},
      {"negative byte", ReadArray(o, "neg", two), "\"neg\" is not an array of 2 bytes"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.name;
    EXPECT_EQ(c.result.error().Text(), c.error) << c.name;
  }
  EXPECT_EQ(*ReadBase64(o, "s"), (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_FALSE(ReadBase64(o, "bad").ok());
  EXPECT_FALSE(ReadBase64OrNull(o, "nul")->has_value());
  EXPECT_EQ(*ReadUint(o, "n", 65535), 65535u);
  // The maximum is inclusive: 65535 passes against 65535 above and fails against 65534 here.
  EXPECT_FALSE(ReadUint(o, "n", 65534).ok());
  EXPECT_FALSE(ReadUint(o, "m", 65535).ok());
  EXPECT_EQ(*ReadInt(o, "m"), -2);
  EXPECT_TRUE(*ReadBool(o, "b"));
  EXPECT_FALSE(ReadBool(o, "t").ok());
  EXPECT_EQ(*ReadString(o, "t"), "x");
  EXPECT_FALSE(ReadString(o, "n").ok());
  EXPECT_FALSE(Parse("[1]").ok());
  EXPECT_FALSE(Parse("{").ok());
}

TEST(JsonFields, WipeStringsReachesEveryDepth) {
  Json o = *Parse(R"({"k": "secret", "l": [{"m": ["deep"]}], "n": 5})");
  WipeStrings(o);
  // Wiping keeps the length: "secret" becomes six NUL bytes, not an empty string.
  EXPECT_EQ(o["k"].get<std::string>(), std::string(6, '\0'));
  EXPECT_EQ(o["l"][0]["m"][0].get<std::string>(), std::string(4, '\0'));
  EXPECT_EQ(o["n"].get<int>(), 5);
}

}  // namespace
}  // namespace tavry::base::jsonfields
