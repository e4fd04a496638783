// Which destroy keys of an organisation's vault entry are listed at the node, from the listings
// this device has just made there. A key counts as listed only with the certificate that proves
// it, so that an admin is never told a deletion is possible that the node would refuse.
//
//   std::vector<DestroyListing> listed = ...;   // one per key listed at the node just now
//   bool written = MarkListedInRegister(doc, vault_id, listed, managers_listed, NowMillis());
//
// Thread safety: pure functions of their arguments.
#ifndef TAVRY_VSYNC_REALM_DESTROY_MARKS_H_
#define TAVRY_VSYNC_REALM_DESTROY_MARKS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "vsync/realm/realm_doc.h"

namespace tavry::vsync {

// One key the device listed at the node on one bucket, with the certificate the node gave back.
struct DestroyListing {
  Hash32 bucket{};
  std::vector<uint8_t> pub;
  std::vector<uint8_t> cert;
};

// Marks every key that a listing names (same bucket, same public key byte for byte) as granted
// with that listing's certificate; of two listings naming one key the later wins. A listing with
// an empty certificate marks nothing. Whether any key changed.
bool MarkListed(std::vector<RealmDestroyKey>& keys, const std::vector<DestroyListing>& listings);

// Marks `destroy` in the "destroy" keys and `managers` in the "managers" keys of the register's
// entry of `vault`. Only an entry that exists and is not deleted is changed; when either list
// changed, its updatedAt moves to `now`, or just past its previous value when that is not older.
// Whether the entry changed, and so whether the document needs writing back.
bool MarkListedInRegister(RealmDoc& doc, std::string_view vault,
                          const std::vector<DestroyListing>& destroy,
                          const std::vector<DestroyListing>& managers, int64_t now);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_DESTROY_MARKS_H_
