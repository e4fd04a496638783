// A device of one vault as the program opens it: this person's identity, the home rights, the
// scope registry with sharing's refresh steps, in a folder of its own.
//
//   SharingDevice d;
//   vsync::ScopeID s = *ScopeFounding(*d.vault).CreateScope("Trip");
//   d.Reopen();
#ifndef TAVRY_SHARING_SHARING_VAULT_TEST_UTIL_H_
#define TAVRY_SHARING_SHARING_VAULT_TEST_UTIL_H_

#include <memory>

#include "identity/person_in_vault.h"
#include "membership/scopes/scope_registry.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/test_dir_test_util.h"
#include "sharing/sharing_steps.h"

namespace tavry::sharing {

struct SharingDevice {
  // `with_person` false: no identity folder, so the vault opens read-only.
  explicit SharingDevice(bool with_person = true);
  ~SharingDevice();
  SharingDevice(const SharingDevice&) = delete;
  SharingDevice& operator=(const SharingDevice&) = delete;

  void Open();
  void Close();
  void Reopen() {
    Close();
    Open();
  }
  vsync::KeyringPtr Ring() const;

  reconcile::TestDir identity_dir, vault_dir;
  std::shared_ptr<reconcile::PersonContext> person;
  std::shared_ptr<SharingSteps> steps;
  std::unique_ptr<reconcile::Coordinator> vault;
  identity::PersonInVault* self = nullptr;
  membership::ScopeRegistry* registry = nullptr;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SHARING_VAULT_TEST_UTIL_H_
