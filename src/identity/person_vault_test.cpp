/*
 * Opens two vaults that share a person and one without, then checks who is listed, that the shared
 * person-level device is the same, and that one publication reaches both listed vaults before they
 * close.
 */
#include "identity/person_vault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "identity/person_in_vault.h"
#include "identity/person_merge.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::identity {
namespace {

using reconcile::TestDir;

std::unique_ptr<reconcile::Coordinator> OpenFor(const TestDir& dir,
                                                std::shared_ptr<reconcile::PersonContext> p) {
  reconcile::OpenOptions o = reconcile::Fast();
  o.person = p;
  // The lambda holds its own copy of the shared pointer, so the person outlives this function's
  // argument for as long as the options do.
  o.attach = [p](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    PersonInVault::AttachTo(v, seams);
    PersonVault::AttachTo(v, p);
  };
  return reconcile::OpenSettled(dir, std::move(o));
}

TEST(PersonSetDevices, OpenVaultsAreListedUntilTheyCloseAndPublishingReachesEach) {
  TestDir identity_dir, one, two, lone;
  auto person = std::make_shared<reconcile::PersonContext>(identity_dir.root());
  // Atomic because the hooks may run on the vaults' background tasks while the test thread reads
  // the counts.
  std::atomic<int> told{0}, changed{0};
  reconcile::PersonHooks hooks;
  hooks.tell_peers_person = [&](reconcile::Coordinator&) { ++told; };
  hooks.on_person_changed = [&] { ++changed; };
  person->SetHooks(std::move(hooks));

  auto a = OpenFor(one, person);
  auto b = OpenFor(two, person);
  auto without = OpenFor(lone, nullptr);  // no person: never listed
  EXPECT_EQ(person->OpenCoordinators().size(), 2u);
  EXPECT_EQ(PersonVault::Of(*without)->dir(), "");
  ASSERT_TRUE(PersonVault::Of(*a)->device().has_value());
  // Both vaults load the device from the same identity folder, so the ids must match.
  EXPECT_EQ(PersonVault::Of(*a)->device()->device_id, PersonVault::Of(*b)->device()->device_id);

  PublishPersonEverywhere(*person, identity_dir.root());
  // This hook counts once per publication, whereas `told` counts once per listed vault: 1 here
  // against 2 below.
  EXPECT_EQ(changed.load(), 1);
  ASSERT_TRUE(a->Close().ok());  // close waits for the vault's counted publication
  ASSERT_TRUE(b->Close().ok());
  // Read only after both closes, when no publication task is left running; a count of 3 would mean
  // the vault without a person was reached.
  EXPECT_EQ(told.load(), 2);
  EXPECT_TRUE(person->OpenCoordinators().empty());
  ASSERT_TRUE(without->Close().ok());
}

}  // namespace
}  // namespace tavry::identity
