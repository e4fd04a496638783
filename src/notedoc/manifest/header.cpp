/*
 * Reads and writes the fields of the manifest's root `scope` map. Devices that create the map at
 * the same time leave several copies, so the readers go over what MapObjs lists, while a writer
 * puts into the single map MapObj returns. Writers decide by calling the readers, so a value found
 * in another copy also counts as recorded.
 */
#include "notedoc/manifest/header.h"

#include <algorithm>

#include "notedoc/note.h"

namespace tavry::notedoc {

namespace {

// A winning copy that lacks the field does not hide a value in a later one. When no copy has it
// the result is an empty T, so absent and empty look the same to callers.
template <typename T, typename Read>
T FirstOverCopies(const Reader& r, Read read) {
  for (ObjId copy : MapObjs(r, kRootObjId, "scope")) {
    T v = read(copy);
    if (!v.empty()) return v;
  }
  return T{};
}

// `recorded` is the reader's result over all copies. Both refusals come before MapObj, so a
// refused call does not create `scope`.
base::Result<bool> PutOnce(Doc& doc, std::string_view key, const ByteString& value,
                           const ByteString& recorded) {
  if (value.empty() || !recorded.empty()) return false;
  TAVRY_ASSIGN_OR_RETURN(MapObjResult scope, MapObj(doc, kRootObjId, "scope", true));
  doc.Put(scope.obj, key, crdt::NewBytes(value));
  CommitMembership(doc);
  return true;
}

}  // namespace

ByteString Founder(const Reader& r) {
  return FirstOverCopies<ByteString>(r, [&](ObjId c) { return BytesOf(r, c, "founder"); });
}

std::string ScopeIDHex(const Reader& r) {
  return FirstOverCopies<std::string>(r, [&](ObjId c) { return Str(r, c, "id"); });
}

ByteString ScopeVault(const Reader& r) {
  return FirstOverCopies<ByteString>(r, [&](ObjId c) { return BytesOf(r, c, "vault"); });
}

ByteString ScopeRealmClaim(const Reader& r) {
  return FirstOverCopies<ByteString>(r, [&](ObjId c) { return BytesOf(r, c, "realmClaim"); });
}

std::vector<ByteString> FounderClaims(const Reader& r) {
  std::vector<ByteString> out;
  for (ObjId copy : MapObjs(r, kRootObjId, "scope")) {
    for (const crdt::ScalarValue& v : Vals(r, copy, "founder")) {
      // Values of another kind are skipped before Bytes() is read as a key.
      if (v.Type() != crdt::ScalarType::kBytes || v.Bytes().empty()) continue;
      out.emplace_back(v.Bytes().begin(), v.Bytes().end());
    }
  }
  return out;
}

int64_t KeyGen(const Reader& r) {
  // Starting from 0 means negative values read as 0, so SetKeyGen refuses 0 and below even on a
  // new document.
  int64_t best = 0;
  for (ObjId copy : MapObjs(r, kRootObjId, "scope"))
    best = std::max(best, MaxInt(r, copy, "keyGen"));
  return best;
}

base::Result<bool> SetFounder(Doc& doc, const ByteString& key) {
  TAVRY_ASSIGN_OR_RETURN(MapObjResult scope, MapObj(doc, kRootObjId, "scope", true));
  SetSchemaVersion(doc, 1);
  if (!Founder(doc).empty() || key.empty()) return false;
  doc.Put(scope.obj, "founder", crdt::NewBytes(key));
  CommitMembership(doc);
  return true;
}

base::Result<bool> SetScopeID(Doc& doc, const std::string& id) {
  // Only the id now read is refused; a different one replaces it, unlike the fields that go
  // through PutOnce.
  if (id.empty() || id == ScopeIDHex(doc)) return false;
  TAVRY_ASSIGN_OR_RETURN(MapObjResult scope, MapObj(doc, kRootObjId, "scope", true));
  doc.Put(scope.obj, "id", crdt::NewStr(id));
  CommitMembership(doc);
  return true;
}

base::Result<bool> SetScopeVault(Doc& doc, const ByteString& vault) {
  return PutOnce(doc, "vault", vault, ScopeVault(doc));
}

base::Result<bool> SetScopeRealmClaim(Doc& doc, const ByteString& claim) {
  return PutOnce(doc, "realmClaim", claim, ScopeRealmClaim(doc));
}

base::Result<bool> SetKeyGen(Doc& doc, int64_t gen) {
  TAVRY_ASSIGN_OR_RETURN(MapObjResult scope, MapObj(doc, kRootObjId, "scope", true));
  // With 5 recorded, 4 and 5 are refused and 6 is written.
  if (KeyGen(doc) >= gen) return false;
  doc.Put(scope.obj, "keyGen", crdt::NewInt(gen));
  CommitMembership(doc);
  return true;
}

}  // namespace tavry::notedoc
