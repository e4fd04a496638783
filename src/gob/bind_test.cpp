#include "gob/bind.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gob/record_test_util.h"

namespace tavry::gob {
namespace {

struct Swapped {
  std::string first;
  std::string second;
};

struct Listing {
  std::map<std::string, int64_t> counts;
  static const Record<Listing>& Gob() {
    static const Record<Listing> record("Listing", "x.Listing", Bind("Counts", &Listing::counts));
    return record;
  }
};

TEST(Bind, MembersBoundOutOfOrderOrTwiceAreRefusedWhenTheTableIsBuilt) {
  auto swapped = [] {
    Record<Swapped> record("Swapped", "x.Swapped", Bind("First", &Swapped::second),
                           Bind("Second", &Swapped::first));
  };
  EXPECT_THROW(swapped(), base::Panic);
  auto twice = [] {
    Record<Swapped> record("Swapped", "x.Swapped", Bind("First", &Swapped::first),
                           Bind("Again", &Swapped::first));
  };
  EXPECT_THROW(twice(), base::Panic);
}

TEST(Bind, OfAMapsRepeatedKeysTheLastIsKeptAsAGoPeerKeepsIt) {
  Value body = List({List({Text("a"), Signed(1), Text("b"), Signed(2), Text("a"), Signed(3)})});
  Listing got = Listing::Gob().FromValue(body);
  EXPECT_EQ(got.counts, (std::map<std::string, int64_t>{{"a", 3}, {"b", 2}}));
  auto encoded = EncodeRecord(got);
  ASSERT_TRUE(encoded.ok());
  auto back = DecodeRecord<Listing>(*encoded);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->counts, got.counts);
}

}  // namespace
}  // namespace tavry::gob
