/*
 * Decides whether a folder's name came from its vault, keeps that in the vault_name record of the
 * local settings, and renames closed folders by it. NameOriginOf returns the record or, lacking
 * one, makes it from the person set's entry; VaultNameToFollow then compares it with the folder's
 * present name. RenameVaultFolder moves the folder and rewrites the record under the vault's lock.
 * For an open vault, name_claim_ caches the outcome: 0 undecided, 1 nothing to publish, 2 a name
 * to publish.
 */
#include "reconcile/coordinator/vault_name.h"

#include <algorithm>

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/trim_space.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/vaultdir/state_seal.h"
#include "reconcile/vaultdir/vault_lock.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::reconcile {
namespace {

// A second folder of one name gets " 2", " 3", ...: at most this many are tried.
constexpr int kMaxSiblings = 1000;

bool IsCount(std::string_view digits) {
  return !digits.empty() && digits[0] != '0' &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string FolderOf(const std::string& root) { return base::BasePath(root); }

}  // namespace

std::string FolderNameFor(std::string_view vault_name) {
  std::string out(vault_name);
  std::replace(out.begin(), out.end(), '/', '-');
  std::replace(out.begin(), out.end(), '\\', '-');
  return std::string(base::TrimSpace(out));
}

std::optional<std::string> GivenName(std::string_view folder, const VaultEntry& entry) {
  std::vector<const std::string*> candidates{&entry.name};
  for (auto it = entry.prior_names.rbegin(); it != entry.prior_names.rend(); ++it) {
    candidates.push_back(&*it);
  }
  for (const std::string* name : candidates) {
    const std::string want = FolderNameFor(*name);
    if (want.empty() || !folder.starts_with(want)) continue;
    const std::string_view rest = folder.substr(want.size());
    // With want "Plans", the folder "Plans 2" leaves " 2" and matches; "Planss" leaves "s" and
    // "Plans " leaves no digits, so neither does. The vault's name is returned as the entry has
    // it, not in its folder form.
    if (rest.empty() || (rest[0] == ' ' && IsCount(rest.substr(1)))) return *name;
  }
  return std::nullopt;
}

// A name that the entry does not account for is the folder's own and still to be published (claim
// is true); with no entry at all it is its own without a claim.
localsettings::NameOrigin ResolveNameOrigin(std::string_view folder, const VaultEntry* entry) {
  if (entry == nullptr) return {true, false, "", ""};
  if (auto given = GivenName(folder, *entry)) {
    return {false, false, *given, std::string(folder)};
  }
  return {true, true, "", ""};
}

std::optional<localsettings::NameOrigin> NameOriginOf(const std::string& root, const PersonSet* set,
                                                      const vsync::VaultID& vault) {
  StateSeal seal(root + "/.tavry");
  auto settings = localsettings::Read(root, &seal);
  if (!settings.ok()) return std::nullopt;
  if (settings->vault_name) return settings->vault_name;
  const localsettings::NameOrigin origin =
      ResolveNameOrigin(FolderOf(root), set ? set->Find(vault) : nullptr);
  // The decision is returned even when it cannot be stored; the next call then finds no record and
  // decides again.
  if (auto written = WriteNameOrigin(root, origin); !written.ok()) {
    base::Logf("[person] recording where the vault's name came from: {}", written.error().Text());
  }
  return origin;
}

base::Result<void> WriteNameOrigin(const std::string& root, const localsettings::NameOrigin& o) {
  StateSeal seal(root + "/.tavry");
  auto updated = localsettings::Update(root, &seal, [&](auto& s) { s.vault_name = o; });
  if (!updated.ok()) return updated.error();
  return base::Ok();
}

std::string NameToFollow(const localsettings::NameOrigin& origin, std::string_view folder,
                         const VaultEntry& entry) {
  if (origin.own || entry.forgotten_at != 0 || entry.deleted_at != 0) return "";
  // A name equal to origin.from has already been followed, and a folder other than the recorded
  // one was renamed since and keeps its new name. With from "Ideas", folder "Ideas" and the entry
  // now "Plans", the answer is "Plans".
  if (entry.name.empty() || entry.name == origin.from || folder != origin.folder) return "";
  if (FolderNameFor(entry.name).empty()) return "";
  return entry.name;
}

std::optional<vsync::VaultID> FolderVaultID(const std::string& root) {
  auto bytes = base::ReadFile(root + "/.tavry/keyring.json");
  if (!bytes.ok()) return std::nullopt;
  auto file = vsync::ParseKeyring(*bytes);
  if (!file.ok() || vsync::IsZero(file->vault_id)) return std::nullopt;
  return file->vault_id;
}

std::string VaultNameToFollow(const std::string& root, PersonSets* sets) {
  auto vault = FolderVaultID(root);
  if (!vault || sets == nullptr) return "";
  auto set = sets->Load();
  if (!set.ok()) return "";
  auto origin = NameOriginOf(root, &*set, *vault);
  const VaultEntry* entry = set->Find(*vault);
  if (!origin || entry == nullptr) return "";
  return NameToFollow(*origin, FolderOf(root), *entry);
}

base::Result<void> FollowedVaultName(const std::string& root, std::string_view name) {
  return WriteNameOrigin(root, {false, false, std::string(name), FolderOf(root)});
}

base::Result<void> GivenVaultName(const std::string& root, const VaultEntry& entry) {
  if (entry.name.empty()) return WriteNameOrigin(root, {true, false, "", ""});
  return FollowedVaultName(root, entry.name);
}

base::Result<std::string> RenameVaultFolder(
    const std::string& root, std::string_view name,
    const std::function<void(std::string_view step)>& after_step) {
  auto step = [&](std::string_view s) {
    if (after_step) after_step(s);
  };
  const std::string base_name = FolderNameFor(name);
  if (base_name.empty()) return base::Error::New("the vault's name gives no folder name");
  TAVRY_ASSIGN_OR_RETURN(VaultLockPtr lock, AcquireVault(root + "/.tavry"));
  // The lock just taken counts as one holder, so more than one means that something else in this
  // process still holds the vault.
  if (lock->Holders() > 1) {
    lock->Release();
    return ErrVaultStillOpen;
  }
  step("locked");
  const std::string parent = base::DirPath(root);
  std::string moved;
  for (int n = 1; n <= kMaxSiblings && moved.empty(); ++n) {
    const std::string candidate = n == 1 ? base_name : fmt::format("{} {}", base_name, n);
    const std::string to = base::JoinPath(parent, candidate);
    // Reached when the folder already has the right name or is a numbered sibling whose lower
    // names are taken: "Plans 2" stays put while "Plans" exists, but moves to "Plans" when that is
    // free.
    if (to == root) {
      moved = root;
      break;
    }
    if (auto renamed = base::RenameNoReplace(root, to); renamed.ok()) {
      moved = to;
    } else if (!base::Is(renamed.error(), base::ErrExist)) {
      lock->Release();
      return renamed.error();
    }
  }
  if (moved.empty()) {
    lock->Release();
    return base::Error::New(
        fmt::format("no free folder name for the vault {} in {}", name, parent));
  }
  step("renamed");
  // The rename has already taken effect, so a failed sync, like a failed record below, is logged
  // and the new path is still returned.
  if (auto synced = base::SyncDir(parent); !synced.ok()) {
    base::Logf("[vault] making the rename of {} durable: {}", root, synced.error().Text());
  }
  step("synced");
  // Uses moved because root no longer names the folder; the record's folder is taken from that
  // path and may be "Plans 2" for the vault name "Plans".
  base::Result<void> recorded = FollowedVaultName(moved, name);
  if (!recorded.ok()) {
    base::Logf("[person] recording the vault's followed name: {}", recorded.error().Text());
  }
  step("recorded");
  lock->Release();
  return moved;
}

// ---- Publishing the folder's name ----

bool VaultRecords::VaultNameClaim() {
  const int state = name_claim_.load();
  if (state != 0) return state == 2;
  std::optional<PersonSet> set;
  if (cx_.seams.persons != nullptr) {
    if (auto loaded = cx_.seams.persons->Load(); loaded.ok()) set = std::move(*loaded);
  }
  auto origin = NameOriginOf(cx_.root, set ? &*set : nullptr, cx_.ring->vault_id());
  // The state stays 0 here, so a later call tries again.
  if (!origin) return false;
  int expected = 0;
  if (origin->own && origin->claim) {
    // The swap succeeds only from 0. If another thread decided meanwhile, its value stands, which
    // is why the state is loaded again for the answer.
    name_claim_.compare_exchange_strong(expected, 2);
    return name_claim_.load() == 2;
  }
  name_claim_.compare_exchange_strong(expected, 1);
  return name_claim_.load() == 2;
}

void VaultRecords::VaultNameClaimed() {
  int expected = 2;
  // Only the call that takes the state from 2 to 1 writes the record; repeated calls, and calls
  // with no claim pending, return here. The cleared claim in the record keeps a later opening from
  // publishing again.
  if (!name_claim_.compare_exchange_strong(expected, 1)) return;
  if (auto written = WriteNameOrigin(cx_.root, {true, false, "", ""}); !written.ok()) {
    base::Logf("[person] recording the vault's name as published: {}", written.error().Text());
  }
}

}  // namespace tavry::reconcile
