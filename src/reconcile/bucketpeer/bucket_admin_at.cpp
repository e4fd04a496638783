/*
 * Resolves a bucket's admin public key by asking the manifest, then the vault's own binding, then
 * the scope keys; a source that applies ends the search even when its answer is empty.
 * BucketAdminNow only picks the generation from the ring and leaves the rest to BucketAdminAt,
 * which gets the manifest's records through StandingAdmins.
 */
#include "reconcile/bucketpeer/bucket_admin_at.h"

#include "base/crypto.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/members.h"

namespace tavry::reconcile {
namespace {

// The manifest's verified records whose signers stand, in ascending `from`.
std::vector<notedoc::BucketAdminRecord> StandingAdmins(const crdt::Reader& manifest,
                                                       const vsync::ScopeID& scope,
                                                       const OwnerCheck& stands) {
  std::vector<notedoc::BucketAdminRecord> admins =
      notedoc::BucketAdmins(manifest, base::Hex(scope));
  if (!stands || admins.empty()) return admins;
  const notedoc::MemberMap members = notedoc::Members(manifest);
  std::erase_if(admins, [&](const notedoc::BucketAdminRecord& rec) {
    auto m = members.find(rec.by);
    // A signer who is not in the member map is refused without asking `stands`.
    return m == members.end() || !stands(rec.by, m->second.sign_pub);
  });
  return admins;
}

}  // namespace

std::vector<uint8_t> BucketAdminAt(const vsync::Keyring* ring, const crdt::Reader* manifest,
                                   uint16_t gen, const vsync::ScopeID& scope,
                                   const OwnerCheck& stands) {
  if (ring == nullptr) return {};
  if (manifest != nullptr) {
    const std::vector<notedoc::BucketAdminRecord> admins = StandingAdmins(*manifest, scope, stands);
    if (!admins.empty()) {
      std::vector<uint8_t> in_force;
      // The ascending order lets the last record not past `gen` win: with records from 3 and 7,
      // generation 5 gives the key from 3, while generation 2 stops at once and gives an empty
      // answer.
      for (const notedoc::BucketAdminRecord& rec : admins) {
        if (rec.from > gen) break;
        in_force = rec.pub;
      }
      return in_force;
    }
  }
  const bool home = scope == ring->HomeScope();
  if (home && ring->BucketAdminFrom().bound) {
    std::optional<vsync::AdminKeyPair> admin = ring->AdminKey();
    if (!admin || gen < ring->BucketAdminFrom().from) return {};
    return std::vector<uint8_t>(admin->pub.begin(), admin->pub.end());
  }
  // The home keys are wrapped in an optional so that both kinds of scope pass the same test below;
  // only a shared scope can come back without keys.
  std::optional<vsync::ScopeKeys> keys =
      home ? std::optional<vsync::ScopeKeys>(ring->HomeKeys()) : ring->ScopeKeysFor(scope);
  if (!keys || keys->bucket_admin.size() != 32 || gen < keys->bucket_admin_from) return {};
  return keys->bucket_admin;
}

std::vector<uint8_t> BucketAdminNow(const vsync::Keyring* ring, const crdt::Reader* manifest,
                                    const vsync::ScopeID& scope, const OwnerCheck& stands) {
  if (ring == nullptr) return {};
  if (scope == ring->HomeScope()) {
    return BucketAdminAt(ring, manifest, ring->HomeKey().gen, scope, stands);
  }
  std::optional<vsync::ScopeKeys> keys = ring->ScopeKeysFor(scope);
  if (!keys) return {};
  return BucketAdminAt(ring, manifest, keys->gen, scope, stands);
}

}  // namespace tavry::reconcile
