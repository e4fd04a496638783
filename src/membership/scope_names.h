// What people are called in a scope, read from its profiles document: a name that somebody who
// manages the scope gave (vouched) wins over the name a person gave themself (claimed).
//
//   NamingMembers scope = NamingMembersOf(manifest, pinned_founder);
//   ResolvedName n = ResolveName(&profiles, scope_hex, member_id, scope);
//
// Names come from other people's documents and reach notices, sentences, logs and the page, so a
// name counts only when it is valid UTF-8 of at most kMaxNameBytes bytes without control or
// bidirectional-override characters. A vouched name stands only while its giver is a current,
// certified member ranking admin or above.
//
// Thread safety: none needed; every function reads only what it is given.
#ifndef TAVRY_MEMBERSHIP_SCOPE_NAMES_H_
#define TAVRY_MEMBERSHIP_SCOPE_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "crdt/doc.h"
#include "membership/rights/records.h"
#include "notedoc/manifest/members.h"

namespace tavry::membership {

inline constexpr size_t kMaxNameBytes = 256;

struct ResolvedName {
  std::string value;     // empty: no name
  bool claimed = false;  // the subject's own self name rather than a vouched one
  friend bool operator==(const ResolvedName&, const ResolvedName&) = default;
};

// The members of a scope as naming reads them.
struct NamingMembers {
  notedoc::MemberMap members;  // every member, removals checked
  notedoc::MemberMap givers;   // the current, certified members ranking admin or above
};

// Certification is judged from `pinned` when it is 32 bytes, else from the document's founder.
NamingMembers NamingMembersOf(const crdt::Doc& manifest, const rights::Bytes& pinned);

// Whether `name` may be shown or recorded as somebody's name.
bool UsableName(std::string_view name);

// The first usable name a giver vouched for under the subject, then the record's link, then its
// person and that person's own link; empty without `profiles`. `record` is the subject's member
// record, empty when it is none.
std::string VouchedName(const crdt::Doc* profiles, const std::string& scope_hex,
                        const std::string& subject, const NamingMembers& scope,
                        const notedoc::Member& record);

// The vouched name, else the subject's own name verified under its member key; nothing without
// `profiles` (a subject that is no member has no claimed name).
ResolvedName ResolveName(const crdt::Doc* profiles, const std::string& scope_hex,
                         const std::string& subject, const NamingMembers& scope);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPE_NAMES_H_
