/*
 * Checks how a record's table of bound members carries a struct to a Value and back. Some tests
 * stop at the Value, which shows how maps and floats are laid out in it; others go through encoded
 * bytes and compare the struct that returns. The first test is about the table itself, which
 * refuses a bad set of members as it is built.
 */
#include "gob/bind.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gob/record_test_util.h"
#include "gob/wire.h"

namespace tavry::gob {
namespace {

// Both members are strings, so a mix-up compiles; their order in the struct is what gives it away.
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
  // A map's entries lie flat, key then value, so these six items are three entries: a is 1, then
  // 3, and 3 stays.
  Value body = List({List({Text("a"), Signed(1), Text("b"), Signed(2), Text("a"), Signed(3)})});
  Listing got = Listing::Gob().FromValue(body);
  EXPECT_EQ(got.counts, (std::map<std::string, int64_t>{{"a", 3}, {"b", 2}}));
  auto encoded = EncodeRecord(got);
  ASSERT_TRUE(encoded.ok());
  auto back = DecodeRecord<Listing>(*encoded);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->counts, got.counts);
}

struct Point {
  double x = 0;
  double y = 0;
  static const Record<Point>& Gob() {
    static const Record<Point> record("Point", "x.Point", Bind("X", &Point::x),
                                      Bind("Y", &Point::y));
    return record;
  }
};

// Go's own example: 17.0 travels as FE 31 40, the bits with their bytes reversed; a zero is left
// out as any zero field is.
TEST(Bind, FloatsTravelAsGoSendsThem) {
  Value v = Point::Gob().ToValue({17.0, 0});
  std::string wire;
  // 17.0 has the bits 0x4031000000000000, so u holds 0x3140, which goes out as a count byte and
  // two bytes.
  PutUint(wire, v.items[0].u);
  EXPECT_EQ(wire, "\xfe\x31\x40");
  for (const Point& p : {Point{17.0, -0.5}, Point{0, 1e300}, Point{-3.25, 2}}) {
    auto encoded = EncodeRecord(p);
    ASSERT_TRUE(encoded.ok()) << encoded.error().Text();
    auto back = DecodeRecord<Point>(*encoded);
    ASSERT_TRUE(back.ok()) << back.error().Text();
    EXPECT_EQ(back->x, p.x);
    EXPECT_EQ(back->y, p.y);
  }
}

}  // namespace
}  // namespace tavry::gob
