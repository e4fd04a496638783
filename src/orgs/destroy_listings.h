// The destroy keys this device has just listed at a vault's node, recorded in the organisation's
// register so that its owners and admins can tell which buckets they can delete without the
// vault.
//
//   TAVRY_RETURN_IF_ERROR(RecordListedDestroyKeys(manager, base::Hex(vault_id), listed,
//                                                 managers_listed, base::NowMillis()));
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_DESTROY_LISTINGS_H_
#define TAVRY_ORGS_DESTROY_LISTINGS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "orgs/realm_manager.h"
#include "vsync/realm/destroy_marks.h"

namespace tavry::orgs {

// Marks `destroy` in the "destroy" keys and `managers` in the "managers" keys of the register's
// entry of `vault_hex` through `manager`'s edit of the people document, stamped at `now` or past
// the entry's own stamp. Writes nothing when no key changed, the entry is missing or it is
// deleted. The document's read and write errors.
base::Result<void> RecordListedDestroyKeys(const RealmManager& manager, std::string_view vault_hex,
                                           const std::vector<vsync::DestroyListing>& destroy,
                                           const std::vector<vsync::DestroyListing>& managers,
                                           int64_t now);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DESTROY_LISTINGS_H_
