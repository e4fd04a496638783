// The keys a recovery phrase derives (Argon2id of its entropy under a fixed salt, then HMAC
// labels), the sealed copies of the person set that relay nodes keep for it, and the exact bytes of
// every message signed for its slots.
//
// First version (RecoveryKeys): one blob per phrase, "PREC", sealed under a key of the phrase.
// Second version (PhraseKeys): a slot per phrase, claimed under the phrase's signing key; each
// device stores its own part there ("PRC2", sealed to the phrase's box key), and writes are
// signed by a rotating writer key that only the person's devices hold. A node's word on the
// writer is checkable: the phrase's key signs the claim of writer 1 and each writer signs the next.
//
//   TAVRY_ASSIGN_OR_RETURN(PhraseKeys keys, PhraseKeysFromPhrase(typed));
//   TAVRY_ASSIGN_OR_RETURN(RecoveryPhrase record, keys.NewRecord(now, device));
//   TAVRY_ASSIGN_OR_RETURN(auto part, SealRecoveryPart(record, device, set));
//
// Thread safety: plain values and pure functions (sealing draws fresh random bytes).
#ifndef TAVRY_VSYNC_PERSON_RECOVERY_KEYS_H_
#define TAVRY_VSYNC_PERSON_RECOVERY_KEYS_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/person/person_set.h"
#include "vsync/person/recovery_phrase.h"

namespace tavry::vsync {

inline const base::Error ErrBlobNotOpened =
    base::Error::New("vsync: the recovery blob did not open under this phrase");
inline const base::Error ErrNewerBlob =
    base::Error::New("vsync: a recovery blob from a newer build");
inline const base::Error ErrPartNotOpened =
    base::Error::New("vsync: a recovery part did not open under this phrase");
inline const base::Error ErrNewerPart =
    base::Error::New("vsync: a recovery part from a newer build");

using Signature64 = std::array<uint8_t, 64>;

// SHA-256 of "tavry/person-recovery/address" and `pub`: the name of a key's slot at a node.
PubKey RecoveryAddress(base::ByteSpan pub);

// The first-version keys.
struct RecoveryKeys {
  base::Key32 seed;

  base::SecretArray<64> SignKey() const;
  PubKey Address() const;
  // "PREC", version 1, a nonce, then the encoded set sealed under the blob key with the signing
  // public key as associated data.
  base::Result<std::vector<uint8_t>> Seal(const PersonSet& set) const;
  // ErrBlobNotOpened (short, no "PREC", another phrase), ErrNewerBlob, DecodePersonSet's errors.
  base::Result<PersonSet> Open(base::ByteSpan blob) const;
  Signature64 SignPut(int64_t at, base::ByteSpan blob) const;
  Signature64 SignDrop(int64_t at) const;
};

// The second-version keys.
struct PhraseKeys {
  base::Key32 seed;

  base::SecretArray<64> SignKey() const;
  PubKey Address() const;
  base::X25519Pair Box() const;
  // A live record: writer generation 1 with a fresh writer seed.
  base::Result<RecoveryPhrase> NewRecord(int64_t at, const cloudproto::DeviceID& device) const;
  // The claim of the slot for `writer_pub` at `writer_gen`.
  Signature64 SignClaim(const PubKey& writer_pub, uint32_t writer_gen, int64_t at) const;
  // The set of a part, once it opens with the box key and names this address and `part_id`.
  // ErrPartNotOpened, ErrNewerPart, DecodePersonSet's errors.
  base::Result<PersonSet> OpenPart(base::ByteSpan part, const DeviceID& part_id) const;
};

// PhraseKeys::OpenPart with the box pair and address derived once, for opening many parts.
base::Result<PersonSet> OpenPartWith(const base::X25519Pair& box, const PubKey& address,
                                     base::ByteSpan part, const DeviceID& part_id);

// Both fail with ErrNotAPhrase for text that is not a phrase. Each runs Argon2id over 64 MiB.
base::Result<RecoveryKeys> RecoveryFromPhrase(std::string_view phrase);
base::Result<PhraseKeys> PhraseKeysFromPhrase(std::string_view phrase);

// "PRC2", version 1, the record's address, `part_id` and the encoded set, sealed anonymously to
// the record's box key.
base::Result<std::vector<uint8_t>> SealRecoveryPart(const RecoveryPhrase& record,
                                                    const DeviceID& part_id, const PersonSet& set);
// HMAC(record's writer seed, "tavry/person-recovery/fp" and the set's fingerprint).
Hash32 RecoveryFingerprint(const RecoveryPhrase& record, const PersonSet& set);

Signature64 SignRotate(const base::SecretArray<64>& prev_writer, const PubKey& new_writer_pub,
                       uint32_t new_gen, int64_t at, const PubKey& address);
Signature64 SignPutPart(const base::SecretArray<64>& writer, uint32_t gen, int64_t at,
                        base::ByteSpan part, const PubKey& address, const DeviceID& part_id,
                        const Hash32& fingerprint);
Signature64 SignDropAllAsWriter(const base::SecretArray<64>& writer, int64_t at,
                                const PubKey& address);

// Each false unless the key is 32 bytes, the signature 64 and the signature good.
bool VerifyPutPart(base::ByteSpan writer_pub, uint32_t gen, int64_t at, base::ByteSpan part,
                   const PubKey& address, const DeviceID& part_id, const Hash32& fingerprint,
                   base::ByteSpan signature);
bool VerifyClaim(base::ByteSpan phrase_pub, const PubKey& writer_pub, uint32_t writer_gen,
                 int64_t at, const PubKey& address, base::ByteSpan signature);
bool VerifyRotate(base::ByteSpan prev_writer_pub, base::ByteSpan new_writer_pub, uint32_t new_gen,
                  int64_t at, const PubKey& address, base::ByteSpan signature);
bool VerifyDropAll(base::ByteSpan writer_pub, int64_t at, const PubKey& address,
                   base::ByteSpan signature);
// The first-version messages, as a node checks them.
bool VerifyBlobPut(base::ByteSpan sign_pub, int64_t at, base::ByteSpan blob,
                   base::ByteSpan signature);
bool VerifyBlobDrop(base::ByteSpan sign_pub, int64_t at, base::ByteSpan signature);

// One step of a slot's writer chain as a node keeps it: writer `gen`'s public key and the
// signature that brought it in (the claim for writer 1, a rotation for each later one).
struct WriterLink {
  PubKey writer{};
  uint32_t gen = 0;
  int64_t at = 0;
  Signature64 signature{};
};

// Whether `chain` starts with writer 1 claimed by the phrase's signing key and each later writer
// is signed by the one before, one generation at a time: only then is its last writer the
// phrase's.
bool WriterChainHolds(base::ByteSpan phrase_pub, const PubKey& address,
                      const std::vector<WriterLink>& chain);

namespace internal {

// The put message of a slot: "tavry/person-recovery/put", `at` as 8 bytes big-endian and SHA-256
// of the payload.
std::vector<uint8_t> RecoveryPutMessage(int64_t at, base::ByteSpan payload);

}  // namespace internal
}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_RECOVERY_KEYS_H_
