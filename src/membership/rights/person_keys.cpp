/*
 * Matches member records to a person by PersonKeyOf and builds the wider lookups on that match.
 * PersonKeys walks the whole member map of a table, and ResolveKey reaches that walk only when the
 * key names no active record. The roster is read by HomeKnowsPerson alone.
 */
#include "membership/rights/person_keys.h"

namespace tavry::membership::rights {

std::vector<const Member*> PersonKeys(const RuleTable& t, const std::string& person) {
  std::vector<const Member*> out;  // the member map is ordered by key already
  for (const auto& [id, m] : t.members) {
    if (m.origin.empty() && PersonKeyOf(m) == person && t.Counting(id) != nullptr)
      out.push_back(&m);
  }
  return out;
}

std::string ResolveKey(const RuleTable& t, const std::string& key) {
  auto it = t.members.find(key);
  if (it != t.members.end() && it->second.Active()) return key;
  const auto keys = PersonKeys(t, key);
  // No successor and several successors both give the old key back, so the result does not tell a
  // caller which it was.
  return keys.size() == 1 ? keys.front()->id : key;
}

std::string HomePersonOf(const MemberMap& members, const std::string& key) {
  auto it = members.find(key);
  return it == members.end() ? key : PersonKeyOf(it->second);
}

bool HomeKnowsPerson(const Membership& m, const RuleTable& t, const std::string& person) {
  auto roster = m.roster.find(person);
  if (roster != m.roster.end() && roster->second.left_at == 0) return true;
  for (const auto& [id, rec] : t.members) {
    // Asks for certification, not Counting, so a removed member is still known.
    if (rec.origin.empty() && PersonKeyOf(rec) == person && t.certified.count(id)) return true;
  }
  return false;
}

bool PersonInAnyScope(std::span<const RuleTable* const> scopes, const std::string& person) {
  for (const RuleTable* t : scopes) {
    if (t != nullptr && !PersonKeys(*t, person).empty()) return true;
  }
  return false;
}

}  // namespace tavry::membership::rights
