#include "reconcile/bucketpeer/bucket_admin_at.h"

#include "base/crypto.h"
#include "notedoc/manifest/bucket_admins.h"

namespace tavry::reconcile {

std::vector<uint8_t> BucketAdminAt(const vsync::Keyring* ring, const crdt::Reader* manifest,
                                   uint16_t gen, const vsync::ScopeID& scope) {
  if (ring == nullptr) return {};
  if (manifest != nullptr) {
    const std::string scope_hex = base::Hex(scope);
    if (!notedoc::BucketAdmins(*manifest, scope_hex).empty()) {
      std::optional<notedoc::BucketAdminRecord> at =
          notedoc::BucketAdminAt(*manifest, scope_hex, gen);
      return at ? at->pub : std::vector<uint8_t>{};
    }
  }
  const bool home = scope == ring->HomeScope();
  if (home && ring->BucketAdminFrom().bound) {
    std::optional<vsync::AdminKeyPair> admin = ring->AdminKey();
    if (!admin || gen < ring->BucketAdminFrom().from) return {};
    return std::vector<uint8_t>(admin->pub.begin(), admin->pub.end());
  }
  std::optional<vsync::ScopeKeys> keys =
      home ? std::optional<vsync::ScopeKeys>(ring->HomeKeys()) : ring->ScopeKeysFor(scope);
  if (!keys || keys->bucket_admin.size() != 32 || gen < keys->bucket_admin_from) return {};
  return keys->bucket_admin;
}

std::vector<uint8_t> BucketAdminNow(const vsync::Keyring* ring, const crdt::Reader* manifest,
                                    const vsync::ScopeID& scope) {
  if (ring == nullptr) return {};
  if (scope == ring->HomeScope()) return BucketAdminAt(ring, manifest, ring->HomeKey().gen, scope);
  std::optional<vsync::ScopeKeys> keys = ring->ScopeKeysFor(scope);
  if (!keys) return {};
  return BucketAdminAt(ring, manifest, keys->gen, scope);
}

}  // namespace tavry::reconcile
