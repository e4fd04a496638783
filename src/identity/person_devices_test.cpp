/*
 * Runs the edits and queries of the person's device list against a set stored in a test folder. A
 * typical test writes its own set, calls one edit, reads the set back from the file and checks how
 * often the publish hook fired. Calls that must change nothing are mostly checked by comparing the
 * file's bytes, which would also show a renewed stamp. Table rows share one fixture, so each row
 * rewrites the set and zeroes the counter before its call.
 */
#include "identity/person_devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "reconcile/coordinator/person_set.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::identity {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The ids differ in their first byte. kOld serves as the revoked device in some tests and as an id
// the set does not contain in others.
const vsync::VaultID kV1{1}, kV2{2};
const vsync::DeviceID kPhone{0xb1}, kTablet{0xc1}, kOld{0xd1};

// Both stamps start at 10, so a later updated_at above 10 proves that an edit touched the record.
// A nonzero `revoked` makes the device a revoked one.
vsync::PersonDevice Device(const vsync::DeviceID& id, std::vector<vsync::VaultID> in,
                           std::vector<vsync::VaultID> excluded = {}, int64_t revoked = 0) {
  vsync::PersonDevice d;
  d.id = cloudproto::DeviceID{id};
  d.name = "dev";
  d.added_at = d.updated_at = 10;
  d.revoked_at = revoked;
  for (const vsync::VaultID& v : in) d.in_vaults.push_back({v, cloudproto::DeviceID{id}, {7}});
  // Copied as a range because the record keeps its exclusions as raw 16-byte arrays, not as
  // VaultID values.
  d.excluded.assign(excluded.begin(), excluded.end());
  return d;
}

// Starts out with a master key and one scope chain, so that a test can see both of them dropped or
// kept.
vsync::VaultEntry Entry(const vsync::VaultID& id) {
  vsync::VaultEntry e;
  e.vault_id = id;
  e.name = "v";
  e.added_at = e.updated_at = 10;
  e.master = vsync::testing::KeyOf(9);
  vsync::ScopeKeysWire scope;
  scope.scope = {5};
  scope.gen = 1;
  e.scopes.push_back(scope);
  return e;
}

// One person's identity folder, its set written by the test, and how often it was published.
class PersonDevices : public ::testing::Test {
 protected:
  // Counts publications through the person's change hook. Loading the device also creates its key
  // file, so the edits later find the same id that Write puts into the set.
  PersonDevices() {
    reconcile::PersonHooks hooks;
    hooks.on_person_changed = [this] { ++published; };
    person->SetHooks(std::move(hooks));
    self = LoadOrInitPersonDevice(dir.root()).value().device_id;
  }
  // Writes `set` (this device's record first, holding `self_in`) as the folder's set.
  void Write(std::vector<vsync::PersonDevice> others, std::vector<vsync::VaultEntry> vaults,
             std::vector<vsync::VaultID> self_in = {}) {
    // Builds the whole set anew and saves it directly, not through UpdatePersonSet, so nothing
    // from an earlier table row survives.
    vsync::PersonSet set;
    set.devices.push_back(Device(self, std::move(self_in)));
    for (auto& d : others) set.devices.push_back(std::move(d));
    set.vaults = std::move(vaults);
    ASSERT_TRUE(SavePersonSet(dir.root(), set).ok());
  }
  // Reads the file again on each call, so expectations rest on what was saved and not on a set in
  // memory.
  vsync::PersonSet Set() { return LoadPersonSet(dir.root()).value(); }
  // The id must be in `s`, since the lookup's result is dereferenced unchecked; the reference
  // lives no longer than `s`.
  const vsync::PersonDevice& Rec(const vsync::PersonSet& s, const vsync::DeviceID& id) {
    return *s.Device(id);
  }

  // Declared before `person`, whose initializer already needs the folder's path.
  reconcile::TestDir dir;
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(dir.root());
  vsync::DeviceID self{};
  std::atomic<int> published{0};
};

