#include "membership/rights/member_chain.h"

#include "notedoc/manifest/member_cert.h"

namespace tavry::membership::rights {
namespace {

// Whether `member` may stand in the walk at all: a provisional record never does, nor one
// certified by an inherited record, since those certify nobody in this scope.
bool MayStand(const MemberMap& members, const std::string& id, const Member& member) {
  if (member.provisional || member.id != id) return false;
  if (member.added_by.empty() || member.added_by == id) return true;
  auto by = members.find(member.added_by);
  return by == members.end() || by->second.origin.empty();
}

}  // namespace

notedoc::Member ManifestMember(const Member& m) {
  notedoc::Member out = m;
  out.removed_by.clear();
  out.removal_sig.clear();
  out.removal_unverified = false;
  return out;
}

Bytes MemberBinding(std::string_view scope_hex, const Member& m) {
  return notedoc::MemberBinding(std::string(scope_hex), ManifestMember(m));
}

std::set<std::string> CertifiedMembers(const Membership& m, const Bytes& pinned) {
  const Bytes& founder = pinned.size() == 32 ? pinned : m.founder;
  std::set<std::string> certified;
  if (founder.size() != 32) return certified;

  notedoc::MemberMap members;
  for (const auto& [id, member] : m.members) {
    if (MayStand(m.members, id, member)) members.emplace(id, ManifestMember(member));
  }
  // The record carries no signed removals, so no certifier's removal cuts a chain here;
  // a removed member loses its rights by Active() instead. A link join passes by the grant its
  // admitter signed, through an invitation the document records.
  const notedoc::RemovalLedger no_removals;
  notedoc::ChainWalk walk(members, m.scope_hex, founder, notedoc::UserIDHex(founder),
                          notedoc::LinkRedeemed(m.scope_hex), m.invites, no_removals);
  for (const auto& [id, member] : members) {
    if (walk.Verify(id)) certified.insert(id);
  }
  return certified;
}

}  // namespace tavry::membership::rights
