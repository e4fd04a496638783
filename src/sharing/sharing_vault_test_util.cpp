#include "sharing/sharing_vault_test_util.h"

#include <gtest/gtest.h>

#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::sharing {

SharingDevice::SharingDevice(bool with_person) {
  if (with_person) person = std::make_shared<reconcile::PersonContext>(identity_dir.root());
  Open();
}

SharingDevice::~SharingDevice() { Close(); }

void SharingDevice::Open() {
  reconcile::OpenOptions o = reconcile::Fast();
  o.person = person;
  o.attach = [this](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    identity::PersonInVault& me = identity::PersonInVault::AttachTo(v, seams);
    membership::HomeSelf home = me.Self();
    std::shared_ptr<const membership::VaultIdentity> id = home.identity;
    membership::HomeRights::AttachTo(v, seams, std::move(home));
    steps = std::make_shared<SharingSteps>(v);
    membership::ScopeRegistry::AttachTo(
        v, seams,
        {.identity = std::move(id), .steps = steps, .user_in = [&me](const vsync::ScopeID& scope) {
           return me.IdentityIn(scope);
         }});
  };
  vault = reconcile::OpenSettled(vault_dir, std::move(o));
  self = identity::PersonInVault::Of(*vault);
  registry = membership::ScopeRegistry::Of(*vault);
}

void SharingDevice::Close() {
  if (vault == nullptr) return;
  EXPECT_TRUE(vault->Close().ok());
  vault.reset();
  self = nullptr;
  registry = nullptr;
}

vsync::KeyringPtr SharingDevice::Ring() const { return vault->sync().CurrentKeyring(); }

}  // namespace tavry::sharing
