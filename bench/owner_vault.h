// A vault folder opened directly on a coordinator, for benchmarks below the front end: settled
// before it is measured, and, for those that need rights, with this device's person as the owner
// who founded it.
#ifndef TAVRY_BENCH_OWNER_VAULT_H_
#define TAVRY_BENCH_OWNER_VAULT_H_

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/key_files.h"
#include "vident/roots.h"

namespace tavry::bench {

// Stamps the new folder at root, opens it with `o` and settles it; aborts the benchmark when any
// step fails, since nothing after it would measure what it names.
inline std::unique_ptr<reconcile::Coordinator> OpenSettledAt(const std::string& root,
                                                             reconcile::OpenOptions o = {}) {
  if (!reconcile::StampNewVaultFolder(root + "/.tavry").ok()) std::abort();
  auto c = reconcile::Coordinator::Open(root, std::move(o));
  if (!c.ok() || !(*c)->Settle().ok()) std::abort();
  return *std::move(c);
}

// Options that make `person` the owner of the vault at root: their identity in it, set into
// `identity` once the vault's id is known, and the home rights on it; `more` attaches what the
// benchmark adds beside them.
inline reconcile::OpenOptions AsOwner(
    const std::string& root, const vident::Root& person,
    std::shared_ptr<const membership::VaultIdentity>& identity,
    std::function<void(reconcile::Coordinator&, reconcile::VaultSeams&)> more = {}) {
  reconcile::OpenOptions o;
  o.attach = [root, person, &identity, more = std::move(more)](reconcile::Coordinator& v,
                                                               reconcile::VaultSeams& seams) {
    identity = membership::IdentityIn(person, v.VaultId(),
                                      reconcile::ReadDeviceFile(root + "/.tavry").value());
    membership::HomeRights::AttachTo(
        v, seams, {.id = identity->user.id.Hex(), .pinned_founder = {}, .identity = identity});
    if (more) more(v, seams);
  };
  return o;
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_OWNER_VAULT_H_
