// The vault-settings document: the one edit every vault-wide setting goes through, the node,
// port and daily-notes folder, their adoption at open, and the shared saved views.
#include <charconv>

#include "base/log.h"
#include "base/trim_space.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "vsync/ids/note_ids.h"
#include "wsconn/node_address.h"

namespace tavry::reconcile {

// Only an edit that reports a change is committed, and only a successful commit is announced. An
// edit returning false leaves no trace, and an error from loading, editing or committing returns
// before Announce.
base::Result<void> VaultRecords::EditVaultSettings(const SettingsEdit& edit) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(vsync::kVaultSettingsID));
  TAVRY_ASSIGN_OR_RETURN(bool changed, edit(doc));
  if (!changed) return base::Ok();
  TAVRY_RETURN_IF_ERROR(cx_.docs->Commit(doc, vsync::kVaultSettingsID));
  cx_.Announce(vsync::kVaultSettingsID);
  return base::Ok();
}

base::Result<void> VaultRecords::WriteVaultSetting(std::string_view key, std::string_view value) {
  return EditVaultSettings(
      [&](crdt::Doc& doc) { return notedoc::SetVaultSetting(doc, key, value); });
}

base::Result<void> VaultRecords::SetVaultCloudURL(std::string_view address) {
  address = base::TrimSpace(address);
  // Blank input trims to the empty string, which is accepted and recorded as the choice of no
  // node.
  if (!wsconn::ValidNodeAddress(address)) return ErrBadNodeAddress;
  TAVRY_RETURN_IF_ERROR(WriteVaultSetting(kCloudURLKey, address));
  // The live address follows the stored one: a failed write returns first and leaves the running
  // connection's address as it was.
  cx_.cloud.SetCloudURL(address);
  return base::Ok();
}

base::Result<void> VaultRecords::SetVaultCloudWSPort(int port) {
  if (port < 0 || port > 65535) return ErrNotAPort;
  // 443 is folded into 0, and 0 is stored as the empty string, so 443 and 0 both write "" while
  // 8443 writes "8443".
  if (port == 443) port = 0;
  TAVRY_RETURN_IF_ERROR(
      WriteVaultSetting(kCloudWSPortKey, port == 0 ? std::string() : std::to_string(port)));
  cx_.cloud.SetCloudWSPort(port);
  return base::Ok();
}

void VaultRecords::AdoptVaultSettings(std::string_view device_address, int device_port) {
  const VaultSettings s = LoadVaultSettings(*cx_.docs);
  // The device's port is a fallback that is applied but not recorded: vault 0 with device 8443
  // runs on 8443, and the vault still says 0.
  cx_.cloud.SetCloudWSPort(s.cloud_ws_port != 0 ? s.cloud_ws_port : device_port);
  device_address = base::TrimSpace(device_address);
  // The flag is tested rather than the text, so a recorded empty address still keeps the device's
  // own node out.
  if (s.cloud_url_set) {
    cx_.cloud.SetCloudURL(s.cloud_url);
  } else if (!device_address.empty()) {
    if (auto put = WriteVaultSetting(kCloudURLKey, device_address); !put.ok()) {
      base::Logf("[sync] recording this device's cloud node as the vault's: {}",
                 put.error().Text());
    }
    cx_.cloud.SetCloudURL(device_address);
  }
}

base::Result<void> VaultRecords::SetVaultDailyFolder(std::string_view folder) {
  return WriteVaultSetting(kDailyFolderKey, folder);
}

std::pair<std::string, bool> VaultRecords::AdoptDailyFolder(std::string_view device_folder) {
  const VaultSettings s = LoadVaultSettings(*cx_.docs);
  // The flag tells the caller that its own folder lost: vault "Daily Notes" against device "Other"
  // gives {"Daily Notes", true}.
  if (s.daily_folder_set) return {s.daily_folder, s.daily_folder != device_folder};
  if (!device_folder.empty()) {
    if (auto put = SetVaultDailyFolder(device_folder); !put.ok()) {
      base::Logf("[sync] recording this device's daily-notes folder as the vault's: {}",
                 put.error().Text());
    }
  }
  return {std::string(device_folder), false};
}

// Only the live address and port are filled in; the other fields keep their defaults, so this is
// no substitute for LoadVaultSettings.
VaultSettings VaultRecords::SettingsInEffect() const {
  VaultSettings s;
  s.cloud_url = cx_.cloud.CloudURL();
  s.cloud_ws_port = cx_.cloud.CloudWSPort();
  s.cloud_url_set = true;
  return s;
}

std::vector<SharedView> VaultRecords::SharedViews() { return LoadSharedViews(*cx_.docs); }

base::Result<void> VaultRecords::PutSharedView(const SharedView& view) {
  return WriteVaultSetting(std::string(kSharedViewPrefix) + view.id, EncodeSharedView(view));
}

base::Result<void> VaultRecords::DeleteSharedView(std::string_view id) {
  const std::string key = std::string(kSharedViewPrefix) + std::string(id);
  return EditVaultSettings([&](crdt::Doc& doc) { return notedoc::DeleteVaultSetting(doc, key); });
}

}  // namespace tavry::reconcile
