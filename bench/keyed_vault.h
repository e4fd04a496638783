// A vault its owner founded with the home keys attached and `count` notes ("n0.md", ...), for the
// key benchmarks; aborts the benchmark when any step fails.
#ifndef TAVRY_BENCH_KEYED_VAULT_H_
#define TAVRY_BENCH_KEYED_VAULT_H_

#include <cstdlib>
#include <memory>
#include <string>

#include "keygen/home_keys.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "owner_vault.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "twodev/device.h"
#include "vident/roots.h"

namespace tavry::bench {

inline std::unique_ptr<reconcile::Coordinator> KeyedVault(
    const std::string& root, std::shared_ptr<const membership::VaultIdentity>& identity,
    int count) {
  const vident::Root person = vident::NewRoot().value();
  if (!twodev::MakeDevices({root}).ok()) std::abort();
  std::unique_ptr<reconcile::Coordinator> c = OpenSettledAt(
      root,
      AsOwner(root, person, identity, [](reconcile::Coordinator& v, reconcile::VaultSeams& s) {
        keygen::HomeKeys::AttachTo(v, s);
      }));
  membership::HomeRights::Of(*c)->AdoptMembershipNow();
  for (int i = 0; i < count; ++i) {
    if (!c->edits().CreateNote("n" + std::to_string(i) + ".md", "note " + std::to_string(i)).ok()) {
      std::abort();
    }
  }
  c->Checkpoint();
  return c;
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_KEYED_VAULT_H_
