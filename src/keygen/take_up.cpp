#include "keygen/take_up.h"

#include "membership/scopes/shared_keys_file.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "syncround/vault_round.h"

namespace tavry::keygen {

base::Result<void> TakeUpHomeGenerations(reconcile::Coordinator& vault,
                                         const GenerationKeys& keys) {
  if (keys.empty()) return base::Ok();
  const std::string hidden = vault.Root() + "/.tavry";
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile device, reconcile::ReadDeviceFile(hidden));
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  const vsync::ScopeID home = ring->HomeScope();
  std::shared_ptr<membership::ScopeKeysFile> file = membership::SharedScopeKeysFile(hidden);
  auto change = [&](membership::HeldKeys& held) -> base::Result<bool> {
    auto [entry, fresh] = held.try_emplace(home);
    if (fresh) entry->second = ring->HomeKeys();
    vsync::ScopeKeys& at = entry->second;
    for (const auto& [gen, key] : keys) {
      at.keys[gen] = key;
      if (gen > at.gen) at.gen = gen;
    }
    return true;
  };
  // Installed under the file's lock, so that the ring follows the order of the writes.
  auto written = [&](const membership::HeldKeys& held) {
    ring->SetHomeKeys(held.at(home));
    reconcile::ScopeStore::Of(vault).unopenable().ForgetUnopenable();
  };
  const uint16_t was = ring->HomeKey().gen;
  TAVRY_ASSIGN_OR_RETURN(membership::HeldKeys held, file->Update(device, change, written));
  (void)held;
  // The devices meet at a rendezvous that follows the current home key: one left registered at
  // the generation it moved past is found by none that came in at the new one, and hears neither
  // their news nor their pokes until its names are renewed minutes later.
  if (ring->HomeKey().gen != was) {
    if (syncround::VaultRound* round = syncround::VaultRound::Of(vault)) round->AnnounceAgain();
  }
  return base::Ok();
}

}  // namespace tavry::keygen
