// The envelope that holds a link's full body at the node, and the keys that find and open it:
//
//   form byte(1: 1 or 2)  nonce(24)  XChaCha20-Poly1305 of the plain form
//
// with the associated data "tavry/link-envelope" and the key HMAC of the pointer's envelope key
// over "tavry/link-envelope/v1". It is stored at EnvelopeChunkKey(link) inside the rendezvous
// LinkRendezvousKey(LinkSecret(text), link), so whoever holds the link text can find it, and
// only the password (through the pointer's envelope key) opens it.
//
//   TAVRY_ASSIGN_OR_RETURN(auto sealed, SealEnvelope(full_body, pointer.envelope_key));
//   TAVRY_ASSIGN_OR_RETURN(LinkBody full, OpenEnvelope(sealed, pointer.envelope_key));
//
// Thread safety: pure functions; the random source is injected.
#ifndef TAVRY_VSYNC_SHARELINK_LINK_ENVELOPE_H_
#define TAVRY_VSYNC_SHARELINK_LINK_ENVELOPE_H_

#include <cstdint>
#include <vector>

#include "base/crypto.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/sharelink/link_body.h"
#include "vsync/sharelink/link_seal.h"

namespace tavry::vsync {

// ErrNotUsableLink for a pointer body (an envelope never holds one), a body that cannot be
// written or an envelope over kMaxLinkInput; the random source's error unchanged.
base::Result<std::vector<uint8_t>> SealEnvelope(const LinkBody& body,
                                                const base::Key32& envelope_key,
                                                const LinkCrypto& crypto = SystemLinkCrypto());

// ErrNotUsableLink for every failure: over kMaxLinkInput, too short, a form other than 1 or 2,
// not opening under the key, or a plain form that does not decode.
base::Result<LinkBody> OpenEnvelope(base::ByteSpan sealed, const base::Key32& envelope_key);

// The Ed25519 pair naming the link's place at the node: DeriveRendezvousKey of HMAC(secret,
// "tavry/link-rendezvous/v2" followed by the link id).
RendezvousKey LinkRendezvousKey(const base::Key32& secret, const LinkID& link);

// Note id F0 1D E4 01 "ENVL" followed by the link id's first 8 bytes; hash SHA-256 over
// "tavry/link-envelope-key" followed by the link id.
ChunkKey EnvelopeChunkKey(const LinkID& link);

// True when the note id begins F0 1D E4 01 "ENVL": a reserved note that holds envelopes.
bool IsLinkEnvelope(const NoteID& note);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SHARELINK_LINK_ENVELOPE_H_
