// The `scope` header of a scope manifest: the founder key every member certificate chains to,
// the scope and vault ids, an organisation's claim and the current key generation.
//
//   if (!SetFounder(doc, founder_pub).ok()) ...   // written once
//   int64_t gen = KeyGen(doc);                     // the largest over every concurrent copy
//
// Readers visit every concurrent copy of `scope`, the winner first, and never fail. Writers put
// only what the reading does not already say, commit "scope.membership" once and return whether
// they did; a document error is returned and nothing is committed.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_HEADER_H_
#define TAVRY_NOTEDOC_MANIFEST_HEADER_H_

#include <string>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

// The first non-empty winning value over the copies of `scope`.
ByteString Founder(const Reader& r);
std::string ScopeIDHex(const Reader& r);
ByteString ScopeVault(const Reader& r);
ByteString ScopeRealmClaim(const Reader& r);
// Every non-empty concurrent `founder` of every copy: more than one means rival founders.
std::vector<ByteString> FounderClaims(const Reader& r);
// The largest `keyGen` over every copy and concurrent value; 0 when none.
int64_t KeyGen(const Reader& r);

// Raises `schema` to 1 first (left uncommitted when nothing else is written); false when a
// founder is recorded or `key` is empty.
base::Result<bool> SetFounder(Doc& doc, const ByteString& key);
// False for an empty id or the recorded one.
base::Result<bool> SetScopeID(Doc& doc, const std::string& id);
// Written once: false for empty bytes or when a value is recorded.
base::Result<bool> SetScopeVault(Doc& doc, const ByteString& vault);
base::Result<bool> SetScopeRealmClaim(Doc& doc, const ByteString& claim);
// Only raised.
base::Result<bool> SetKeyGen(Doc& doc, int64_t gen);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_HEADER_H_
