// The plain forms of a link body, before sealing. The form byte travels in front of the sealed
// bytes. Integers are big-endian.
//
// Form 1 (neither whole vault, one scope, nor pointer):
//   scope(16) key(32) admitter(16) link(16) redeem-by(8) role length(1) role signature(64)
// Form 2 (whole vault or one scope): form 1, then
//   kind(1: 2 whole vault, 1 one scope) gen(2) name length(1) name node length(1) node port(2)
//   flags(1) vault id(16, kind 1 only), then by flag in this order:
//   0x01 bucket admin(32) from(2); 0x04 person length(1) person; 0x08 claim length(1) claim;
//   0x10 founder(32); 0x20 claim length(2, 256 and up) claim.
//   The flags byte may be missing, and then nothing follows.
// Form 3 (pointer): version 1(1) link(16) envelope key(32) redeem-by(8) node length(1) node port(2)
//   founder(32, only when the body names one: the envelope must name the same)
//
// Bytes after the last field are ignored. A bucket admin or founder that is not exactly 32 bytes
// is left out, as is an empty person or claim.
#ifndef TAVRY_VSYNC_SHARELINK_INTERNAL_LINK_PLAIN_H_
#define TAVRY_VSYNC_SHARELINK_INTERNAL_LINK_PLAIN_H_

#include <cstdint>
#include <vector>

#include "base/crypto.h"
#include "base/result.h"
#include "vsync/sharelink/link_body.h"

namespace tavry::vsync::internal {

struct LinkPlain {
  uint8_t form = 0;  // 1, 2 or 3
  base::SecretBytes bytes;
};

// ErrNotUsableLink for a name or node of 256 bytes or more, a role over 255 bytes, a port outside
// 0 to 65,535, a person over 255 bytes or a claim over 65,535 bytes in form 2 (leaving either out
// would make a link that cannot be used).
base::Result<LinkPlain> EncodeLinkPlain(const LinkBody& body);

// ErrNotUsableLink for an unknown form, a field running past the end, a kind other than 1 or 2,
// or a claim marked twice.
base::Result<LinkBody> DecodeLinkPlain(uint8_t form, base::ByteSpan bytes);

}  // namespace tavry::vsync::internal

#endif  // TAVRY_VSYNC_SHARELINK_INTERNAL_LINK_PLAIN_H_