// Checks that the list, the stamp and the publication move together: all three change or none
// does.
TEST_F(PersonDevices, ExclusionChangesOnlyWhenTheVaultsPresenceDoes) {
  struct Case {
    const char* name;
    bool exclude;
    std::vector<vsync::VaultID> before, after;
    vsync::DeviceID device = kPhone;
  };
  // `before` and `after` are the phone's exclusions in every row. The last row aims the call at a
  // device outside the set and checks that the phone's list is left alone.
  const Case cases[] = {
      {"excluding adds the vault", true, {kV2}, {kV2, kV1}},
      {"excluding again changes nothing", true, {kV1}, {kV1}},
      {"including drops every occurrence", false, {kV1, kV2, kV1}, {kV2}},
      {"including one not excluded changes nothing", false, {kV2}, {kV2}},
      {"an unknown device changes nothing", true, {kV2}, {kV2}, kOld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write({Device(kPhone, {kV1}, c.before)}, {Entry(kV1)});
    published = 0;
    ASSERT_TRUE(SetVaultExcluded(*person, c.exclude, c.device, kV1).ok());
    const vsync::PersonSet set = Set();
    const vsync::PersonDevice& rec = Rec(set, kPhone);
    EXPECT_THAT(rec.excluded, ::testing::UnorderedElementsAreArray(c.after));
    // The size is enough to tell a change here: adding goes from one vault to two, dropping both
    // copies goes from three to one, and the other rows keep their length.
    const bool changed = c.before.size() != c.after.size();
    EXPECT_EQ(rec.updated_at > 10, changed);
    EXPECT_EQ(published.load(), changed ? 1 : 0);
  }
}

TEST_F(PersonDevices, DeletionDropsKeysOnceAndKeepsTheVaultOffEveryLiveDevice) {
  // An entry deleted at 50 with its keys gone. deleted_files keeps its default, so the second row
  // can show that the later call's `true` does not replace it.
  vsync::VaultEntry deleted = Entry(kV1);
  deleted.deleted_at = deleted.forgotten_at = 50;
  deleted.master.reset();
  deleted.scopes.clear();
  struct Case {
    const char* name;
    vsync::VaultEntry entry;
    int64_t deleted_at, forgotten_at;
    bool files;
  };
  const Case cases[] = {
      {"a held vault", Entry(kV1), 99, 99, true},
      // The first deletion stands, and still reaches a device that does not keep it off yet.
      {"a vault deleted already", deleted, 50, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Covers the device states side by side: this device and the phone do not exclude the vault
    // yet, the tablet already does, and kOld was revoked at 20. The entry for kV2 is a bystander.
    Write({Device(kPhone, {kV1}), Device(kTablet, {kV1}, {kV1}), Device(kOld, {kV1}, {}, 20)},
          {c.entry, Entry(kV2)});
    published = 0;
    // Deletes at 99: the held entry takes 99 for both of its times, while the one deleted earlier
    // stays at 50.
    ASSERT_TRUE(MarkVaultDeleted(*person, 99, true, kV1).ok());
    const vsync::PersonSet set = Set();
    const vsync::VaultEntry& e = *set.Vault(kV1);
    EXPECT_EQ(e.deleted_at, c.deleted_at);
    EXPECT_EQ(e.forgotten_at, c.forgotten_at);
    EXPECT_EQ(e.deleted_files, c.files);
    EXPECT_FALSE(e.master.has_value());
    EXPECT_THAT(e.scopes, IsEmpty());
    // The neighbouring vault keeps its key, so the dropping is limited to the entry that was
    // named.
    EXPECT_TRUE(set.Vault(kV2)->master.has_value());
    EXPECT_THAT(Rec(set, self).excluded, ElementsAre(kV1));
    EXPECT_THAT(Rec(set, kPhone).excluded, ElementsAre(kV1));
    EXPECT_THAT(Rec(set, kTablet).excluded, ElementsAre(kV1));  // not twice
    EXPECT_THAT(Rec(set, kOld).excluded, IsEmpty());            // revoked: left as it is
    // One call publishes once, however many records it changed. In the second row the change is in
    // the devices' lists alone.
    EXPECT_EQ(published.load(), 1);
  }
  // A vault the set has no entry for: nothing changes, nothing is published.
  const std::string before = base::ReadFile(PersonFilePath(dir.root())).value();
  published = 0;
  // The devices must stay untouched too: an id without an entry may not slip into their
  // exclusions.
  ASSERT_TRUE(MarkVaultDeleted(*person, 99, true, vsync::VaultID{3}).ok());
  EXPECT_EQ(base::ReadFile(PersonFilePath(dir.root())).value(), before);
  EXPECT_EQ(published.load(), 0);
}

TEST_F(PersonDevices, ForgettingNeedsTheVaultOnNoLiveDevice) {
  vsync::VaultEntry forgotten = Entry(kV1);
  forgotten.forgotten_at = 5;
  vsync::VaultEntry deleted = Entry(kV1);
  // Only deleted_at is set, so this row checks that a deletion alone already counts as forgotten.
  deleted.deleted_at = 5;
  struct Case {
    const char* name;
    std::vector<vsync::PersonDevice> others;
    std::vector<vsync::VaultEntry> vaults;
    bool have_folder;
    // Two flags because there are three outcomes: forgotten, refused with an error, or, with both
    // false, a success that changes nothing.
    bool forgets, refused;
  };
  // The first two rows differ only in have_folder, which shows that the argument and not this
  // device's record decides whether it holds the vault.
  const Case cases[] = {
      {"only here, the folder gone", {}, {Entry(kV1)}, false, true, false},
      {"only here, the folder still here", {}, {Entry(kV1)}, true, false, true},
      {"held by another live device", {Device(kPhone, {kV1})}, {Entry(kV1)}, false, false, true},
      {"held only by a revoked device",
       {Device(kOld, {kV1}, {}, 20)},
       {Entry(kV1)},
       false,
       true,
       false},
      {"kept off the device that lists it",
       {Device(kPhone, {kV1}, {kV1})},
       {Entry(kV1)},
       false,
       true,
       false},
      {"an unknown vault", {Device(kPhone, {kV1})}, {Entry(kV2)}, false, false, false},
      {"forgotten already", {Device(kPhone, {kV1})}, {forgotten}, false, false, false},
      {"deleted already", {Device(kPhone, {kV1})}, {deleted}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This device lists both vaults in every row, so forgetting kV1 can be seen to remove one
    // listing and leave the other.
    Write(c.others, c.vaults, {kV1, kV2});
    const std::string before = base::ReadFile(PersonFilePath(dir.root())).value();
    published = 0;
    base::Result<void> forgot = ForgetVault(*person, c.have_folder, kV1);
    if (c.refused) {
      ASSERT_FALSE(forgot.ok());
      EXPECT_TRUE(base::Is(forgot.error(), ErrVaultStillHeld));
    } else {
      EXPECT_TRUE(forgot.ok()) << forgot.error().Text();
    }
    // Refusals and calls with nothing to do end here, with the file unchanged to the byte and no
    // publication.
    if (!c.forgets) {
      EXPECT_EQ(base::ReadFile(PersonFilePath(dir.root())).value(), before);
      EXPECT_EQ(published.load(), 0);
      continue;
    }
    const vsync::PersonSet set = Set();
    const vsync::VaultEntry& e = *set.Vault(kV1);
    EXPECT_GT(e.forgotten_at, 0);
    // The entry started at 10, so a higher stamp shows that forgetting marks it as updated.
    EXPECT_GT(e.updated_at, 10);
    EXPECT_FALSE(e.master.has_value());
    EXPECT_THAT(e.scopes, IsEmpty());
    // This device no longer says it uses the forgotten vault; the other stays.
    ASSERT_EQ(Rec(set, self).in_vaults.size(), 1u);
    EXPECT_EQ(Rec(set, self).in_vaults[0].vault, kV2);
    EXPECT_EQ(published.load(), 1);
  }
}

TEST_F(PersonDevices, RevokingKeepsTheFirstTimeAndRefusesSelfAndStrangers) {
  Write({Device(kPhone, {kV1})}, {Entry(kV1)});
  const std::string before = base::ReadFile(PersonFilePath(dir.root())).value();
  base::Result<void> own = RevokePersonDevice(*person, self);
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error().Text(),
            "this device cannot remove itself; remove it from another of yours");
  // kOld was not written into the set above, so it stands for a device this person does not have.
  base::Result<void> unknown = RevokePersonDevice(*person, kOld);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().Text(), "no such device");
  // Covers both refusals at once: neither the attempt on this device nor the one on the unknown id
  // may rewrite the file.
  EXPECT_EQ(base::ReadFile(PersonFilePath(dir.root())).value(), before);
  EXPECT_EQ(published.load(), 0);

  ASSERT_TRUE(RevokePersonDevice(*person, kPhone).ok());
  const int64_t first = Set().Device(kPhone)->revoked_at;
  EXPECT_GT(first, 0);
  // Revoking again is a success and not an error, but must leave the first time in place.
  ASSERT_TRUE(RevokePersonDevice(*person, kPhone).ok());
  EXPECT_EQ(Set().Device(kPhone)->revoked_at, first);
  // Two calls, two publications: revocation publishes at its end whether or not the device was
  // revoked before.
  EXPECT_EQ(published.load(), 2);
}

// The revoked device knows every live phrase's writer, so no phrase moves to a new writer: each
// is retired, as is a first-version seed, at the revocation's time.
TEST_F(PersonDevices, RevokingRetiresThePhrasesInsteadOfMovingTheirWriter) {
  Write({Device(kPhone, {kV1})}, {Entry(kV1)});
  vsync::RecoveryPhrase phrase;
  phrase.address = {1};
  phrase.writer = vsync::testing::KeyOf(2);
  // A recognisable generation, checked again after the revocation to show that the phrase was not
  // moved on.
  phrase.writer_gen = 3;
  phrase.created_at = 1;
  ASSERT_TRUE(UpdatePersonSet(*person, dir.root(), [&](vsync::PersonSet& set) {
                // Gives the set a first-version seed beside the phrase, since a revocation has to
                // clear both.
                set.recovery = vsync::PersonRecovery{vsync::testing::KeyOf(4), 1};
                return set.PutPhrase(phrase);
              }).ok());
  ASSERT_TRUE(RevokePersonDevice(*person, kPhone).ok());
  const vsync::PersonSet set = Set();
  EXPECT_TRUE(set.LivePhrases().empty());
  // A retired phrase stays in the list as a record, so the list still has one element although no
  // phrase is live.
  ASSERT_EQ(set.phrases.size(), 1u);
  EXPECT_EQ(set.phrases[0].retired_at, set.Device(kPhone)->revoked_at);
  EXPECT_EQ(set.phrases[0].writer_gen, 3u);
  // The writer key is wiped while generation 3 stays: the phrase ended where it was, with no
  // successor.
  EXPECT_TRUE(set.phrases[0].writer.IsZero());
  EXPECT_TRUE(set.recovery->seed.IsZero());
}

TEST_F(PersonDevices, OnNoDeviceCountsLiveHoldersAndThisDeviceOnlyWhenAsked) {
  vsync::PersonSet set;
  // No record counts as a holder at first: this device lists nothing, the phone lists kV1 but
  // excludes it, and kOld was revoked at 20.
  set.devices = {Device(self, {}), Device(kPhone, {kV1}, {kV1}), Device(kOld, {kV1}, {}, 20)};
  EXPECT_TRUE(OnNoDevice(false, set, self, kV1));
  EXPECT_FALSE(OnNoDevice(true, set, self, kV1));  // this device counts as holding it
  // The tablet is live, lists kV1 and does not exclude it, so this one record turns the answer
  // around.
  set.devices.push_back(Device(kTablet, {kV1}));
  EXPECT_FALSE(OnNoDevice(false, set, self, kV1));
  EXPECT_TRUE(OnNoDevice(false, set, self, kV2));
}

TEST(PersonDevicesWithoutFolder, EditsRefuseAndQueriesAnswerNone) {
  // A context built without a folder, which every call below has to notice before it does any
  // work.
  reconcile::PersonContext none;
  for (const base::Result<void>& r :
       {RevokePersonDevice(none, kPhone), SetVaultExcluded(none, true, kPhone, kV1),
        MarkVaultDeleted(none, 1, false, kV1), ForgetVault(none, false, kV1)}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Text(), "this build keeps no person set, so it cannot pair a device");
  }
  base::Result<vsync::PersonSet> set = LocalPersonSet(none);
  ASSERT_FALSE(set.ok());
  // The query answers with the reconcile error, whose text is shorter than the one the edits give.
  EXPECT_EQ(set.error().Text(), "this build keeps no person set");
  EXPECT_FALSE(HasPerson(none));
  EXPECT_FALSE(LocalPersonDevice(none).has_value());
}

TEST_F(PersonDevices, QueriesReadTheFolder) {
  EXPECT_FALSE(HasPerson(*person));  // a person-level key alone is no person
  // An empty JSON object is enough, because HasPerson looks only for the file and does not parse
  // it.
  ASSERT_TRUE(atomicfile::WriteFile(dir.root() + "/user.json", "{}", 0600).ok());
  EXPECT_TRUE(HasPerson(*person));
  EXPECT_EQ(LocalPersonDevice(*person), self);
  Write({Device(kPhone, {kV1})}, {Entry(kV1)});
  // Two devices: Write puts this device's own record ahead of the phone.
  EXPECT_EQ(LocalPersonSet(*person).value().devices.size(), 2u);
}

}  // namespace
}  // namespace tavry::identity
