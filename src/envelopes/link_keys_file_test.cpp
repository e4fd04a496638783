#include "envelopes/link_keys_file.h"

#include <gtest/gtest.h>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::envelopes {
namespace {

vsync::LinkID Link(uint8_t b) {
  vsync::LinkID id;
  id.bytes.fill(b);
  return id;
}

base::Key32 Key(uint8_t b) {
  base::Key32 k;
  k.mutable_span()[0] = b;
  return k;
}

vsync::DeviceFile Device() { return *vsync::NewDeviceFile(); }

TEST(LinkKeysFile, KeepsEachLinksKeysSealedToTheDevice) {
  reconcile::TestDir dir;
  LinkKeysFile file(dir.root());
  const vsync::DeviceFile device = Device();
  EXPECT_TRUE(file.Load(device).empty());
  ASSERT_TRUE(file.RememberEnvelope(device, Link(1), Key(1), Key(2)).ok());
  // A link taken up elsewhere holds its secret alone.
  ASSERT_TRUE(file.Update(device,
                          [](LinkKeyMap& keys) -> base::Result<bool> {
                            keys[Link(2).String()] = LinkKeys{Key(3), std::nullopt};
                            return true;
                          })
                  .ok());
  LinkKeyMap keys = file.Load(device);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys.at(Link(1).String()).secret, Key(1));
  EXPECT_EQ(keys.at(Link(1).String()).envelope, Key(2));
  EXPECT_FALSE(keys.at(Link(2).String()).envelope.has_value());
  // Nothing of a key is in the file's text.
  const std::string text = *base::ReadFile(dir.root() + "/links.json");
  EXPECT_EQ(text.find(base::Base64Encode(Key(1).span())), std::string::npos);
  EXPECT_EQ(base::Lstat(dir.root() + "/links.json")->st_mode & 0777, 0600u);

  ASSERT_TRUE(file.Forget(device, Link(1)).ok());
  EXPECT_EQ(file.Load(device).count(Link(1).String()), 0u);
  // Another device's box key opens none of them.
  EXPECT_TRUE(file.Load(Device()).empty());
}

TEST(LinkKeysFile, ForgettingAnUnknownLinkWritesNothing) {
  reconcile::TestDir dir;
  LinkKeysFile file(dir.root());
  ASSERT_TRUE(file.Forget(Device(), Link(1)).ok());
  EXPECT_FALSE(base::ReadFile(dir.root() + "/links.json").ok());
}

TEST(LinkKeysFile, AnUnreadableFileIsLoggedAndReplacedAtTheNextChange) {
  reconcile::TestDir dir;
  ASSERT_TRUE(atomicfile::WriteFile(dir.root() + "/links.json", "{not json", 0600).ok());
  LinkKeysFile file(dir.root());
  const vsync::DeviceFile device = Device();
  reconcile::LogCapture log;
  EXPECT_TRUE(file.Load(device).empty());
  EXPECT_NE(log.Text().find("[links] links.json is unreadable; this device has forgotten where "
                            "its links' bundles sit"),
            std::string::npos);
  ASSERT_TRUE(file.RememberEnvelope(device, Link(1), Key(1), Key(2)).ok());
  EXPECT_EQ(file.Load(device).size(), 1u);
}

TEST(LinkKeysFile, AnEntrySealedToAnotherDeviceIsGoneAfterTheNextChange) {
  reconcile::TestDir dir;
  LinkKeysFile file(dir.root());
  const vsync::DeviceFile mine = Device(), other = Device();
  ASSERT_TRUE(file.RememberEnvelope(other, Link(1), Key(1), Key(2)).ok());
  ASSERT_TRUE(file.RememberEnvelope(mine, Link(2), Key(3), Key(4)).ok());
  EXPECT_TRUE(file.Load(other).empty());
  EXPECT_EQ(file.Load(mine).size(), 1u);
}

}  // namespace
}  // namespace tavry::envelopes
