/*
 * Exercises loading, creating, locking and merging identity files in temporary folders, and the
 * per-scope device box pair. The failure tests compare user.json before and after, so that an
 * error which also rewrote the file is caught. The at-rest protection and the log sink belong to
 * the process, so Protected and LogLines set them in their constructors and reset them in their
 * destructors; a test must create them before the load they are to affect.
 */
#include "identity/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/fs.h"
#include "base/log.h"
#include "identity/log_lines_test_util.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::identity {
namespace {

using reconcile::PersonContext;
using reconcile::TestDir;

// The at-rest protection as the test left it, put back afterwards.
class Protected {
 public:
  explicit Protected(bool unlocked) {
    atrest::SetMode("device");
    base::Key32 key;
    key[0] = 7;
    atrest::Set(key);
    // Kept so that Unlock sets the same key again; a file sealed under it could not be opened with
    // another.
    key_ = key;
    if (!unlocked) atrest::Set(std::nullopt);
  }
  // Resets to no key and mode "none" rather than to saved values, so two of these must not overlap
  // in one process.
  ~Protected() {
    atrest::Set(std::nullopt);
    atrest::SetMode("none");
  }
  void Unlock() { atrest::Set(key_); }
  void Lock() { atrest::Set(std::nullopt); }

 private:
  base::Key32 key_;
};

vsync::DeviceFile Device() { return *vsync::NewDeviceFile(); }

// A 32-byte root with every byte equal to `fill`, so the order by bytes is the order of the fill
// values.
vident::RootEntry Entry(uint8_t fill, int64_t at) { return {base::SecretBytes(32, fill), at}; }

std::string Primary(const std::string& path) {
  auto roots = LocalRootsAt(path);
  return roots.empty() ? "" : base::Hex(roots.front().root);
}

std::string ReadAll(const std::string& path) {
  auto bytes = base::ReadFile(path);
  return bytes.ok() ? *bytes : "";
}

TEST(IdentityFounders, LoadIdentityAtTellsEachFailureAndCreatesOnlyOnFirstStart) {
  const vsync::VaultID space{1, 2, 3};
  struct Case {
    std::string name;
    std::function<void(const std::string& dir, vsync::DeviceFile& device)> setup;
    std::function<std::shared_ptr<PersonContext>(const std::string& dir)> person;
    std::string want;  // "" for success
  };
  auto at = [](const std::string& dir) { return std::make_shared<PersonContext>(dir); };
  // The two folder cases fail at different steps: without a folder function IdentityDir fails and
  // its error gets the prefix, while the empty folder passes that step and fails in RootPath,
  // whose text starts the message.
  const std::vector<Case> cases = {
      {"short signing key", [](const std::string&, vsync::DeviceFile& d) { d.sign_pub.resize(31); },
       at, "this device's key file could not be read, so it has no signing key"},
      {"no folder function", nullptr,
       [](const std::string&) { return std::make_shared<PersonContext>(); },
       "this device has no configuration folder to keep an identity in: this build cannot "
       "locate a configuration folder for identities"},
      {"empty folder", nullptr,
       [](const std::string&) { return std::make_shared<PersonContext>(""); },
       "this build cannot locate a configuration folder for identities"},
      {"damaged file",
       [](const std::string& dir, vsync::DeviceFile&) {
         ASSERT_TRUE(atomicfile::WriteFile(dir + "/user.json", "{not json", 0600).ok());
       },
       at,
       "this device's identity file is damaged (%s) — pair this device again from one of your "
       "others to restore it, or delete the file to start a new identity: "},
      {"a folder where the file goes",
       [](const std::string& dir, vsync::DeviceFile&) {
         ASSERT_TRUE(base::MakeDirs(dir + "/user.json", 0700).ok());
       },
       at,
       "this device's identity could not be read or written (%s) — check that the folder "
       "exists and is writable: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    vsync::DeviceFile device = Device();
    if (c.setup) c.setup(dir.root(), device);
    const std::string before = ReadAll(dir / "user.json");
    auto loaded = LoadIdentityAt(*c.person(dir.root()), "", space, device);
    ASSERT_FALSE(loaded.ok());
    std::string want = c.want;
    // The path is known only once the case's folder exists, so "%s" in the expected text is filled
    // in here.
    if (auto pos = want.find("%s"); pos != std::string::npos) {
      want.replace(pos, 2, dir / "user.json");
    }
    // Only the start is compared, because the expected text may stop where the underlying error's
    // own words begin.
    EXPECT_EQ(loaded.error().Text().substr(0, want.size()), want);
    EXPECT_EQ(ReadAll(dir / "user.json"), before);  // nothing made or rewritten
  }
}

TEST(IdentityFounders, LockedIdentityFileIsNamedAndLeftAlone) {
  TestDir dir;
  Protected protection(/*unlocked=*/true);
  PersonContext person(dir.root());
  // Creates the file while the key is set, so that the bytes read next are the sealed form.
  ASSERT_TRUE(LoadIdentityAt(person, "", {}, Device()).ok());
  const std::string sealed = ReadAll(dir / "user.json");
  protection.Lock();
  auto loaded = LoadIdentityAt(person, "", {}, Device());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().Text().rfind("this device's identity is protected and has not been "
                                        "unlocked (" +
                                            (dir / "user.json") + ")",
                                        0),
            0u)
      << loaded.error().Text();
  // AdoptRootsAt cannot parse the locked file and has to stop there; merging into an empty set
  // instead would replace the person's roots with this one entry.
  auto adopted = AdoptRootsAt(dir / "user.json", {Entry(1, 1)});
  ASSERT_FALSE(adopted.ok());
  EXPECT_EQ(
      adopted.error().Text().rfind("reading " + (dir / "user.json") + " (not overwriting it): ", 0),
      0u);
  EXPECT_EQ(ReadAll(dir / "user.json"), sealed);
}

TEST(IdentityFounders, FirstStartMakesOneRootAndSaysSoOnce) {
  TestDir dir;
  LogLines log;
  PersonContext person(dir.root());
  const vsync::DeviceFile device = Device();
  const vsync::VaultID space{9};
  auto first = LoadIdentityAt(person, "", space, device);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  // The second load finds the file, so `created` is false and the line counted below stays at one.
  auto again = LoadIdentityAt(person, "", space, device);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(log.Count("[identity] new identity created at " + (dir / "user.json") +
                      " — it is NOT stored in any vault, so a vault backup does not include it"),
            1);
  struct stat st {};
  ASSERT_EQ(stat((dir / "user.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(first->others.empty());
  EXPECT_EQ(first->entries.size(), 1u);
  EXPECT_EQ(first->user.id, again->user.id);
  EXPECT_EQ(first->user.id, vident::DeriveUser(first->root, space, 0).id);
  EXPECT_EQ(first->path, dir / "user.json");
  EXPECT_EQ(first->device_id, device.device_id);
  EXPECT_TRUE(first->VerifyCertificate(42, first->Certificate(42)));
  EXPECT_FALSE(first->VerifyCertificate(43, first->Certificate(42)));
}

TEST(IdentityFounders, AdoptRootsAtBringsTwoFoldersToOnePrimary) {
  TestDir a, b;
  // Neither folder has a file yet, so these adoptions create them, each with one root of a
  // different time.
  ASSERT_TRUE(AdoptRootsAt(a / "user.json", {Entry(0x50, 2000)}).value());
  ASSERT_TRUE(AdoptRootsAt(b / "user.json", {Entry(0x60, 3000)}).value());
  auto hex = [](uint8_t fill) { return base::Hex(std::vector<uint8_t>(32, fill)); };
  struct Case {
    std::string name;
    std::vector<vident::RootEntry> entries;
    bool changed;
    uint8_t primary, first_other;  // the roots' fill bytes afterwards
  };
  // The rows run in order on the same file, each starting from what the one before left. The third
  // adds 0x10 at 1000, equal to 0x70's time, and wins by its lower bytes. In the last, 0x10
  // arrives with time 5 but is already held, so the file does not change.
  const std::vector<Case> cases = {
      {"nothing", {}, false, 0x50, 0},
      {"an older root", {Entry(0x70, 1000)}, true, 0x70, 0x50},
      {"equal time, lower bytes", {Entry(0x10, 1000)}, true, 0x10, 0x70},
      {"a 31-byte entry", {{base::SecretBytes(31, 0x01), 1}}, false, 0x10, 0x70},
      {"duplicates", {Entry(0x10, 5), Entry(0x10, 5), Entry(0x70, 1000)}, false, 0x10, 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = ReadAll(a / "user.json");
    auto changed = AdoptRootsAt(a / "user.json", c.entries);
    ASSERT_TRUE(changed.ok()) << changed.error().Text();
    EXPECT_EQ(*changed, c.changed);
    if (!c.changed) {
      EXPECT_EQ(ReadAll(a / "user.json"), before);
    }
    const std::vector<vident::RootEntry> roots = LocalRootsAt(a / "user.json");
    EXPECT_EQ(base::Hex(roots.front().root), hex(c.primary));
    if (c.first_other != 0) {
      EXPECT_EQ(base::Hex(roots.at(1).root), hex(c.first_other));
    }
  }
  // The two devices exchange what they hold: both end with every root, the same primary and the
  // same user in every space.
  ASSERT_TRUE(AdoptRootsAt(b / "user.json", LocalRootsAt(a / "user.json")).value());
  // Folder b now holds all four roots, so this adds 0x60 alone to a. Both end in the order 0x10
  // (1000), 0x70 (1000), 0x50 (2000), 0x60 (3000): one primary and three others.
  ASSERT_TRUE(AdoptRootsAt(a / "user.json", LocalRootsAt(b / "user.json")).value());
  EXPECT_EQ(Primary(a / "user.json"), Primary(b / "user.json"));
  EXPECT_EQ(LocalRootsAt(a / "user.json").size(), 4u);
  PersonContext pa(a.root()), pb(b.root());
  for (const vsync::VaultID& space : {vsync::VaultID{1}, vsync::VaultID{2}}) {
    // The two devices differ, yet the users match: they come from the roots and the space, not
    // from device keys.
    auto ia = LoadIdentityAt(pa, "", space, Device());
    auto ib = LoadIdentityAt(pb, "", space, Device());
    ASSERT_TRUE(ia.ok() && ib.ok());
    EXPECT_EQ(ia->user.id, ib->user.id);
    ASSERT_EQ(ia->others.size(), 3u);
    EXPECT_EQ(ia->OtherIDs(), ib->OtherIDs());
  }
}

TEST(IdentityFounders, ScopeDeviceBoxIsOnePairPerScope) {
  const vsync::DeviceFile device = Device();
  auto [pub_a, priv_a] = ScopeDeviceBox(device, vsync::ScopeID{1});
  auto [pub_b, priv_b] = ScopeDeviceBox(device, vsync::ScopeID{2});
  EXPECT_NE(pub_a, pub_b);
  EXPECT_EQ(ScopeDeviceBox(device, vsync::ScopeID{1}).first, pub_a);
  EXPECT_EQ(base::X25519Base(priv_a.span()), pub_a);
}

}  // namespace
}  // namespace tavry::identity
