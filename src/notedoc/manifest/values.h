// How every reader of a scope manifest turns the values stored under one key, concurrent copies
// included, into one value, and the ladder of member roles:
//
//   Role role = MinRole(doc, member, "role");       // the lowest-ranked concurrent role
//   if (AdmitsOthers(role)) { ... }                  // admin, maintainer or owner
//
// Readers never fail: a missing key, a read error or an object under the key reads as empty, 0
// or false.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_VALUES_H_
#define TAVRY_NOTEDOC_MANIFEST_VALUES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "notedoc/containers.h"

namespace tavry::notedoc {

using Role = std::string;
using ByteString = std::vector<uint8_t>;

// reader 1, commenter 2, writer 3, admin 4, maintainer 5, owner 6; any other text 0 (letter
// case matters).
int Rank(std::string_view role);
// Rank 4 or more: the member may certify others.
bool AdmitsOthers(std::string_view role);

// The bytes of the winning value; empty for a value of another kind.
ByteString BytesOf(const Reader& r, ObjId obj, std::string_view key);
// True only when the winning value is the boolean true.
bool BoolOf(const Reader& r, ObjId obj, std::string_view key);
// The largest signed-integer content over the concurrent values, starting from 0.
int64_t MaxInt(const Reader& r, ObjId obj, std::string_view key);
// The lowest-ranked non-empty concurrent role; the earlier on equal rank.
Role MinRole(const Reader& r, ObjId obj, std::string_view key);
// True only when at least one value exists and every concurrent value is the boolean true.
bool ClearedWins(const Reader& r, ObjId obj, std::string_view key);

// The lower-ranked of two roles, `a` on equal rank; an empty role gives way to the other.
Role LowerRole(const Role& a, const Role& b);

// Commits "scope.membership" at the current time.
void CommitMembership(Doc& doc);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_VALUES_H_
