// The person set sealed from one of the person's devices to another: "PSET", version 1, the
// writer's device id, a 24-byte nonce, then a NaCl box from the writer's X25519 key to the
// receiver's holding the writer's Ed25519 signature over "tavry/person-set/v1" and the encoding,
// followed by the encoding. A sealed set is 125 bytes longer than the encoding.
//
//   TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed, SealPersonSet(set, own_file, peer_box));
//   TAVRY_ASSIGN_OR_RETURN(PersonSet back, OpenPersonSet(sealed, writer_record, own_file));
//
// Thread safety: pure functions (sealing draws a fresh nonce).
#ifndef TAVRY_VSYNC_PERSON_PERSON_SEAL_H_
#define TAVRY_VSYNC_PERSON_PERSON_SEAL_H_

#include <cstdint>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_set.h"

namespace tavry::vsync {

inline const base::Error ErrNoSigningKey =
    base::Error::New("vsync: the writing device has no signing key");
inline const base::Error ErrPersonSetNotForUs =
    base::Error::New("vsync: the person set is not for this device");
inline const base::Error ErrPersonSetBadSignature =
    base::Error::WrapText("vsync: malformed person set: bad signature", ErrMalformedPersonSet);
inline const base::Error ErrPersonSetFromRevoked =
    base::Error::New("vsync: the person set comes from a revoked device");

// ErrNoSigningKey when the writer's signing key is not 64 bytes; Encode's error.
base::Result<std::vector<uint8_t>> SealPersonSet(const PersonSet& set, const DeviceFile& writer,
                                                 const PubKey& receiver);
// The set, once the header names `writer`, the box opens from its box key to `reader` and the
// signature checks with its signing key. ErrMalformedPersonSet (too short, no "PSET", version
// 0), ErrNewerPersonSet (a version above 1), ErrPersonSetNotForUs (another writer named, a
// signing key not of 32 bytes, a box that does not open), ErrPersonSetFromRevoked (the writer's
// record is revoked: such a device could otherwise hand the person's devices keys of its own
// choosing), ErrPersonSetBadSignature, DecodePersonSet's errors.
base::Result<PersonSet> OpenPersonSet(base::ByteSpan sealed, const PersonDevice& writer,
                                      const DeviceFile& reader);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_PERSON_SEAL_H_
