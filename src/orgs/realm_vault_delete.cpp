/*
 * Deletion runs from one read of the people document: that copy supplies the vault's entry, the
 * generation its keys are chosen by, and the starting point for the final register mark. One
 * timestamp is signed into each bucket's notice and then recorded in the register, so the two
 * agree.
 */
#include "orgs/realm_vault_delete.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/error_list.h"
#include "orgs/destroy_keys.h"
#include "orgs/realm_bucket_keys.h"
#include "orgs/register_deletion.h"
#include "syncround/node_deletion.h"
#include "vsync/keys/key_deletion.h"

namespace tavry::orgs {

base::Result<void> DeleteRealmVaultAs(std::string_view vault_hex, bool files, int64_t at,
                                      const RealmManager& manager) {
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, manager.ReadDoc());
  auto it = doc.doc.vaults.find(std::string(vault_hex));
  if (it == doc.doc.vaults.end() || it->second.deleted != 0) return base::Ok();
  // Refers into `doc`, so it must not be used once `doc` is moved into the final call.
  const vsync::RealmVaultEntry& entry = it->second;
  auto keys = DestroyKeysFor(doc.gen, manager, entry);
  if (!keys) return base::Error::New(kNotDeletableFromHereYet);
  base::ErrorList failed;
  // The home bucket comes first in the register and goes last.
  for (size_t i = entry.buckets.size(); i-- > 0;) {
    // Tested only at the home bucket, so one failure doesn't spare the other scope buckets: with
    // buckets 0, 1, 2 and 1 refused, 2 is already gone and 0 stays.
    if (i == 0 && !failed.empty()) break;
    const vsync::Hash32& bucket = entry.buckets[i];
    const RealmBucketKey& key = keys->at(bucket);
    const std::string notice = vsync::SignDeletion(key.key, at, files, bucket, key.cert);
    base::Result<void> gone = DeleteWithRealmKey(entry.node, key.key, bucket, base::Bytes(notice));
    if (!gone.ok()) failed.Add("bucket " + base::Hex(bucket), gone.error());
  }
  // Returning before the mark keeps `deleted` at 0, so a later call gets past the early return and
  // tries every bucket again.
  if (base::Result<void> joined = failed.Joined(); !joined.ok()) {
    return base::Error::Wrap(syncround::kDeletingAtNode, joined.error());
  }
  // The mark starts from the document read above; one another writer moved on is read again.
  return MarkRealmVaultDeleted(manager, vault_hex, at, std::move(doc));
}

base::Result<int64_t> DeleteRealmVault(reconcile::PersonContext& person, const std::string& dir,
                                       std::string_view org, std::string_view vault_hex,
                                       bool files) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager manager, RealmManager::Of(person, dir, org));
  const int64_t at = base::NowUnixMillis();
  TAVRY_RETURN_IF_ERROR(DeleteRealmVaultAs(vault_hex, files, at, manager));
  return at;
}

}  // namespace tavry::orgs
