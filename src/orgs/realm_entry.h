// This owner's entry of an organisation in the person set, changed in place: the one way a
// rotation and its finishing move the organisation's generations on this person's devices.
//
//   base::Result<bool> saved = PutEntry(person, dir, m, [&](vsync::RealmEntry& e) {
//     e.pending_gen = 0;
//     return true;
//   });
//
// The edit sees the entry as the person set holds it at that moment, not as the manager read it
// earlier, and sets fields of it; it runs under the person lock and must not take it.
//
// Thread safety: any thread; edits are serialised by the person lock.
#ifndef TAVRY_ORGS_REALM_ENTRY_H_
#define TAVRY_ORGS_REALM_ENTRY_H_

#include <functional>
#include <string>

#include "base/result.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/person/person_records.h"

namespace tavry::orgs {

// Hands a copy of the entry of `m`'s organisation to `edit` and, when it reports a change, stores
// the copy in its place and publishes the saved set to the peers of this person's open vaults.
// Whether the set was saved; nothing changes when the set holds no such entry. The person set's
// load or save error. REQUIRES: `m.owner()`.
base::Result<bool> PutEntry(reconcile::PersonContext& person, const std::string& dir,
                            const RealmManager& m,
                            const std::function<bool(vsync::RealmEntry&)>& edit);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_ENTRY_H_
