// What a share link gives: the scope (or whole vault) with its key, the signed grant, the names
// shown to the receiver and the node to use; or, in the link text itself, only a pointer to the
// envelope at the node that holds the full body.
//
// Thread safety: a plain value.
#ifndef TAVRY_VSYNC_SHARELINK_LINK_BODY_H_
#define TAVRY_VSYNC_SHARELINK_LINK_BODY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::vsync {

struct LinkBody {
  ScopeID scope{};  // the scope shared; for a whole-vault link the vault id
  base::Key32 key;  // the scope's key at `gen` (a whole-vault link: the home key)
  LinkGrant grant;
  bool vault = false;    // the link invites into the whole vault
  bool limited = false;  // the link gives one scope of the vault
  uint16_t gen = 0;
  VaultID vault_id{};                 // the vault the scope belongs to
  std::vector<uint8_t> realm_claim;   // the vault's organisation claim, when it has one
  std::vector<uint8_t> bucket_admin;  // the scope's bucket-admin public key: 32 bytes or none
  uint16_t bucket_admin_from = 0;     // the key generation from which `bucket_admin` holds
  bool envelope = false;              // only a pointer to the envelope at the node
  base::Key32 envelope_key;           // the envelope's key, in a pointer
  std::string name;                   // the scope's or vault's name, shown to the receiver
  std::string node;                   // the relay node's address
  int ws_port = 0;                    // the node's WebSocket port
  std::vector<uint8_t> founder;       // the founder's signing key, to pin: 32 bytes or none;
                                      // a pointer names the founder its envelope must name

  friend bool operator==(const LinkBody&, const LinkBody&) = default;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SHARELINK_LINK_BODY_H_
