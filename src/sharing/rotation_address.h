// Who receives a scope's next key: every current member's live devices that publish a verified
// box key of their own, and the member's own box key where a device of theirs publishes none,
// unless one of their devices is revoked: that device holds the person's identity, so such a
// member receives through their verified devices alone.
//
//   TAVRY_RETURN_IF_ERROR(AddressRotation(doc, scope, [&](const std::string& to, BoxKey box) {
//     wrap.to[to] = base::SealedBoxSeal(key.span(), box);
//     return base::Ok();
//   }));
//
// Logs "[scopes] rotating scope %x: ..." for each member sealed to as a person, each member who
// can receive nothing, and the counts at the end.
//
// Thread safety: none of its own; the document is the caller's meanwhile.
#ifndef TAVRY_SHARING_ROTATION_ADDRESS_H_
#define TAVRY_SHARING_ROTATION_ADDRESS_H_

#include <functional>
#include <set>
#include <span>
#include <string>

#include "base/result.h"
#include "crdt/doc.h"
#include "vsync/ids/ids.h"

namespace tavry::sharing {

using BoxKey = std::span<const uint8_t, 32>;
// Seals the key to `box` under the recipient name `to` ("d:" and a device id, or a member id).
using SealTo = std::function<base::Result<void>(const std::string& to, BoxKey box)>;

// Whether a box key can be sealed to: a key of small order (all zero, say), which anyone may
// write into a document, cannot.
bool UsableBoxKey(BoxKey box);

// Calls `seal` once for each recipient of `scope`'s membership document `doc`, each with a usable
// key; the first error of `seal` ends the walk and is returned. With `certified`, only the members
// it names receive, and only through devices whose certificates verify under them.
base::Result<void> AddressRotation(const crdt::Reader& doc, const vsync::ScopeID& scope,
                                   const SealTo& seal,
                                   const std::set<std::string>* certified = nullptr);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_ROTATION_ADDRESS_H_
