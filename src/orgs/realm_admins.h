// An owner keeps the organisation's admins in order inside each edit of the people document:
// former admins are unmade at every node and the document re-keyed past their grant; owners'
// and admins' member keys are protected at every node; every admin gets, at the home node, a
// grant sealed to its box key carrying the document key, the tag key and a manager
// certificate, renewed when the document generation changes or 21 days or less are left.
//
//   bool changed = SettleAdmins(owner, doc);   // inside RealmManager::EditDoc
//
// Thread safety: any thread; no lock is held.
#ifndef TAVRY_ORGS_REALM_ADMINS_H_
#define TAVRY_ORGS_REALM_ADMINS_H_

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "orgs/realm_manager.h"
#include "vsync/realm/membership.h"
#include "vsync/realm/realm_doc.h"
#include "vsync/realm/realm_grant.h"

namespace tavry::orgs {

inline constexpr int64_t kGrantLife = 3'024'000'000;   // 35 days
inline constexpr int64_t kGrantRenew = 1'814'400'000;  // 21 days

// The owners' part of `sealed`, opened with the current keys, else the previous generation's.
// REQUIRES: `m.owner()`.
base::Result<vsync::OwnersPart> OpenOwners(const RealmManager& m, base::ByteSpan sealed);

// Changes only the document's generation and its owners' part; whether it changed them.
// REQUIRES: `m.owner()`.
bool SettleAdmins(const RealmManager& m, RealmDocument& doc);

// The grant waiting at the home node for this person's member key; nothing when none waits.
base::Result<std::optional<vsync::RealmGrant>> FetchGrant(const base::Key32& root,
                                                          const vsync::Membership& membership);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_REALM_ADMINS_H_
