/*
 * Settles a role by tests in a fixed order: the cases without identity, home document, usable
 * record or rules return early, and only then is the chain fetched and the rules walked along it.
 */
#include "membership/rights/role_query.h"

#include "membership/rights/roles.h"

namespace tavry::membership::rights {
namespace {

std::string OrOwner(const std::string& limited) {
  return limited.empty() ? std::string(kOwner) : limited;
}

std::string OrWriter(const std::string& role) { return role.empty() ? std::string(kWriter) : role; }

}  // namespace

std::string RoleAlong(const RoleInputs& in, absl::FunctionRef<Chain()> chain_source) {
  if (!in.has_identity || in.home == HomeDoc::kAbsent) return OrOwner(in.limited_role);
  if (in.home == HomeDoc::kUnreadable || in.table == nullptr) return "";
  const RuleTable& t = *in.table;
  auto self = t.members.find(in.self_id);
  if (self == t.members.end()) return OrOwner(in.limited_role);
  // A record the chain does not reach (provisional, uncertified, rewritten) holds no rights.
  if (!t.certified.count(in.self_id)) return "";
  if (!t.HasRules()) return OrWriter(in.limited_role.empty() ? self->second.role : in.limited_role);

  const Chain chain = chain_source();
  if (chain.broken) return "";
  const FolderRights r = RightsAlong(t, chain.steps);
  const std::string& person = PersonKeyOf(self->second);
  // Must come before the role lookup: a denied person has to end here with no role, because a
  // missing entry in `roles` turns into "writer" below.
  if (!r.readers.count(person)) return "";
  auto role = r.roles.find(person);
  return OrWriter(role == r.roles.end() ? "" : role->second);
}

}  // namespace tavry::membership::rights
