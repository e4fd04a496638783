/*
 * Checks how device records are written, folded and judged, using the cast's people. The
 * concurrent tests edit two forks and expect the same reading from every merged document, while
 * the others apply writers in sequence and watch their true or false results to tell a real write
 * from a refused one.
 */
#include "notedoc/manifest/devices.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Person;

// The device listed on two forks at once, each with its own box: both merge orders read alike.
TEST(DevicesTest, ConcurrentBoxes) {
  Cast cast;
  const ByteString k1(32, 0x10), k2(32, 0x20), small(32, 0x01);
  struct Case {
    const char* name;
    Device a, b;
    ByteString want;
  };
  // The forger signs a key of 0x01 bytes, and the record is then relabelled as writer's device. By
  // byte order alone it would beat k2, so the case shows that a verifying signature counts first.
  Device unsigned_small = cast.DeviceOf(cast.forger, small, &cast.forger);
  unsigned_small.id = cast.writer.device;
  unsigned_small.user = cast.writer.id;
  Device no_box = cast.DeviceOf(cast.writer, {});
  no_box.box_pub.clear();
  no_box.box_sig.clear();
  const Case cases[] = {
      {"K1 first", cast.DeviceOf(cast.writer, k1), cast.DeviceOf(cast.writer, k2), k1},
      {"K2 first", cast.DeviceOf(cast.writer, k2), cast.DeviceOf(cast.writer, k1), k1},
      {"forger's smaller bad box", cast.DeviceOf(cast.writer, k2), unsigned_small, k2},
      {"one without a box", no_box, cast.DeviceOf(cast.writer, k2), k2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base holds just the scope id and writer's member record, which checking a box signature
    // needs. The device is not listed yet, so both forks write it as new.
    Doc base = Doc::New();
    (void)SetScopeID(base, cast.scope);
    (void)PutMember(base, cast.Certified(cast.writer, cast.admin, "writer", 1));
    for (Doc& doc : Concurrently(
             base, [&](Doc& d) { ASSERT_TRUE(PutDevice(d, c.a).value()); },
             [&](Doc& d) { ASSERT_TRUE(PutDevice(d, c.b).value()); })) {
      Device got = Devices(doc).at(cast.writer.device);
      EXPECT_EQ(got.box_pub, c.want);
      // The signature must have travelled with its key: a key from one fork beside the signature
      // of the other would not verify.
      EXPECT_TRUE(VerifiedDeviceBox(Members(doc), cast.scope, got));
    }
  }
}

TEST(DevicesTest, ListedOnceBoxRecordedOnce) {
  Cast cast;
  Doc doc = cast.Manifest();
  // Box, certificate and name all differ from the listed ones, yet only the name may be taken
  // over.
  Device d = cast.DeviceOf(cast.writer, ByteString(32, 9));
  d.cert = ByteString(64, 0x77);
  d.name = "laptop";
  EXPECT_TRUE(PutDevice(doc, d).value());  // only the name changes
  Device got = Devices(doc).at(cast.writer.device);
  EXPECT_EQ(got.box_pub, cast.writer.box);
  EXPECT_EQ(got.cert, ByteString(64, 0x22));
  EXPECT_EQ(got.name, "laptop");
  // The name now matches and the other differences are ignored, so nothing is left to write.
  EXPECT_FALSE(PutDevice(doc, d).value());

  // The forger's device is not in the manifest, so this is a new listing, placed under writer.
  Device fresh = cast.DeviceOf(cast.forger, ByteString(31, 1));
  fresh.user = cast.writer.id;
  EXPECT_TRUE(PutDevice(doc, fresh).value());
  EXPECT_TRUE(Devices(doc).at(fresh.id).box_pub.empty());  // 31 bytes: listed without a box
  Device box = cast.DeviceOf(cast.writer, ByteString(32, 5), &cast.admin);
  box.id = fresh.id;
  EXPECT_FALSE(SetDeviceBox(doc, cast.scope, box).value());  // signed by another member
  box = cast.DeviceOf(cast.writer, ByteString(32, 5));
  box.id = fresh.id;
  // The binding covers the device id, so the box has to be signed again once the id has changed.
  box.box_sig = testing::Sign(cast.writer, DeviceBoxBinding(cast.scope, fresh.id, box.box_pub));
  EXPECT_TRUE(SetDeviceBox(doc, cast.scope, box).value());
  // The same valid box is refused the second time because a key is already listed; writer's own
  // device below is refused for the same reason.
  EXPECT_FALSE(SetDeviceBox(doc, cast.scope, box).value());
  EXPECT_FALSE(
      SetDeviceBox(doc, cast.scope, cast.DeviceOf(cast.writer, ByteString(32, 6))).value());
}

TEST(DevicesTest, ForwardOnlyTimes) {
  Cast cast;
  Doc base = cast.Manifest();
  const std::string id = cast.reader.device;
  using Setter = base::Result<bool> (*)(Doc&, const std::string&, int64_t);
  // Each setter is paired with the member it raises, so one loop covers all four.
  const std::pair<Setter, int64_t Device::*> fields[] = {
      {SetDeviceSeen, &Device::seen_at},
      {SetDeviceHeld, &Device::held_at},
      {SetDeviceHonors, &Device::honors},
      {SetDeviceWantsHeld, &Device::wants_held_since}};
  for (const auto& entry : fields) {
    Setter set = entry.first;
    int64_t Device::*field = entry.second;
    for (Doc& doc : Concurrently(
             base, [&](Doc& d) { ASSERT_TRUE(set(d, id, 10).value()); },
             [&](Doc& d) { ASSERT_TRUE(set(d, id, 20).value()); })) {
      // The forks wrote 10 and 20, and the larger wins in either merge order. After that 15 is
      // below it and refused, 21 is above it and written, and an unlisted id is never created.
      EXPECT_EQ(Devices(doc).at(id).*field, 20);
      EXPECT_FALSE(set(doc, id, 15).value());
      EXPECT_TRUE(set(doc, id, 21).value());
      EXPECT_FALSE(set(doc, "unknown", 30).value());
    }
  }
  EXPECT_TRUE(SetDeviceProtection(base, id, "keychain").value());
  EXPECT_FALSE(SetDeviceProtection(base, id, "keychain").value());
  // Clearing the mode counts as a change, unlike an empty name given to PutDevice.
  EXPECT_TRUE(SetDeviceProtection(base, id, "").value());
  EXPECT_FALSE(SetDeviceProtection(base, "unknown", "x").value());
}

TEST(DevicesTest, ActiveAndUnanswered) {
  Device d;
  // With both times at their default 0 the device would not be active, since 0 < 0 is false.
  d.added_at = 10;
  EXPECT_TRUE(d.Active());
  // A revocation at the very time of adding wins: 10 < 10 is false, so the device is inactive.
  d.revoked_at = 10;
  d.revoked_gen = 5;
  EXPECT_FALSE(d.Active());
  // The revocation calls for generation 5, so it is still open at 4 and answered once 5 is
  // reached.
  EXPECT_TRUE(d.RevocationUnanswered(4));
  EXPECT_FALSE(d.RevocationUnanswered(5));
}

}  // namespace
}  // namespace tavry::notedoc
