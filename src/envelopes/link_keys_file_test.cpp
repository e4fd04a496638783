/*
 * Drives LinkKeysFile against real files in fresh directories, with newly made device keys, and
 * checks both what loads back and what lies on the disk. Small helpers build link ids and keys
 * from one byte, so that expected values can be written inline. Where log lines matter, a
 * LogCapture is set up before the load that logs them. The last two tests cover two threads
 * sharing one LinkKeysFile and two devices sharing one file.
 */
#include "envelopes/link_keys_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry::envelopes {
namespace {

vsync::LinkID Link(uint8_t b) {
  vsync::LinkID id;
  id.bytes.fill(b);
  return id;
}

// Sets the first byte alone, which is enough to tell two keys apart.
base::Key32 Key(uint8_t b) {
  base::Key32 k;
  k.mutable_span()[0] = b;
  return k;
}

// Each call makes a new key pair, so what is sealed to one Device() does not open with the next; a
// test that reads back must hold on to its value.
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
                            // RememberEnvelope sets both keys, so an entry with its secret alone
                            // goes in through Update.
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

// The erase in Forget finds nothing and reports no change, so Update returns before the save and
// the file is not even created.
TEST(LinkKeysFile, ForgettingAnUnknownLinkWritesNothing) {
  reconcile::TestDir dir;
  LinkKeysFile file(dir.root());
  ASSERT_TRUE(file.Forget(Device(), Link(1)).ok());
  EXPECT_FALSE(base::ReadFile(dir.root() + "/links.json").ok());
}

// The failed parse gives an empty map, so the change starts from nothing and the new file holds
// one link.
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

// Moves on by one character after each find, so overlapping finds count as well: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

TEST(LinkKeysFile, AnUnreadableFileIsLoggedAtEveryReadAndKeptAsideOnce) {
  const std::string kUnreadable =
      "[links] links.json is unreadable; this device has forgotten where its links' bundles sit";
  const std::string kKept = "[links] links.json is unreadable; it is kept as links.json.unreadable";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"not json", "{not json"},
      {"links not a list", R"({"version": 1, "links": 3})"},
      {"over the size limit", std::string(kMaxLinkKeysBytes + 1, ' ') + "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reconcile::TestDir dir;
    const std::string path = dir.root() + "/links.json";
    ASSERT_TRUE(atomicfile::WriteFile(path, c.text, 0600).ok());
    LinkKeysFile file(dir.root());
    const vsync::DeviceFile device = Device();
    reconcile::LogCapture log;
    EXPECT_TRUE(file.Load(device).empty());
    EXPECT_TRUE(file.Load(device).empty());
    // Counted before the first change, since the load inside that change logs the line once more.
    EXPECT_EQ(Count(log.Text(), kUnreadable), 2u);
    ASSERT_TRUE(file.RememberEnvelope(device, Link(1), Key(1), Key(2)).ok());
    ASSERT_TRUE(file.RememberEnvelope(device, Link(2), Key(3), Key(4)).ok());
    EXPECT_EQ(file.Load(device).size(), 2u);
    EXPECT_EQ(*base::ReadFile(path + ".unreadable"), c.text);
    // The second change meets the file that the first one wrote, which parses, so nothing is kept
    // aside again.
    EXPECT_EQ(Count(log.Text(), kKept), 1u);
  }
}

TEST(LinkKeysFile, RememberingALinkTakenUpHereKeepsItsSecretOnce) {
  reconcile::TestDir dir;
  LinkKeysFile file(dir.root());
  const vsync::DeviceFile device = Device();
  vsync::LinkBody stub;
  stub.envelope = true;
  stub.grant.link = Link(5);
  const std::string text = *vsync::SealLink("pw", stub);
  const base::Key32 secret = *vsync::LinkSecret(text);

  EXPECT_TRUE(
      base::Is(file.RememberLink(device, "not a link", Link(5)).error(), vsync::ErrNotUsableLink));
  EXPECT_FALSE(base::Lstat(dir.root() + "/links.json").ok());
  ASSERT_TRUE(file.RememberLink(device, text, Link(5)).ok());
  // An atomic replacement puts another file under the name, so an unchanged inode number shows
  // that the second call wrote nothing.
  const ino_t written = base::Lstat(dir.root() + "/links.json")->st_ino;
  ASSERT_TRUE(file.RememberLink(device, text, Link(5)).ok());
  EXPECT_EQ(base::Lstat(dir.root() + "/links.json")->st_ino, written) << "written again";
  EXPECT_EQ(file.Secret(device, Link(5)), secret);
  EXPECT_EQ(LoadLinkSecrets(dir.root(), device).at(Link(5).String()), secret);
  EXPECT_FALSE(file.Secret(device, Link(6)).has_value());

  // A link minted here and taken up again keeps its envelope key under the new secret.
  ASSERT_TRUE(file.RememberEnvelope(device, Link(7), Key(1), Key(2)).ok());
  ASSERT_TRUE(file.RememberLink(device, text, Link(7)).ok());
  const LinkKeys keys = file.Load(device).at(Link(7).String());
  EXPECT_EQ(keys.secret, secret);
  EXPECT_EQ(keys.envelope, Key(2));
}

TEST(LinkKeysFile, ChangesFromTwoThreadsAtOnceLoseNone) {
  reconcile::TestDir dir;
  LinkKeysFile file(dir.root());
  const vsync::DeviceFile device = Device();
  constexpr int kEach = 500;
  // Each thread remembers a link and forgets it again, keeping every 50th.
  auto work = [&](uint8_t thread) {
    for (int i = 0; i < kEach; ++i) {
      vsync::LinkID link = Link(thread);
      // The index is spread over two bytes because values up to 499 do not fit in one: 450 gives 1
      // and 194. Byte 0 stays the thread's number, so the two threads never touch the same link.
      link.bytes[1] = static_cast<uint8_t>(i >> 8);
      link.bytes[2] = static_cast<uint8_t>(i);
      EXPECT_TRUE(file.RememberEnvelope(device, link, Key(1), Key(2)).ok());
      if (i % 50 != 0) {
        EXPECT_TRUE(file.Forget(device, link).ok());
      }
    }
  };
  std::thread a(work, 1), b(work, 2);
  a.join();
  b.join();
  // Each thread keeps i = 0, 50, ... 450, ten links, so 2 * 500 / 50 = 20 remain. A change lost
  // between the threads could drop a kept link or bring back a forgotten one.
  EXPECT_EQ(file.Load(device).size(), 2u * kEach / 50);
}

// The second change loads with `mine`, under which link 1 does not open, and so writes back link 2
// alone. The file itself parses, so no copy is kept aside.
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
