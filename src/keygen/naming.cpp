// The line the vault host logs on how the home bucket is named now.
#include <fmt/format.h>

#include "keygen/home_keys.h"
#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::keygen {
namespace {

// The first four bytes in hex; a key shorter than that whole.
std::string Short(base::ByteSpan bytes) {
  // Capping the count at the span's size keeps first() in bounds: a 32-byte key gives 8 hex
  // digits, a 2-byte one 4.
  return base::Hex(bytes.first(std::min<size_t>(bytes.size(), 4)));
}

// The wraps are ordered by generation, so the last entry has the highest; 0 means there are none.
int64_t HighestWrapGen(const crdt::Reader& doc) {
  const auto wraps = notedoc::ScopeKeyWraps(doc);
  return wraps.empty() ? 0 : wraps.rbegin()->first;
}

}  // namespace

std::string HomeKeys::HomeBucketNaming() const {
  // Taken once, so that the generation, rendezvous and discovery values come from the same ring
  // even if another is adopted meanwhile.
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (ring == nullptr) return "no keyring";
  const vsync::Keyring::GenKey now = ring->HomeKey();
  std::string text = fmt::format("in use at generation {}, rendezvous {}, discovery {}", now.gen,
                                 Short(ring->HomeRendezvousKey().pub), Short(ring->DiscoveryID()));
  base::Result<std::shared_ptr<const crdt::Doc>> doc =
      reconcile::ScopeStore::Of(vault_).Peek(vsync::kHomeManifestID);
  if (!doc.ok()) {
    // With no manifest to read, the answer rests on the keyring alone: not bound, bound with the
    // master held, or bound without it. These lines leave out the text built so far.
    const vsync::Keyring::AdminFrom bound = ring->BucketAdminFrom();
    if (!bound.bound) return "no manifest and the keyring is not bound: the bare rendezvous";
    return ring->HasMaster()
               ? fmt::format("admin derived here, keyring bound from generation {} (no manifest)",
                             bound.from)
               : fmt::format(
                     "keyring bound from generation {} but holds no admin key (no "
                     "manifest)",
                     bound.from);
  }
  const crdt::Doc& home = **doc;
  text += fmt::format(", manifest says {} (scope keys up to {})", notedoc::KeyGen(home),
                      HighestWrapGen(home));
  const std::string vault_hex = base::Hex(vault_.VaultId());
  const std::vector<notedoc::BucketAdminRecord> records = notedoc::BucketAdmins(home, vault_hex);
  if (records.empty()) {
    return notedoc::Founder(home).empty()
               ? "manifest records no admin, and no founder it could verify one by, " + text
               : "manifest records no admin, " + text;
  }
  std::string listed;
  for (const notedoc::BucketAdminRecord& r : records) {
    // Each entry brings its own leading space, so the list joins straight onto the word before it,
    // as in "of 3:ab12cd34 7:ef56ab78".
    listed += fmt::format(" {}:{}", r.from, Short(r.pub));
  }
  // The lookup goes by the generation the keyring uses, not the one the manifest states; text
  // shows both, so a difference between them can be seen in the log.
  if (auto at = notedoc::BucketAdminAt(home, vault_hex, now.gen)) {
    return fmt::format("admin from the manifest (record from generation {} of{}), {}, admin {}",
                       at->from, listed, text, Short(at->pub));
  }
  // Records exist but the lookup found none for this generation, so their starting generations are
  // listed beside it for comparison.
  return fmt::format("manifest records admins{}, none in force at generation {}, {}", listed,
                     now.gen, text);
}

}  // namespace tavry::keygen
