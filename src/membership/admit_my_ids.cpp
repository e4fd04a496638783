#include "membership/admit_my_ids.h"

#include "membership/rights/bindings.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/roles.h"
#include "membership/rights/rule_table.h"

namespace tavry::membership {
namespace {

// The record of `u` that an admission may certify: active, its own and without a certificate.
rights::Member* Waiting(rights::Membership& doc, const vident::User& u) {
  auto it = doc.members.find(u.id.Hex());
  if (it == doc.members.end()) return nullptr;
  rights::Member& m = it->second;
  if (!m.Active() || !m.origin.empty() || !m.cert.empty()) return nullptr;
  return &m;
}

void Certify(rights::Member& m, const vident::User& by, const std::string& scope_hex) {
  m.provisional = false;
  m.added_by = by.id.Hex();
  m.cert = rights::SignBinding(by.sign_priv.span(), rights::MemberBinding(scope_hex, m));
}

// One admission, when one of `users` can make it now.
bool AdmitOne(rights::Membership& doc, std::span<const vident::User* const> users,
              const rights::Bytes& pinned) {
  const rights::RuleTable table = rights::RuleTableOf(doc, pinned);
  for (const vident::User* user : users) {
    const vident::User& u = *user;
    rights::Member* m = Waiting(doc, u);
    if (m == nullptr) continue;
    const rights::Bytes key(u.sign_pub.begin(), u.sign_pub.end());
    if (!doc.founder.empty() && doc.founder == key && m->sign_pub == key) {
      m->role = std::string(rights::kOwner);
      Certify(*m, u, doc.scope_hex);
      return true;
    }
    for (const vident::User* by : users) {
      const std::string id = by->id.Hex();
      if (by == user || !table.PassesSignerTest(id) ||
          rights::Rank(table.members.at(id).role) < rights::Rank(m->role)) {
        continue;
      }
      Certify(*m, *by, doc.scope_hex);
      return true;
    }
  }
  return false;
}

}  // namespace

bool AdmitMyIDs(rights::Membership& doc, std::span<const vident::User* const> users,
                const rights::Bytes& pinned) {
  bool waiting = false;
  for (const vident::User* u : users) waiting |= Waiting(doc, *u) != nullptr;
  if (!waiting) return false;  // the table, which checks every signature, is built only here
  bool changed = false;
  // Each admission certifies one record, so at most one round per user.
  for (size_t round = 0; round < users.size() && AdmitOne(doc, users, pinned); ++round) {
    changed = true;
  }
  return changed;
}

}  // namespace tavry::membership
