#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gob/bind.h"
#include "gob/wire.h"

namespace tavry::gob {
namespace {

struct Inner {
  std::string text;
  static const Record<Inner>& Gob() {
    static const Record<Inner> record("Inner", "x.Inner", Bind("Text", &Inner::text));
    return record;
  }
};

struct Outer {
  uint64_t id = 0;
  std::vector<Inner> items;
  static const Record<Outer>& Gob() {
    static const Record<Outer> record("Outer", "x.Outer", Bind("ID", &Outer::id),
                                      Bind("Items", &Outer::items));
    return record;
  }
};

// Splits a stream's bytes into its length-prefixed messages.
std::vector<std::string> Messages(std::string_view bytes) {
  std::vector<std::string> out;
  Reader in(bytes);
  while (in.left() > 0) out.emplace_back(*in.Bytes());
  return out;
}

TEST(Stream, TypesAreDescribedOnceAndLaterRecordsCarryOnlyTheirValue) {
  StreamEncoder enc;
  Outer first{1, {{"a"}}};
  Outer second{2, {{"b"}, {"c"}}};
  auto one = enc.Encode(Outer::Gob().type(), Outer::Gob().ToValue(first));
  auto two = enc.Encode(Outer::Gob().type(), Outer::Gob().ToValue(second));
  ASSERT_TRUE(one.ok() && two.ok());
  // The first record is a whole body of its own; the second is one value message.
  EXPECT_EQ(Encode(Outer::Gob().type(), Outer::Gob().ToValue(first)).value(), *one);
  EXPECT_EQ(Messages(*two).size(), 1u);

  StreamDecoder dec;
  std::vector<Outer> got;
  for (const std::string& message : Messages(*one + *two)) {
    auto value = dec.Take(message, Outer::Gob().type());
    ASSERT_TRUE(value.ok()) << value.error().Text();
    if (*value) got.push_back(Outer::Gob().FromValue(std::move(**value)));
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].id, 2u);
  ASSERT_EQ(got[1].items.size(), 2u);
  EXPECT_EQ(got[1].items[1].text, "c");
}

TEST(Stream, AValueBeforeItsDescriptionOrADescriptionTwiceIsRefused) {
  StreamEncoder enc;
  auto one = enc.Encode(Outer::Gob().type(), Outer::Gob().ToValue(Outer{1, {}}));
  auto two = enc.Encode(Outer::Gob().type(), Outer::Gob().ToValue(Outer{2, {}}));
  ASSERT_TRUE(one.ok() && two.ok());
  StreamDecoder fresh;
  EXPECT_FALSE(fresh.Take(Messages(*two)[0], Outer::Gob().type()).ok());

  StreamDecoder twice;
  std::string description = Messages(*one)[0];
  ASSERT_TRUE(twice.Take(description, Outer::Gob().type()).ok());
  EXPECT_FALSE(twice.Take(description, Outer::Gob().type()).ok());
}

TEST(Stream, ARecordThatFailsToEncodeLeavesTheDescriptionsUnsent) {
  StreamEncoder enc;
  Value bad = Outer::Gob().ToValue(Outer{});
  bad.items.pop_back();
  EXPECT_FALSE(enc.Encode(Outer::Gob().type(), bad).ok());
  auto good = enc.Encode(Outer::Gob().type(), Outer::Gob().ToValue(Outer{3, {}}));
  ASSERT_TRUE(good.ok());
  EXPECT_GT(Messages(*good).size(), 1u);
}

}  // namespace
}  // namespace tavry::gob
