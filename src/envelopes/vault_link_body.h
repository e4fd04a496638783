// The body of a whole-vault join link as this vault gives it now: the vault id, the home key in
// force and its generation, the grant, the folder's name, the node, the organisation claim, the
// founder to pin and the bucket-admin key the membership document publishes.
//
//   vsync::LinkBody body = VaultLinkBody(vault, signed_grant, founder);
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_ENVELOPES_VAULT_LINK_BODY_H_
#define TAVRY_ENVELOPES_VAULT_LINK_BODY_H_

#include <cstdint>
#include <vector>

#include "vsync/sharelink/link_body.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::envelopes {

vsync::LinkBody VaultLinkBody(reconcile::Coordinator& vault, vsync::LinkGrant grant,
                              std::vector<uint8_t> founder);

}  // namespace tavry::envelopes

#endif  // TAVRY_ENVELOPES_VAULT_LINK_BODY_H_
