// A deleted vault in the organisation's register: its entry keeps only what names the vault
// (id, name, node, buckets), with the deletion time; its keys, its master, its claim, its people
// and its sizes go, so the register no longer hands anybody a key to a vault that is gone.
//
//   TAVRY_RETURN_IF_ERROR(MarkRealmVaultDeleted(manager, base::Hex(vault_id), at));
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_REGISTER_DELETION_H_
#define TAVRY_ORGS_REGISTER_DELETION_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "orgs/realm_manager.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

// Replaces the register's entry of `vault_hex` by its deleted form at `at` (Unix ms), stamped
// past the entry's own stamp; whether it changed anything (not for a missing entry or one
// already marked deleted).
bool MarkDeletedIn(vsync::RealmDoc& doc, std::string_view vault_hex, int64_t at);

// MarkDeletedIn through `manager`'s edit of the people document, from `read` when the caller read
// it just now; its read and write errors.
base::Result<void> MarkRealmVaultDeleted(const RealmManager& manager, std::string_view vault_hex,
                                         int64_t at,
                                         std::optional<RealmDocument> read = std::nullopt);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REGISTER_DELETION_H_
