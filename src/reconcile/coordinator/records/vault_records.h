// The vault-wide records every device shares through the vault-settings document: the node and
// its port, the daily-notes folder, the saved views shared with the vault and the protection
// policy, taken up at open and whenever they change; also whether this device publishes the
// folder's name as the vault's.
//
//   (void)vault.records().SetVaultDailyFolder("Journal");
//   for (const SharedView& v : vault.records().SharedViews()) ...
//
// Thread safety: any thread while the vault is open; the hooks may be set while tasks run.
#ifndef TAVRY_RECONCILE_COORDINATOR_RECORDS_VAULT_RECORDS_H_
#define TAVRY_RECONCILE_COORDINATOR_RECORDS_VAULT_RECORDS_H_

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/records/settings_doc.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;

inline const base::Error ErrProtectionLocksOut = base::Error::New(
    "no device of this vault protects its keys yet, so requiring it would stop every one of them "
    "from syncing; protect this device's keys first");

class VaultRecords {
 public:
  // `cx` outlives the facet.
  explicit VaultRecords(VaultContext& cx) : cx_(cx) {}
  VaultRecords(const VaultRecords&) = delete;
  VaultRecords& operator=(const VaultRecords&) = delete;

  // ---- The home membership document ----
  // The document as the store's cache holds it; the store's error when it holds none or it does
  // not load.
  base::Result<std::shared_ptr<const crdt::Doc>> PeekManifest() const;
  // The membership document of `scope` as PeekManifest: the home one for the vault's own scope.
  base::Result<std::shared_ptr<const crdt::Doc>> PeekScopeManifest(
      const vsync::ScopeID& scope) const;
  // Whether the rights seam lets `member`, signing with `sign_pub`, speak as an owner of `scope`.
  bool OwnerStands(const vsync::ScopeID& scope, const std::string& member,
                   std::span<const uint8_t> sign_pub) const;
  // The one way the home membership document changes: loads a fresh copy for writing, runs
  // `edit` (which reports whether it changed anything) and, on a change, commits the document and
  // announces the commit to sync. Whether it committed; the store's and the edit's errors
  // unchanged, with nothing committed.
  using ManifestEdit = std::function<base::Result<bool>(crdt::Doc&)>;
  base::Result<bool> EditManifest(const ManifestEdit& edit);
  // The same for the membership document of a shared scope (the home one for the vault's own
  // scope).
  base::Result<bool> EditScopeManifest(const vsync::ScopeID& scope, const ManifestEdit& edit);
  // The same for a scope's profiles document (the home scope's too).
  base::Result<bool> EditScopeProfiles(const vsync::ScopeID& scope, const ManifestEdit& edit);
  // The membership documents of the shared scopes whose keys this device holds, by scope, as
  // the store's cache holds them; a scope whose document the store holds none of or cannot read
  // is left out.
  std::vector<std::pair<vsync::ScopeID, std::shared_ptr<const crdt::Doc>>> PeekScopeManifests()
      const;
  // What adopting the membership reads of the vault's keys, as they are now.
  struct HomeKeys {
    int64_t gen = 0;          // the current home key generation
    bool has_master = false;  // this device holds the vault master key
    bool limited = false;     // this copy of the vault is limited to another vault's scopes
  };
  HomeKeys HomeKeyFacts() const;
  // Where this device signs for the shared scope: the vault that holds it (the one its keys
  // name, else the vault this copy is limited to, else this one) and this device's id there (its
  // own id in this vault).
  struct ScopeVault {
    vsync::VaultID vault{};
    vsync::DeviceID device{};
  };
  ScopeVault ScopeVaultOf(const vsync::ScopeID& scope) const;

  // ---- Vault-wide settings ----
  // The one way a vault setting changes: loads the vault-settings document for writing, runs
  // `edit` (which reports whether it changed anything) and, on a change, commits the document
  // and announces the commit to sync. The store's and the edit's errors unchanged.
  using SettingsEdit = std::function<base::Result<bool>(crdt::Doc&)>;
  base::Result<void> EditVaultSettings(const SettingsEdit& edit);
  // One setting written through EditVaultSettings.
  base::Result<void> WriteVaultSetting(std::string_view key, std::string_view value);
  // ErrBadNodeAddress; blanks only clear the node. Applied to sync once written.
  base::Result<void> SetVaultCloudURL(std::string_view address);
  // ErrNotAPort outside 0..65535; 443 is stored as the default (the empty string).
  base::Result<void> SetVaultCloudWSPort(int port);
  // Right after open: the vault's node and port win where it has them; otherwise this device's
  // address is written into the vault (its port never is).
  void AdoptVaultSettings(std::string_view device_address, int device_port);
  void SetDailyFolderHook(std::function<void(const std::string&)> fn) {
    daily_folder_hook_.Set(std::move(fn));
  }
  base::Result<void> SetVaultDailyFolder(std::string_view folder);
  // Another device's change of the vault's daily-notes folder: the hook hears of it.
  void DailyFolderArrived(const std::string& folder) { daily_folder_hook_(folder); }
  // The vault's folder and whether it differs from this device's; with none, this device's is
  // written into the vault (unless empty) and returned.
  std::pair<std::string, bool> AdoptDailyFolder(std::string_view device_folder);
  // The node address and port in effect; the other fields empty.
  VaultSettings SettingsInEffect() const;

  // ---- Saved views shared with the vault ----
  std::vector<SharedView> SharedViews();
  // The same text as stored makes no commit.
  base::Result<void> PutSharedView(const SharedView& view);
  // An id without a view changes nothing.
  base::Result<void> DeleteSharedView(std::string_view id);
  void SetSavedViewsHook(std::function<void()> fn) { saved_views_hook_.Set(std::move(fn)); }
  // Another device may have changed the shared views: the hook hears of it.
  void SharedViewsArrived() { saved_views_hook_(); }

  // ---- Protection policy (protection.cpp) ----
  ProtectionPolicy Protection();
  // Refusals of the rotation right unchanged (ErrNoMembershipYet before any membership arrived);
  // ErrProtectionLocksOut when no device would comply. Adopted once written.
  base::Result<void> SetProtectionPolicy(bool required);
  void AdoptProtectionPolicy();
  // After this device's protection mode changed: publish it, then adopt the policy again.
  void ProtectionChanged();
  void PublishDeviceProtection();
  // True unless the vault requires protected keys and this device keeps its own unprotected.
  bool SyncAllowed() const;

  // ---- The vault's name (vault_name.cpp) ----
  // Whether this device is to publish the folder's name as the vault's: true at most until
  // VaultNameClaimed, for a folder the user named. Undecided while the local settings are
  // unreadable.
  bool VaultNameClaim();
  // After the person-set code published the name: the folder keeps it and publishes no more.
  void VaultNameClaimed();

 private:
  base::Result<void> MayRotateKey() const;
  base::Result<bool> EditMembershipDoc(const vsync::NoteID& id, const ManifestEdit& edit);

  VaultContext& cx_;
  AtomicHook<void(const std::string&)> daily_folder_hook_;
  AtomicHook<void()> saved_views_hook_;
  std::atomic<bool> protection_required_{false};
  std::atomic<bool> protection_complies_{false};
  std::atomic<int> name_claim_{0};  // 0 undecided, 1 nothing to publish, 2 to publish
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_RECORDS_VAULT_RECORDS_H_
