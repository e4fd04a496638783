// Devices of one vault at the dev node (syncround/devices_test_util.h), each with an identity
// folder and person context of its own and the person in the vault attached: PersonInVault,
// PersonVault and the person hello's session wiring, then whatever `attach_person_` adds.
#ifndef TAVRY_IDENTITY_PERSON_NODE_TEST_UTIL_H_
#define TAVRY_IDENTITY_PERSON_NODE_TEST_UTIL_H_

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "identity/person_hello.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "identity/person_vault.h"
#include "syncround/devices_test_util.h"

namespace tavry::identity {

class PersonDevices : public syncround::testing::Devices {
 protected:
  // The vaults' sessions write the person's files until they close: closed before the identity
  // folders go, which would otherwise be made again.
  ~PersonDevices() override { CloseDevices(); }

  // `count` devices, each linked to the node, after one round, with every home session live.
  // `hooks` adds to each person's hooks beside the person hello's.
  void MakePersons(size_t count,
                   const std::function<void(reconcile::PersonHooks&, reconcile::PersonContext&)>&
                       hooks = nullptr) {
    for (size_t i = 0; i < count; ++i) {
      auto& dir = dirs_.emplace_back();
      persons_.push_back(std::make_shared<reconcile::PersonContext>(dir.root()));
      reconcile::PersonHooks made;
      InstallPersonHello(made);
      if (hooks) hooks(made, *persons_.back());
      persons_.back()->SetHooks(std::move(made));
    }
    attach_more_ = [this](reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                          syncround::testing::Device& d) {
      const std::shared_ptr<reconcile::PersonContext>& person = persons_[IndexOf(d)];
      seams.person = person;
      PersonInVault::AttachTo(vault, seams);
      PersonVault::AttachTo(vault, person);
      WirePersonHello(vault);
      if (attach_person_) attach_person_(vault);
    };
    Make(count);
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(Linked(i));
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(Round(i).ok());
    ASSERT_TRUE(EverySessionLive());
  }

  PersonVault& Pv(size_t i) { return *PersonVault::Of(*dev(i).vault); }
  vsync::PersonSet SetOf(size_t i) { return *LoadPersonSetLocked(*persons_[i], dirs_[i].root()); }

  std::function<void(reconcile::Coordinator&)> attach_person_;
  std::deque<reconcile::TestDir> dirs_;
  std::vector<std::shared_ptr<reconcile::PersonContext>> persons_;
};

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_NODE_TEST_UTIL_H_
