// The signed envelope around every change the store writes, sealed inside the chunk with it.
//
//   "V", version (2 plain, 3 with provenance), attested, device (16), user (16), n, n heads (32
//   each), [version 3: L (u16 BE), L bytes of provenance JSON], signature (64), change bytes.
//
// The signature covers a binding rebuilt by signer and verifier alike ("tavry/change/v1", note,
// chunk hash, attested, device, user, n, heads, and "P", L and the provenance JSON when there is
// one); the change bytes are bound through the chunk hash. Decoding treats the payload as
// untrusted: every count is checked against what the payload holds before it is used.
#ifndef TAVRY_VSYNC_CHANGES_ENVELOPE_H_
#define TAVRY_VSYNC_CHANGES_ENVELOPE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "vsync/ids/note_ids.h"

namespace tavry::vsync {

inline const base::Error ErrNoSignature = base::Error::New("vsync: chunk carries no signature");
inline const base::Error ErrMalformedEnvelope = base::Error::New("vsync: malformed chunk envelope");
inline const base::Error ErrBadSignature =
    base::Error::New("vsync: change signature does not verify");
inline const base::Error ErrNoIdentity =
    base::Error::New("vsync: this device has no identity to sign with");
inline const base::Error ErrProvenanceTooLong =
    base::Error::New("vsync: provenance record too long");

inline constexpr size_t kMaxProvenanceJson = 1024;
inline constexpr size_t kSignatureSize = 64;
// The head count is one byte: a signer with more heads signs the first 255.
inline constexpr size_t kMaxManifestHeads = 255;

using Signature = std::array<uint8_t, kSignatureSize>;
using UserID16 = std::array<uint8_t, 16>;

// What made a change beyond device and user ("c", "r", "p", "v" in its JSON).
struct Provenance {
  std::string client, run, proposal, reverts;
  bool IsZero() const {
    return client.empty() && run.empty() && proposal.empty() && reverts.empty();
  }
  friend bool operator==(const Provenance&, const Provenance&) = default;
};

struct Attribution {
  DeviceID device{};
  UserID16 user{};
  Heads manifest;
  bool attested = false;
  Provenance prov;
  friend bool operator==(const Attribution&, const Attribution&) = default;
};

// The provenance as a reader decodes it from its JSON (invalid UTF-8 becomes U+FFFD), so that a
// signer binds exactly what verifiers will rebuild.
Provenance NormalizedProvenance(const Provenance& prov);

// The compact JSON of a provenance, keys "c", "r", "p", "v" each only when non-empty.
std::string ProvenanceJson(const Provenance& prov);

// The envelope bytes; version 3 exactly when the provenance is not empty.
// REQUIRES: at most 255 manifest heads and a provenance JSON of at most 1024 bytes.
std::vector<uint8_t> EncodeEnvelope(const Signature& signature, base::ByteSpan change,
                                    const Attribution& attribution);

struct DecodedEnvelope {
  Attribution attribution;
  base::ByteSpan signature;  // views into the decoded payload
  base::ByteSpan change;
};
// ErrNoSignature for a payload under 36 bytes or without the "V"; "vsync: unrecognized chunk
// format" for another version; ErrMalformedEnvelope when the counts do not fit the payload or the
// provenance is not a non-empty JSON object of at most 1024 bytes.
base::Result<DecodedEnvelope> DecodeEnvelope(base::ByteSpan payload);

// The signed binding of `key` and `attribution`.
std::vector<uint8_t> EnvelopeMessage(const ChunkKey& key, const Attribution& attribution);

// True when `public_key` is exactly 32 bytes and `signature` verifies over the binding.
bool VerifyChangeSignature(base::ByteSpan public_key, base::ByteSpan signature, const ChunkKey& key,
                           const Attribution& attribution);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_CHANGES_ENVELOPE_H_
