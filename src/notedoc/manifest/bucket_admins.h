// The bucket-admin keys of a scope: which Ed25519 key the node lets manage the scope's bucket,
// from which key generation on, each record signed by an owner of the scope.
//
//   SetBucketAdmin(doc, scope_hex, admin_pub, /*from=*/3, my_id, my_sign_priv).value();
//   std::optional<BucketAdminRecord> now = BucketAdminAt(doc, scope_hex, gen);   // none: bare
//
// Stored under `scope` / `bucketAdmins` / <from-generation in decimal> as `pub`, `by`, `sig`.
// Earlier releases of the membership code stored the key as `key`; such a record is read by that
// name when it has no `pub`, and counts under the same signature and owner checks as any other.
// A record counts only when its signer is an owner who stands in the scope now: certified back
// to the founder and not removed, so a member who is not an owner (or no longer one) cannot
// point the bucket at a key of their own. Only a manifest that names the asked scope as its own
// publishes keys for it.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_BUCKET_ADMINS_H_
#define TAVRY_NOTEDOC_MANIFEST_BUCKET_ADMINS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

struct BucketAdminRecord {
  ByteString pub{};  // 32 bytes
  int64_t from = 0;  // the scope key generation from which the key is in force
  std::string by{};  // the signing owner's member id
  friend bool operator==(const BucketAdminRecord&, const BucketAdminRecord&) = default;
};

// "tavry/bucket-admin-key/v1", then scope id, key, generation and signer as length-prefixed
// fields: 145 bytes for a 32-character signer id.
ByteString BucketAdminBinding(const std::string& scope_hex, std::span<const uint8_t> pub,
                              int64_t from, const std::string& by);

// Records `pub` from generation `from` on, signed by `owner_key` (64-byte Ed25519 private key).
// False without a change: a key other than 32 bytes, a negative generation, or a generation that
// already holds a record BucketAdmins lists (one that does not verify is overwritten). The
// signer's rights are not checked here; a document error is returned and nothing is committed.
base::Result<bool> SetBucketAdmin(Doc& doc, const std::string& scope_hex,
                                  std::span<const uint8_t> pub, int64_t from, const std::string& by,
                                  std::span<const uint8_t, 64> owner_key);

// The admin key an entry of `bucketAdmins` holds, unchecked: `pub`, or `key` when `pub` is empty.
ByteString BucketAdminPub(const Reader& r, ObjId entry);

struct StoredBucketAdminKey {
  ByteString pub{};
  ByteString sig{};
  friend bool operator==(const StoredBucketAdminKey&, const StoredBucketAdminKey&) = default;
};
// Every stored copy's key and signature for generation `from`, unchecked, in visiting order.
std::vector<StoredBucketAdminKey> StoredBucketAdminKeys(const Reader& r, int64_t from);
// The records that pass the owner test, in ascending `from`; empty without a 32-byte founder or
// when the manifest's scope id is not `scope_hex`.
std::vector<BucketAdminRecord> BucketAdmins(const Reader& r, const std::string& scope_hex);
// The record with the highest `from`; none when there is no record.
std::optional<BucketAdminRecord> LatestBucketAdmin(const Reader& r, const std::string& scope_hex);
// The record in force at `gen`: the last whose `from` is not above it; none when every record
// starts above `gen` or there is none.
std::optional<BucketAdminRecord> BucketAdminAt(const Reader& r, const std::string& scope_hex,
                                               int64_t gen);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_BUCKET_ADMINS_H_
