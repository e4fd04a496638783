// The role this person holds at a folder or note, from the home membership's rule table and the
// folder chain, with the overrides beside the ladder: a limited copy carries its limited role,
// and a device that has no identity, or whose identity the home membership does not record,
// acts as "owner".
//
//   RoleInputs in{.limited_role = "", .has_identity = true, .home = HomeDoc::kRead,
//                 .table = table.get(), .self_id = self_hex};
//   std::string role = RoleAlong(in, [&] { return ChainAt(registry, grafted, "Projects"); });
#ifndef TAVRY_MEMBERSHIP_RIGHTS_ROLE_QUERY_H_
#define TAVRY_MEMBERSHIP_RIGHTS_ROLE_QUERY_H_

#include <string>

#include "absl/functional/function_ref.h"
#include "membership/rights/chain.h"
#include "membership/rights/rule_table.h"

namespace tavry::membership::rights {

enum class HomeDoc {
  kAbsent,      // the store holds no home membership document yet
  kUnreadable,  // the store holds it but it does not load
  kRead,
};

struct RoleInputs {
  std::string limited_role;  // "" unless this copy of the vault is limited
  bool has_identity = false;
  HomeDoc home = HomeDoc::kAbsent;
  const RuleTable* table = nullptr;  // REQUIRES: set when `home` is kRead
  std::string self_id;               // this identity's member id, 32 hex digits
};

// The role along the chain `chain_source` gives; the source is called only when the vault holds
// rules. "" (no role) for a held but unreadable home document, a record of this identity that
// does not count, a broken chain, or a person who does not read there; "writer" for an empty
// role.
std::string RoleAlong(const RoleInputs& in, absl::FunctionRef<Chain()> chain_source);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_ROLE_QUERY_H_
