/*
 * Rebuilds a vault's register entry from a blank one when the vault is deleted, either in a
 * document at hand or through the manager's edit.
 */
#include "orgs/register_deletion.h"

#include <string>

#include "reconcile/coordinator/person_set.h"

namespace tavry::orgs {

bool MarkDeletedIn(vsync::RealmDoc& doc, std::string_view vault_hex, int64_t at) {
  auto it = doc.vaults.find(std::string(vault_hex));
  if (it == doc.vaults.end() || it->second.deleted != 0) return false;
  const vsync::RealmVaultEntry& was = it->second;
  // Starting blank means that a field not copied below is dropped, including one added to the
  // entry type later.
  vsync::RealmVaultEntry gone;
  gone.vault = was.vault;
  gone.name = was.name;
  gone.node = was.node;
  gone.buckets = was.buckets;
  gone.deleted = at;
  gone.updated_at = reconcile::StampAfter(was.updated_at);
  // The reference above points into this slot, so it must not be read for the old values after
  // this move.
  it->second = std::move(gone);
  return true;
}

base::Result<void> MarkRealmVaultDeleted(const RealmManager& manager, std::string_view vault_hex,
                                         int64_t at, std::optional<RealmDocument> read) {
  auto edited = manager.EditDoc(
      [&](RealmDocument& d) { return MarkDeletedIn(d.doc, vault_hex, at); }, std::move(read));
  if (!edited.ok()) return edited.error();
  return base::Ok();
}

}  // namespace tavry::orgs
