// The protection policy: whether the vault requires devices to protect their keys at rest, and
// how this device publishes its own protection in the vault's membership.
#include "atrest/atrest.h"
#include "base/log.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/device_roster.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

// An empty mode and kModeNone both count as unprotected; every other string counts as protecting,
// whatever its name.
bool Protects(std::string_view mode) { return !mode.empty() && mode != atrest::kModeNone; }

}  // namespace

base::Result<void> VaultRecords::MayRotateKey() const { return cx_.seams.rights->MayRotateKey(); }

// The requirement comes from the flag the last adoption stored, but the mode is read now. The
// answer can therefore differ from protection_complies_ until AdoptProtectionPolicy runs again.
ProtectionPolicy VaultRecords::Protection() {
  ProtectionPolicy p;
  p.required = protection_required_;
  p.mode = atrest::Mode();
  p.complies = !p.required || Protects(p.mode);
  // The same two conditions SetProtectionPolicy checks before it looks at the devices.
  p.may_change = cx_.docs->Peek(vsync::kHomeManifestID).ok() && MayRotateKey().ok();
  return p;
}

base::Result<void> VaultRecords::SetProtectionPolicy(bool required) {
  TAVRY_ASSIGN_OR_RETURN(auto membership, cx_.docs->Peek(vsync::kHomeManifestID));
  TAVRY_RETURN_IF_ERROR(MayRotateKey());
  // A requirement no device meets would stop every device from syncing, this one included, and
  // none could then learn that the requirement was lifted again.
  if (required && !Protects(atrest::Mode())) {
    bool any = false;
    // One device with a protecting mode is enough to allow the requirement, even when this device
    // has none.
    for (const auto& [device, mode] : DeviceProtections(*membership)) any = any || Protects(mode);
    if (!any) return ErrProtectionLocksOut;
  }
  // Lifting the requirement writes an empty value instead of deleting the key; adoption compares
  // with "protected", so both read as not required.
  TAVRY_RETURN_IF_ERROR(WriteVaultSetting(kProtectionKey, required ? "protected" : ""));
  AdoptProtectionPolicy();
  return base::Ok();
}

void VaultRecords::AdoptProtectionPolicy() {
  const bool required = LoadVaultSettings(*cx_.docs).protection == "protected";
  const bool complies = !required || Protects(atrest::Mode());
  // exchange stores the new value and yields the old one, so a call that changes nothing returns
  // below without logging. Both flags start false: a first adoption without a requirement turns
  // complies to true, yet matches neither message.
  const bool was_required = protection_required_.exchange(required);
  const bool was_complying = protection_complies_.exchange(complies);
  if (required == was_required && complies == was_complying) return;
  if (required && !complies) {
    base::Log(
        "[atrest] this vault requires that a device protects the keys it keeps on disk, and "
        "this one does not: it will not sync until it does");
  } else if (was_required && !was_complying && complies) {
    base::Log("[atrest] this device now protects its keys; syncing this vault resumes");
  }
}

// Compliance matters only under a requirement, so the initial state, with both flags false, allows
// sync.
bool VaultRecords::SyncAllowed() const { return !protection_required_ || protection_complies_; }

void VaultRecords::PublishDeviceProtection() {
  if (cx_.signer == nullptr) return;  // no identity here to publish under
  const std::string device = vsync::NoteHex(cx_.ring->device_id());
  const std::string mode = atrest::Mode();
  auto peeked = cx_.docs->Peek(vsync::kHomeManifestID);
  if (!peeked.ok()) return;
  auto entries = DeviceProtections(**peeked);
  auto entry = entries.find(device);
  // A device without an entry in the membership is not added here, and an entry that already holds
  // this mode needs no commit.
  if (entry == entries.end() || entry->second == mode) return;
  // With nothing recorded, an unprotected device stays silent unless protection is required. If a
  // protecting mode was recorded earlier, the entry is not empty and the change to unprotected is
  // published.
  if (!Protects(mode) && entry->second.empty() && !protection_required_) return;
  // The lambda gives the macros a result to return into, so each failure ends up in the one log
  // line below. It loads a writable copy because the peeked one is const.
  auto published = [&]() -> base::Result<void> {
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(vsync::kHomeManifestID));
    TAVRY_ASSIGN_OR_RETURN(bool changed, SetDeviceProtection(doc, device, mode));
    if (!changed) return base::Ok();
    TAVRY_RETURN_IF_ERROR(cx_.docs->Commit(doc, vsync::kHomeManifestID));
    cx_.Announce(vsync::kHomeManifestID);
    return base::Ok();
  }();
  if (!published.ok()) {
    base::Logf("[atrest] recording how this device protects its keys: {}",
               published.error().Text());
  }
}

void VaultRecords::ProtectionChanged() {
  // This step tests protection_required_ as the previous adoption left it. It returns no error, so
  // the adoption follows even when publishing failed.
  PublishDeviceProtection();
  AdoptProtectionPolicy();
}

}  // namespace tavry::reconcile
