// After the organisation moved to a new generation, the keys its managers delete its vaults'
// buckets with follow it: each key granted on a bucket under the previous generation proves
// itself to the node and hands its right to the new generation's key, and the register then
// records the new key (uncertified, until a device of the vault certifies it again). A bucket
// whose replacement failed keeps the old key, and stays owed until a later pass.
//
//   bool paid = ReplaceDestroyKeys(owner, doc) && RekeyManagersDestroy(manager, doc);
//
// Thread safety: any thread; the document changes only through RealmManager::EditDoc.
#ifndef TAVRY_ORGS_DESTROY_REKEY_H_
#define TAVRY_ORGS_DESTROY_REKEY_H_

#include "orgs/realm_manager.h"

namespace tavry::orgs {

// The organisation's destroy keys of the previous generation, found granted on the buckets of
// `doc`'s live entries with a node, replaced by the current generation's; whether no bucket
// still owes one. True with nothing to do: not an owner, or no previous generation held.
bool ReplaceDestroyKeys(const RealmManager& manager, const RealmDocument& doc);

// The granted managers' keys of an older document generation than `doc`'s, replaced by those of
// `doc`'s generation; false when a replacement at a node or its recording failed (to be tried
// again). An element whose older document key this manager lacks, or whose key is not that
// key's, is passed over.
bool RekeyManagersDestroy(const RealmManager& manager, const RealmDocument& doc);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DESTROY_REKEY_H_
