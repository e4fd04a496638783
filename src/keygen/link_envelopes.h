// The link envelopes a vault keeps at the node for its outstanding invitations, as a home
// rotation puts them there again under the key in force: the vault's list of them, and the put.
//
//   for (const OutstandingLink& link : envelopes.Links()) {
//     if (link.Outstanding(now_ms)) (void)envelopes.PutAgain(link.id, ring->HomeKey());
//   }
//
// Thread safety: an implementation may be called from any thread.
#ifndef TAVRY_KEYGEN_LINK_ENVELOPES_H_
#define TAVRY_KEYGEN_LINK_ENVELOPES_H_

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "vsync/keys/keyring.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::keygen {

// One invitation link whose envelope the vault put at the node.
struct OutstandingLink {
  vsync::LinkID id;
  int64_t expires_ms = 0;  // Unix ms; 0: never
  bool revoked = false;

  // Neither revoked nor expired at `now_ms`: someone may still open it.
  bool Outstanding(int64_t now_ms) const {
    return !revoked && (expires_ms == 0 || expires_ms > now_ms);
  }
};

class LinkEnvelopes {
 public:
  virtual ~LinkEnvelopes() = default;
  // Every link whose envelope the vault put at the node, revoked and expired ones included.
  virtual std::vector<OutstandingLink> Links() = 0;
  // Puts the link's envelope at the node again under the home key `now`.
  virtual base::Result<void> PutAgain(const vsync::LinkID& link,
                                      const vsync::Keyring::GenKey& now) = 0;
};

// The envelopes this build keeps at the node: none, as invitation links do not place them yet.
class KeptLinkEnvelopes final : public LinkEnvelopes {
 public:
  std::vector<OutstandingLink> Links() override { return {}; }
  base::Result<void> PutAgain(const vsync::LinkID&, const vsync::Keyring::GenKey&) override {
    return base::Ok();
  }
};

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_LINK_ENVELOPES_H_
