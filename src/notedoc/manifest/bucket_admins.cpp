#include "notedoc/manifest/bucket_admins.h"

#include <algorithm>
#include <charconv>

#include "base/crypto.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {

namespace {

constexpr std::string_view kBucketAdminLabel = "tavry/bucket-admin-key/v1";

// A from-generation key: decimal, fitting a signed 64-bit number, not negative.
std::optional<int64_t> ParseFrom(const std::string& key) {
  int64_t v = 0;
  const char* end = key.data() + key.size();
  auto [ptr, ec] = std::from_chars(key.data(), end, v);
  if (key.empty() || ec != std::errc() || ptr != end || v < 0) return std::nullopt;
  return v;
}

// The owner test: an owner with a 32-byte key who signed this record, still active, whose chain
// stands. Being active is asked as the manifest reads now: a record carries no signed time to
// judge it by, and a removed owner must lose the bucket.
bool OwnerSigned(Checked& checked, const std::string& scope_hex, const BucketAdminRecord& rec,
                 const ByteString& sig) {
  auto it = checked.members().find(rec.by);
  if (it == checked.members().end()) return false;
  const Member& m = it->second;
  if (m.sign_pub.size() != 32 || Rank(m.role) != Rank("owner") || !m.Active()) return false;
  if (!base::Ed25519Verify(m.sign_pub, BucketAdminBinding(scope_hex, rec.pub, rec.from, rec.by),
                           sig)) {
    return false;
  }
  return checked.judge().walk().Verify(rec.by);
}

}  // namespace

ByteString BucketAdminBinding(const std::string& scope_hex, std::span<const uint8_t> pub,
                              int64_t from, const std::string& by) {
  return Binding(kBucketAdminLabel).Text(scope_hex).Bytes(pub).Time(from).Text(by).Done();
}

ByteString BucketAdminPub(const Reader& r, ObjId entry) {
  ByteString pub = BytesOf(r, entry, "pub");
  return pub.empty() ? BytesOf(r, entry, "key") : pub;
}

std::vector<StoredBucketAdminKey> StoredBucketAdminKeys(const Reader& r, int64_t from) {
  std::vector<StoredBucketAdminKey> out;
  for (ObjId scope : MapObjs(r, kRootObjId, "scope")) {
    for (ObjId admins : MapObjs(r, scope, "bucketAdmins")) {
      for (const std::string& key : r.Keys(admins)) {
        if (ParseFrom(key) != from) continue;
        for (ObjId entry : MapObjs(r, admins, key)) {
          out.push_back({BucketAdminPub(r, entry), BytesOf(r, entry, "sig")});
        }
      }
    }
  }
  return out;
}

std::vector<BucketAdminRecord> BucketAdmins(const Reader& r, const std::string& scope_hex) {
  std::vector<BucketAdminRecord> out;
  // The chain walk passes every member of a manifest that names no scope, so a manifest whose
  // scope id was cleared, or names another scope, publishes no key for this one.
  if (Founder(r).size() != 32 || ScopeIDHex(r) != scope_hex) return out;
  Checked checked(r);
  std::vector<int64_t> seen;
  for (ObjId scope : MapObjs(r, kRootObjId, "scope")) {
    for (ObjId admins : MapObjs(r, scope, "bucketAdmins")) {
      for (const std::string& key : r.Keys(admins)) {
        std::optional<int64_t> from = ParseFrom(key);
        if (!from || std::find(seen.begin(), seen.end(), *from) != seen.end()) continue;
        for (ObjId entry : MapObjs(r, admins, key)) {
          BucketAdminRecord rec{BucketAdminPub(r, entry), *from, Str(r, entry, "by")};
          if (rec.pub.size() != 32) continue;
          if (!OwnerSigned(checked, scope_hex, rec, BytesOf(r, entry, "sig"))) {
            continue;
          }
          // The first verifying copy in visiting order answers for its generation.
          seen.push_back(*from);
          out.push_back(std::move(rec));
          break;
        }
      }
    }
  }
  std::stable_sort(
      out.begin(), out.end(),
      [](const BucketAdminRecord& a, const BucketAdminRecord& b) { return a.from < b.from; });
  return out;
}

std::optional<BucketAdminRecord> LatestBucketAdmin(const Reader& r, const std::string& scope_hex) {
  std::vector<BucketAdminRecord> all = BucketAdmins(r, scope_hex);
  if (all.empty()) return std::nullopt;
  return all.back();
}

std::optional<BucketAdminRecord> BucketAdminAt(const Reader& r, const std::string& scope_hex,
                                               int64_t gen) {
  std::optional<BucketAdminRecord> in_force;
  for (BucketAdminRecord& rec : BucketAdmins(r, scope_hex)) {
    if (rec.from > gen) break;
    in_force = std::move(rec);
  }
  return in_force;
}

base::Result<bool> SetBucketAdmin(Doc& doc, const std::string& scope_hex,
                                  std::span<const uint8_t> pub, int64_t from, const std::string& by,
                                  std::span<const uint8_t, 64> owner_key) {
  if (pub.size() != 32 || from < 0) return false;
  for (const BucketAdminRecord& rec : BucketAdmins(doc, scope_hex)) {
    if (rec.from == from) return false;
  }
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(MapObjResult scope, MapObj(doc, kRootObjId, "scope", true));
    TAVRY_ASSIGN_OR_RETURN(MapObjResult admins, MapObj(doc, scope.obj, "bucketAdmins", true));
    TAVRY_ASSIGN_OR_RETURN(MapObjResult entry, MapObj(doc, admins.obj, std::to_string(from), true));
    doc.Put(entry.obj, "pub", crdt::NewBytes(ByteString(pub.begin(), pub.end())));
    doc.Put(entry.obj, "by", crdt::NewStr(by));
    doc.Put(
        entry.obj, "sig",
        crdt::NewBytes(base::Ed25519Sign(owner_key, BucketAdminBinding(scope_hex, pub, from, by))));
    CommitMembership(doc);
    return true;
  }());
}

}  // namespace tavry::notedoc
