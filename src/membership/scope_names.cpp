/*
 * Finds the name to show for a subject: a usable vouched one, else the subject's own claim.
 * NamingMembersOf reads the manifest into the members and the givers among them, and ResolveName
 * hands both to VouchedName, which tries several ids in turn. Both kinds of name pass through
 * UsableName, so an unusable one counts as missing and the search goes on.
 */
#include "membership/scope_names.h"

#include <vector>

#include "base/utf8.h"
#include "membership/manifest_read.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/roles.h"
#include "notedoc/manifest/profiles.h"

namespace tavry::membership {
namespace {

constexpr int kNamingRank = 4;  // admin

// Characters that would let a name reorder or hide the text around it.
bool Forbidden(char32_t r) {
  // Control characters on both sides of printable ASCII: 0x1F and 0x9F are refused, 0x20 and 0xA0
  // pass.
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return true;
  if (r >= 0x202A && r <= 0x202E) return true;  // embeddings and overrides
  if (r >= 0x2066 && r <= 0x2069) return true;  // isolates
  return r == 0x200E || r == 0x200F || r == 0x061C || r == 0x2028 || r == 0x2029;
}

// The subjects a vouched name is looked for under, in order.
std::vector<std::string> VouchSubjects(const std::string& subject, const NamingMembers& scope,
                                       const notedoc::Member& record) {
  std::vector<std::string> subjects{subject};
  if (!record.via_link.empty() && record.via_link != subject) subjects.push_back(record.via_link);
  if (!record.person.empty() && record.person != subject) {
    subjects.push_back(record.person);
    // The search goes one step beyond the person, to that member's own link, and follows no
    // further person from there.
    auto person = scope.members.find(record.person);
    if (person != scope.members.end() && !person->second.via_link.empty() &&
        person->second.via_link != record.person) {
      subjects.push_back(person->second.via_link);
    }
  }
  return subjects;
}

}  // namespace

NamingMembers NamingMembersOf(const crdt::Doc& manifest, const rights::Bytes& pinned) {
  NamingMembers scope{notedoc::Members(manifest), {}};
  const std::set<std::string> certified =
      rights::CertifiedMembers(ReadMembership(manifest), pinned);
  for (const auto& [id, m] : scope.members) {
    // Membership as it stands now decides, so demoting or removing a giver also ends the names
    // they gave.
    if (m.Active() && rights::Rank(m.role) >= kNamingRank && certified.contains(id)) {
      scope.givers.emplace(id, m);
    }
  }
  return scope;
}

bool UsableName(std::string_view name) {
  // An empty name passes, so callers test for emptiness themselves.
  if (name.size() > kMaxNameBytes || !base::ValidUTF8(name)) return false;
  for (size_t i = 0; i < name.size();) {
    const base::DecodedRune r = base::DecodeRune(name, i);
    if (Forbidden(r.rune)) return false;
    i += r.width;
  }
  return true;
}

std::string VouchedName(const crdt::Doc* profiles, const std::string& scope_hex,
                        const std::string& subject, const NamingMembers& scope,
                        const notedoc::Member& record) {
  if (profiles == nullptr) return "";
  for (const std::string& s : VouchSubjects(subject, scope, record)) {
    std::string name = notedoc::VerifiedGivenField(*profiles, scope_hex, s, "name", scope.givers);
    if (!name.empty() && UsableName(name)) return name;
  }
  return "";
}

ResolvedName ResolveName(const crdt::Doc* profiles, const std::string& scope_hex,
                         const std::string& subject, const NamingMembers& scope) {
  if (profiles == nullptr) return {};
  auto found = scope.members.find(subject);
  // A subject that is no member gets an empty record: a name vouched for its id can still be
  // found, but there is no key to verify a claim with.
  const notedoc::Member record = found == scope.members.end() ? notedoc::Member{} : found->second;
  if (std::string vouched = VouchedName(profiles, scope_hex, subject, scope, record);
      !vouched.empty()) {
    return {std::move(vouched), false};
  }
  std::string claimed =
      notedoc::VerifiedSelfField(*profiles, scope_hex, subject, "name", record.sign_pub);
  if (claimed.empty() || !UsableName(claimed)) return {};
  return {std::move(claimed), true};
}

}  // namespace tavry::membership
