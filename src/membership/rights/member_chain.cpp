#include "membership/rights/member_chain.h"

#include <deque>
#include <map>
#include <vector>

#include "membership/rights/bindings.h"
#include "membership/rights/roles.h"

namespace tavry::membership::rights {
namespace {

bool MayCertify(const Member& signer, const Member& m) {
  const int rank = Rank(signer.role);
  return signer.origin.empty() && rank >= kManageRank && rank >= Rank(m.role);
}

}  // namespace

std::set<std::string> CertifiedMembers(const Membership& m, const Bytes& pinned) {
  const Bytes& founder = pinned.size() == 32 ? pinned : m.founder;
  std::set<std::string> certified;
  if (founder.size() != 32) return certified;

  std::map<std::string, std::vector<const Member*>> added_by;
  std::deque<const Member*> queue;
  for (const auto& [id, member] : m.members) {
    if (member.provisional || member.id != id) continue;
    if (member.added_by == id || member.added_by.empty()) {
      if (member.sign_pub == founder && VerifyMemberCert(m.scope_hex, founder, member)) {
        certified.insert(id);
        queue.push_back(&member);
      }
    } else {
      added_by[member.added_by].push_back(&member);
    }
  }
  // Breadth first from the founder records, each member reached at most once.
  while (!queue.empty()) {
    const Member* signer = queue.front();
    queue.pop_front();
    auto it = added_by.find(signer->id);
    if (it == added_by.end()) continue;
    for (const Member* child : it->second) {
      if (certified.count(child->id) || !MayCertify(*signer, *child)) continue;
      if (!VerifyMemberCert(m.scope_hex, signer->sign_pub, *child)) continue;
      certified.insert(child->id);
      queue.push_back(child);
    }
  }
  return certified;
}

}  // namespace tavry::membership::rights
