/*
 * Turns a provisional member record into a certified one in place, after checking in the rule
 * table that the admitter may admit somebody of that role. Each refusal comes before the first
 * change, so an error leaves the document as it was.
 */
#include "membership/confirm_member.h"

#include "membership/rights/bindings.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/person_keys.h"
#include "membership/rights/roles.h"

namespace tavry::membership {

base::Result<bool> ConfirmMember(rights::Membership& doc, const rights::RuleTable& table,
                                 const std::string& key, const std::optional<Admitter>& admitter) {
  auto it = doc.members.find(rights::ResolveKey(table, key));
  if (it == doc.members.end() || !it->second.provisional) return false;
  rights::Member& m = it->second;
  const rights::Member* by = admitter ? table.Counting(admitter->id) : nullptr;
  if (by == nullptr || !table.PassesSignerTest(admitter->id) ||
      rights::Rank(by->role) < rights::Rank(m.role)) {
    return base::Error::New(std::string(kAdmitRefused));
  }
  // The mark and `added_by` are set before signing, because the binding is made from the record as
  // it stands.
  m.provisional = false;
  m.added_by = admitter->id;
  m.cert = rights::SignBinding(admitter->keys.priv.span(), rights::MemberBinding(doc.scope_hex, m));
  return true;
}

}  // namespace tavry::membership
