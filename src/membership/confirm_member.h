// Confirming a provisional member: the record that adoption wrote for a device holding the
// vault key becomes a certified member, admitted by somebody who may admit that role.
//
//   auto changed = ConfirmMember(doc, *table, key, home_admitter);   // error when refused
#ifndef TAVRY_MEMBERSHIP_CONFIRM_MEMBER_H_
#define TAVRY_MEMBERSHIP_CONFIRM_MEMBER_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "membership/admitter.h"
#include "membership/rights/records.h"
#include "membership/rights/rule_table.h"

namespace tavry::membership {

inline constexpr std::string_view kAdmitRefused =
    "only an owner or an admin of this vault can invite people to it, and not to a role above "
    "their own";

// Resolves `key` (person_keys.h); no change and no error when it names no record or one that is
// not provisional. Otherwise `admitter` must count in `table`, be no inherited member, rank admin
// or above and at least the record's role, else kAdmitRefused; the record is then certified by
// the admitter (`AddedBy`, `Cert`) and its mark cleared.
base::Result<bool> ConfirmMember(rights::Membership& doc, const rights::RuleTable& table,
                                 const std::string& key, const std::optional<Admitter>& admitter);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_CONFIRM_MEMBER_H_
