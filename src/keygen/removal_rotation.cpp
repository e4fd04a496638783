// Rotating the home key past removed members: the wait for the removal to reach their devices,
// and the rotation, which stays owed until a generation past the removal is taken up.
#include <fmt/format.h>

#include <chrono>

#include "base/log.h"
#include "keygen/home_keys.h"
#include "membership/members_list.h"
#include "notedoc/manifest/devices.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "syncround/vault_round.h"
#include "vsync/ids/note_ids.h"

namespace tavry::keygen {
namespace {

constexpr auto kRemovalDelivery = std::chrono::seconds(3);

}  // namespace

void HomeKeys::OweRemovalRotation(const OwedRemoval& removal) { removals_owed_.Record(removal); }

void HomeKeys::RotatePastRemoval(const std::string& member) {
  vault_.Background([this, member] {
    AwaitRemovalDelivered(member);
    RotatePastOwedRemovals();
  });
}

void HomeKeys::AwaitRemovalDelivered(const std::string& member) {
  auto doc = reconcile::ScopeStore::Of(vault_).Load(vsync::kHomeManifestID);
  syncround::VaultRound* round = syncround::VaultRound::Of(vault_);
  if (!doc.ok() || round == nullptr) return;
  int connected = 0;
  for (const auto& [hex, device] : notedoc::RawDevices(*doc)) {
    // A device id is sixteen bytes in hex, as a note id is.
    std::optional<vsync::DeviceID> id = vsync::ParseNoteIDHex(hex);
    if (device.user != member || !id) continue;
    if (round->sessions().Get(vault_.VaultId(), *id) != nullptr) ++connected;
  }
  if (connected == 0) return;
  if (!WaitUnlessStopped(kRemovalDelivery)) return;
  base::Logf(
      "[sync] the removal of {} was given {}s to reach their {} connected device(s); rotating",
      membership::Fingerprint(member), kRemovalDelivery.count(), connected);
}

void HomeKeys::RotatePastOwedRemovals() {
  reconcile::SyncLock::Exclusive locked = vault_.sync_lock().Exclude();
  // A generation the membership names already, rotated here before a restart or by another
  // device, may not be taken up yet at an opening; rotating from below it would repeat it.
  (void)AdoptHomeRotation();
  removals_owed_.ClearUpTo(vault_.sync().CurrentKeyring()->HomeKey().gen);
  const std::vector<OwedRemoval> owed = removals_owed_.Load();
  if (owed.empty()) return;
  if (auto rotated = RotateHomeGeneration(); !rotated.ok()) {
    for (const OwedRemoval& o : owed) {
      base::Logf(
          "[identity] {} is no longer accepted as a writer, but the vault's key could not be "
          "rotated, so they can still read what is written next: {}",
          membership::Fingerprint(o.member), rotated.error().Text());
    }
    return;
  }
  removals_owed_.ClearUpTo(vault_.sync().CurrentKeyring()->HomeKey().gen);
}

}  // namespace tavry::keygen
