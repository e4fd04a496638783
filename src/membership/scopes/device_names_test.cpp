// This device's names and addressees in a scope, and which record still lacks its box key.
#include "membership/scopes/device_names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/devices.h"

namespace tavry::membership {
namespace {

const std::string kMine = "ffffffffffffffffffffffffffffffff";
const std::string kMember = "0123456789abcdef0123456789abcdef";

TEST(DeviceNamesTest, NamesByBoxKeyThenOwnIdThenSigningKey) {
  notedoc::testing::Cast cast;
  const crdt::Doc doc = cast.Manifest();
  // Every device of the cast is recorded under the signing key 0x11...; this one's box key is
  // the writer's device's.
  const DeviceInScope me{cast.writer.box, kMine, std::vector<uint8_t>(32, 0x11)};
  std::vector<std::string> others = {cast.owner.device, cast.admin.device, cast.reader.device};
  std::sort(others.begin(), others.end());
  std::vector<std::string> want = {cast.writer.device, kMine};
  want.insert(want.end(), others.begin(), others.end());
  EXPECT_EQ(ScopeDeviceNames(&doc, me), want);
  EXPECT_FALSE(BoxTarget(doc, want)) << "every recorded device has its box";
}

TEST(DeviceNamesTest, AnUnlistedDeviceIsItsOwnIdThenTheMember) {
  notedoc::testing::Cast cast;
  crdt::Doc doc = cast.Manifest();
  const DeviceInScope me{std::vector<uint8_t>(32, 0x99), kMine, std::vector<uint8_t>(32, 0x55)};
  const std::vector<std::string> names = ScopeDeviceNames(&doc, me);
  EXPECT_EQ(names, std::vector<std::string>{kMine});
  EXPECT_EQ(ScopeDeviceNames(nullptr, me), names);
  EXPECT_EQ(ScopeAddressees(names, kMember), (std::vector<std::string>{"d:" + kMine, kMember}));
  EXPECT_FALSE(BoxTarget(doc, names)) << "not recorded: nothing to publish under";

  // Recorded without a box key: the box is published under that name, and once only.
  notedoc::Device d = cast.DeviceOf(cast.writer, {});
  d.id = kMine;
  d.box_sig.clear();
  ASSERT_TRUE(notedoc::PutDevice(doc, d).value());
  EXPECT_EQ(BoxTarget(doc, names), kMine);
  const DeviceInScope zero{std::vector<uint8_t>(32, 0), "", {}};
  EXPECT_TRUE(ScopeDeviceNames(&doc, zero).empty()) << "an all-zero box key matches nothing";
}

}  // namespace
}  // namespace tavry::membership
