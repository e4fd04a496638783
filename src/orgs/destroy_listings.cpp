/*
 * Passes listings from a vault's node into a single edit of the people document; the edit's own
 * result says whether a key changed, and the edited document is dropped, so callers get only
 * success or the error.
 */
#include "orgs/destroy_listings.h"

namespace tavry::orgs {

base::Result<void> RecordListedDestroyKeys(const RealmManager& manager, std::string_view vault_hex,
                                           const std::vector<vsync::DestroyListing>& destroy,
                                           const std::vector<vsync::DestroyListing>& managers,
                                           int64_t now) {
  auto edited = manager.EditDoc([&](RealmDocument& d) {
    return vsync::MarkListedInRegister(d.doc, vault_hex, destroy, managers, now);
  });
  if (!edited.ok()) return edited.error();
  return base::Ok();
}

}  // namespace tavry::orgs
