// The register's key upkeep: every live vault entry of the organisation's people document gets
// the destroy keys this manager can derive for its buckets (the organisation's, for an owner;
// the managers', for anyone holding the document's key), ready for a device of the vault to
// grant them at the node.
//
//   auto written = SettleRegisterKeys(manager, doc);   // doc: as this upkeep read it
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_REGISTER_KEYS_H_
#define TAVRY_ORGS_REGISTER_KEYS_H_

#include <optional>

#include "orgs/realm_manager.h"

namespace tavry::orgs {

// Fills the keys of every live entry of `doc` and stamps each entry that changed; whether any
// did.
bool FillRegisterKeys(RealmDocument& doc, const RealmManager& manager);

// FillRegisterKeys through `manager`'s edit of the people document. Nothing is asked of the node
// when `read` lacks nothing; a failure is logged and left to the next upkeep. The document as
// written, when this call wrote it.
std::optional<RealmDocument> SettleRegisterKeys(const RealmManager& manager,
                                                const RealmDocument& read);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REGISTER_KEYS_H_
