/*
 * Runs the person file functions on real files in temporary folders: reading back in each mode,
 * the exact error texts, sealing again after a mode change, failed saves, and the making of the
 * device file. Sets are compared by Fingerprint, and FileJson looks at the stored fields without
 * going through LoadPersonSet. Protection changes atrest state shared by the whole process, so a
 * test sets it around the calls that should see it.
 */
#include "identity/person_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/fs.h"
#include "identity/person_lock.h"
#include "reconcile/test_dir_test_util.h"
#include "vident/roots.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::identity {
namespace {

using reconcile::PersonContext;
using reconcile::TestDir;

// The process's at-rest protection for one test, put back to "none" afterwards.
class Protection {
 public:
  Protection(std::string_view mode, std::optional<base::Key32> key,
             std::vector<uint8_t> salt = {}) {
    Set(mode, key, salt);
  }
  // Resets to fixed values, not to those found at construction, so guards must follow one another:
  // one ending inside another's lifetime would clear the outer one's protection.
  ~Protection() { Set("none", std::nullopt, {}); }
  static void Set(std::string_view mode, std::optional<base::Key32> key,
                  const std::vector<uint8_t>& salt) {
    atrest::SetMode(mode);
    atrest::SetSalt(salt);
    atrest::Set(key);
  }
};

// The times are constants, so two calls give sets with equal fingerprints.
vsync::PersonSet SmallSet() {
  vsync::PersonSet set = EmptyPersonSet();
  vsync::RootEntry root;
  root.root.assign(32, 9);
  root.created_at = 1000;
  set.roots.push_back(root);
  vsync::PersonDevice dev;
  dev.id[0] = 1;
  dev.name = "laptop";
  dev.added_at = dev.updated_at = 2000;
  set.devices.push_back(dev);
  return set;
}

nlohmann::json FileJson(const TestDir& dir) {
  return nlohmann::json::parse(*base::ReadFile(PersonFilePath(dir.root())));
}

TEST(PersonSetDevices, MissingFileIsAnEmptySetAndTheFirstSavedEditMakesIt) {
  TestDir dir;
  PersonContext person(dir.root());
  auto set = LoadPersonSet(dir.root());
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_EQ(set->version, 1);
  EXPECT_TRUE(set->devices.empty());

  // The edit changes the set but returns false: the return value, not the change, decides whether
  // a file is written.
  auto unsaved = UpdatePersonSet(person, dir.root(), [](vsync::PersonSet& s) {
    s.devices.push_back({});
    return false;
  });
  ASSERT_TRUE(unsaved.ok());
  EXPECT_FALSE(unsaved->saved);
  EXPECT_FALSE(base::Lstat(PersonFilePath(dir.root())).ok());

  auto saved = UpdatePersonSet(person, dir.root(), [](vsync::PersonSet& s) {
    s = SmallSet();
    return true;
  });
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(saved->saved);
  struct stat st {};
  ASSERT_EQ(stat(PersonFilePath(dir.root()).c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(LoadPersonSet(dir.root())->Fingerprint(), SmallSet().Fingerprint());
}

TEST(PersonSetDevices, FilesInEachModeReadBackOrSayWhy) {
  base::Key32 key, other;
  key[0] = 1;
  other[0] = 2;
  const std::string protected_text = vident::ErrProtected.Text();
  struct Case {
    const char* name;
    const char* mode;
    // The keys in force at the save and at the load. They differ to act out a key that is absent
    // or wrong when the file is read, as in "keystore, key absent".
    std::optional<base::Key32> write_key, read_key;
    std::string planted;  // written over the file instead of saving, when not empty
    std::string want_error;
  };
  const Case cases[] = {
      {"none", "none", std::nullopt, std::nullopt, "", ""},
      {"keystore", "keystore", key, key, "", ""},
      {"passphrase", "passphrase", key, key, "", ""},
      {"keystore, key absent", "keystore", key, std::nullopt, "",
       protected_text + ": atrest: protected, and the key is not available"},
      {"passphrase, another key", "passphrase", key, other, "",
       protected_text + ": atrest: the key does not open this"},
      {"damaged JSON", "none", std::nullopt, std::nullopt, "{\"version\": 1,",
       "person.json is damaged: not valid JSON"},
      {"unknown mode", "none", std::nullopt, std::nullopt,
       R"({"version":1,"protection":{"mode":"vault"},"sealed":"AAAA"})",
       protected_text + ": mode \"vault\""},
  };
  const std::vector<uint8_t> salt(16, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    {
      // This guard ends with the block, before the one for reading is made, so the load sees
      // read_key alone.
      Protection p(c.mode, c.write_key, salt);
      ASSERT_TRUE(SavePersonSet(dir.root(), SmallSet()).ok());
      nlohmann::json file = FileJson(dir);
      EXPECT_EQ(file["version"], 1);
      EXPECT_EQ(file["protection"]["mode"], c.mode);
      EXPECT_EQ(file["warning"], std::string(kPersonFileWarning));
      const bool plain = std::string_view(c.mode) == "none";
      // Exactly one of the two forms is stored: "set" in mode "none", "sealed" in the others.
      EXPECT_EQ(file.contains("set"), plain);
      EXPECT_EQ(file.contains("sealed"), !plain);
      EXPECT_EQ(file["protection"].contains("salt"), true);
    }
    if (!c.planted.empty()) {
      // Replaces the file just saved. The "unknown mode" row runs with the process in "none", so
      // its error shows that the mode in the file is the one obeyed.
      ASSERT_TRUE(atomicfile::WriteFile(PersonFilePath(dir.root()), c.planted, 0600).ok());
    }
    // No salt is given here: loading the set needs the key but not the process's salt.
    Protection p(c.mode, c.read_key);
    auto got = LoadPersonSet(dir.root());
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(got->Fingerprint(), SmallSet().Fingerprint());
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Text(), c.want_error);
    }
  }
}

TEST(PersonSetDevices, ResealAfterAModeChangeOpensWithTheNewKeyOnly) {
  TestDir dir;
  PersonContext person(dir.root());
  ASSERT_TRUE(SavePersonSet(dir.root(), SmallSet()).ok());
  // Read under the old protection, before the guard below changes it; the write then seals the
  // same set under the new key.
  auto read = ReadPersonSetForReseal(person);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->exists);

