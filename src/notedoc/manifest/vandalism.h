// The check every device runs before taking in changes to a scope manifest from elsewhere:
// whether the changed manifest still holds everything the current one holds as settled (the
// scope's identity, admitted members, verified removals, revocations and cutoffs, rejections,
// invitations and their cancellation, sealed note keys, rotation records, bucket admin keys,
// which generation was derived under which, and the folder rules and groups members signed).
//
//   Doc fork = current.Fork();
//   ...apply the arriving changes to fork...
//   if (std::string what = Vandalizes(current, fork, scope_hex); !what.empty())
//     refuse("the change takes away " + what);
//
// The answer names the first protected record found altered or missing ("the removal of member
// <id>", "the key generation", ...), or is empty. Entries of one kind are visited in sorted
// order, so every device names the same record for the same change. Additions always pass.
//
// Thread safety: none; it reads the two documents it is handed and changes neither.
#ifndef TAVRY_NOTEDOC_MANIFEST_VANDALISM_H_
#define TAVRY_NOTEDOC_MANIFEST_VANDALISM_H_

#include <string>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

class VandalismSide;

// `scope_id` (32 lower-case hex digits) feeds the certificate chains and the bucket admin keys.
std::string Vandalizes(const Reader& before, const Reader& after, const std::string& scope_id);
// The same against a document compared often: what `before` read of it is kept for the next.
std::string Vandalizes(VandalismSide& before, const Reader& after, const std::string& scope_id);

// The member phrases: "the entry of member ", "the signing key of member ", "the admission of
// member " (with " (replayed)" for an older admission brought back) and "the removal of member ",
// each followed by the id. A verified removal gives way only to a fresh admission dated after it.
std::string VandalizedMembers(const Reader& before, const Reader& after,
                              const std::string& scope_id);
// The device phrases over revocation-checked devices: "the entry of device ", "the identity of
// device " and "the revocation of device ", each followed by the id.
std::string VandalizedDevices(const Reader& before, const Reader& after);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_VANDALISM_H_
