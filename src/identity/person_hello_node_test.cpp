// Three devices of one person, each with its own identity folder and vault folder, meeting on
// live home-scope sessions through the dev node over TLS.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "identity/person_file.h"
#include "identity/person_node_test_util.h"
#include "identity/vault_in_person_set.h"
#include "vsync/person/person_set_test_util.h"

namespace tavry::identity {
namespace {

class PersonHelloNode : public PersonDevices {
 protected:
  static constexpr size_t kCount = 3;

  void SetUp() override { MakePersons(kCount); }

  size_t OtherRoots(size_t i) { return PersonInVault::Of(*dev(i).vault)->Current()->others.size(); }
};

TEST_F(PersonHelloNode, OneExchangeMakesThreeDevicesOnePerson) {
  // As pairing leaves them: every device's set lists the others' person devices, nothing more.
  for (size_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(UpdatePersonSet(*persons_[i], dirs_[i].root(), [&](vsync::PersonSet& set) {
                  for (size_t j = 0; j < kCount; ++j) {
                    if (j == i) continue;
                    set.devices.push_back(vsync::testing::RecordOf(*Pv(j).device()));
                  }
                  return true;
                }).ok());
  }
  // Not yet knowing which of the person's devices runs a peer, a hello goes to each of them.
  EXPECT_EQ(SealPerson(Pv(0), dev(1).id())[17], kCount - 1);

  // Each device records itself in this vault, as the program does at open, and tells its peers.
  for (size_t i = 0; i < kCount; ++i) AdoptPerson(Pv(i));
  ASSERT_TRUE(reconcile::Eventually([&] {
    for (size_t i = 0; i < kCount; ++i) {
      if (OtherRoots(i) != kCount - 1) return false;
    }
    const vsync::Hash32 first = SetOf(0).Fingerprint();
    for (size_t i = 1; i < kCount; ++i) {
      if (SetOf(i).Fingerprint() != first) return false;
    }
    return true;
  }));
  // Every identity now derives the same primary user, and a known peer hears one entry.
  const vident::UserID user = PersonInVault::Of(*dev(0).vault)->Current()->user.id;
  for (size_t i = 1; i < kCount; ++i) {
    EXPECT_EQ(PersonInVault::Of(*dev(i).vault)->Current()->user.id, user);
  }
  ASSERT_TRUE(reconcile::Eventually([&] {
    const std::vector<uint8_t> frame = SealPerson(Pv(0), dev(1).id());
    return !frame.empty() && frame[17] == 1;
  }));
}

}  // namespace
}  // namespace tavry::identity