  base::Key32 key;
  key[3] = 3;
  Protection p("keystore", key);
  ASSERT_TRUE(WritePersonSetForReseal(person, read->set).ok());
  EXPECT_EQ(FileJson(dir)["protection"]["mode"], "keystore");
  EXPECT_EQ(LoadPersonSet(dir.root())->Fingerprint(), SmallSet().Fingerprint());
  // The mode stays "keystore" and only the key goes, so the load must fail if the set is really
  // stored sealed.
  atrest::Set(std::nullopt);
  EXPECT_TRUE(base::Is(LoadPersonSet(dir.root()).error(), atrest::ErrNoKey));
}

TEST(PersonSetDevices, FailedSaveLeavesTheOldFileByteForByte) {
  TestDir dir;
  PersonContext person(dir.root());
  ASSERT_TRUE(SavePersonSet(dir.root(), SmallSet()).ok());
  const std::string before = *base::ReadFile(PersonFilePath(dir.root()));
  // Adds a device and asks for a save, so a save that went through would change the bytes compared
  // at the end.
  auto grow = [](vsync::PersonSet& s) {
    s.devices.push_back({});
    s.devices.back().id[0] = 7;
    return true;
  };
  {
    Protection p("keystore", std::nullopt);
    auto got = UpdatePersonSet(person, dir.root(), grow);
    ASSERT_FALSE(got.ok());  // the plain file still reads; the save refuses to write it plain
    EXPECT_EQ(got.error().Text(),
              vident::ErrProtected.Text() + ": writing person.json in mode \"keystore\"");
  }
  // Skipped for root, whom permission bits do not stop, so the update would succeed.
  if (geteuid() != 0) {  // a read-only folder refuses the replacement
    // Without write permission on the folder no new file can be put in place of the old one,
    // whatever the mode of person.json itself.
    ASSERT_EQ(chmod(dir.root().c_str(), 0500), 0);
    EXPECT_FALSE(UpdatePersonSet(person, dir.root(), grow).ok());
    // Write permission is given back so that the folder's entries can be removed again.
    ASSERT_EQ(chmod(dir.root().c_str(), 0755), 0);
  }
  // One comparison covers both failures, the missing key and the read-only folder.
  EXPECT_EQ(*base::ReadFile(PersonFilePath(dir.root())), before);
}

TEST(PersonSetDevices, PersonDeviceIsMadeOnceAndAProtectedOneIsNotReplaced) {
  TestDir dir;
  base::Key32 key;
  key[0] = 4;
  Protection p("device", key);
  auto made = LoadOrInitPersonDevice(dir.root());
  ASSERT_TRUE(made.ok()) << made.error().Text();
  const std::string bytes = *base::ReadFile(dir / "device.json");
  struct stat st {};
  ASSERT_EQ(stat((dir / "device.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The second call must read the stored file; making a new device would give another id.
  EXPECT_EQ(LoadOrInitPersonDevice(dir.root())->device_id, made->device_id);

  // Dropping the key leaves a file that is present but cannot be opened, which must give an error
  // and not a fresh device.
  atrest::Set(std::nullopt);
  auto locked = LoadOrInitPersonDevice(dir.root());
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().Text(), "vsync: device.json is protected and cannot be opened here");
  EXPECT_EQ(*base::ReadFile(dir / "device.json"), bytes);
}

}  // namespace
}  // namespace tavry::identity
