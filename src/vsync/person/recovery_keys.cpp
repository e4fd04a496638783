/*
 * Derives a person's recovery keys from a phrase, seals person sets with them, and signs and
 * verifies the messages about storing, dropping and handing over those sets. A phrase is stretched
 * into a seed, and every fixed key comes from that seed under its own label, so the same phrase
 * gives the same keys and address each time. RecoveryKeys seals a whole set symmetrically, while
 * SealRecoveryPart needs only the public values in a record and PhraseKeys opens the result.
 * Writers form a chain: the phrase key signs the first, and each writer signs its successor.
 * Signing and verifying share the message builders, so the two sides cannot drift apart.
 */
#include "vsync/person/recovery_keys.h"

#include <argon2.h>

#include <algorithm>
#include <string_view>

#include "base/sha256.h"
#include "vsync/person/recovery_words.h"

namespace tavry::vsync {

namespace {

// Each label starts a different key derivation, hash or signed message, which keeps a value made
// for one purpose from being valid for another. Changing one changes the keys, addresses or
// signatures that depend on it.
constexpr std::string_view kAddressLabel = "tavry/person-recovery/address";
constexpr std::string_view kSignLabel = "tavry/person-recovery/sign";
constexpr std::string_view kSealLabel = "tavry/person-recovery/seal";
constexpr std::string_view kBoxLabel = "tavry/person-recovery/box";
constexpr std::string_view kFingerprintLabel = "tavry/person-recovery/fp";
constexpr std::string_view kPutLabel = "tavry/person-recovery/put";
constexpr std::string_view kDropLabel = "tavry/person-recovery/drop";
constexpr std::string_view kClaimLabel = "tavry/person-recovery/claim";
constexpr std::string_view kRotateLabel = "tavry/person-recovery/rotate";
constexpr std::string_view kPutPartLabel = "tavry/person-recovery/putpart";
constexpr std::string_view kDropAllLabel = "tavry/person-recovery/dropall";
constexpr std::string_view kBlobMagic = "PREC";
constexpr std::string_view kPartMagic = "PRC2";
constexpr uint8_t kVersion = 1;
// 4 + 1 + 24 = 29 bytes: magic, version and nonce.
constexpr size_t kBlobHeader = 4 + 1 + base::kXNonceSize;
// 4 + 1 + 32 + 16 = 53 bytes: magic, version, address and part id, all of them inside the
// encryption.
constexpr size_t kPartHeader = 4 + 1 + 32 + 16;

base::Key32 Derive(const base::Key32& seed, std::string_view label) {
  return base::HmacSha256(seed, {base::Bytes(label)});
}

base::SecretArray<64> SignKeyOf(const base::Key32& seed) {
  return base::Ed25519FromSeed(Derive(seed, kSignLabel).span()).priv;
}

// An Ed25519 private key of 64 bytes holds the seed first and the public key in its last 32 bytes,
// so nothing has to be recomputed.
PubKey PubOf(const base::SecretArray<64>& priv) {
  PubKey pub;
  std::copy(priv.begin() + 32, priv.end(), pub.begin());
  return pub;
}

std::array<uint8_t, 8> At(int64_t at) { return base::BigEndian64(static_cast<uint64_t>(at)); }

// A byte string inside a second-version message: its length as 4 bytes, then the bytes.
std::vector<uint8_t> Sized(base::ByteSpan bytes) {
  // The length keeps a key of variable size from running into the generation behind it: two
  // different field splits cannot give the same message.
  return base::Concat({base::BigEndian32(static_cast<uint32_t>(bytes.size())), bytes});
}

std::vector<uint8_t> ClaimMessage(const PubKey& address, base::ByteSpan writer_pub, uint32_t gen,
                                  int64_t at) {
  return base::Concat(
      {base::Bytes(kClaimLabel), address, Sized(writer_pub), base::BigEndian32(gen), At(at)});
}

// The fields are those of a claim; only the label tells the two apart, so a claim's signature does
// not pass as a rotation.
std::vector<uint8_t> RotateMessage(const PubKey& address, base::ByteSpan writer_pub, uint32_t gen,
                                   int64_t at) {
  return base::Concat(
      {base::Bytes(kRotateLabel), address, Sized(writer_pub), base::BigEndian32(gen), At(at)});
}

// The part enters as its SHA-256, while the address, part id and generation tie the signature to
// one place and one writer generation.
std::vector<uint8_t> PutPartMessage(const PubKey& address, const DeviceID& part_id, uint32_t gen,
                                    int64_t at, base::ByteSpan part, const Hash32& fingerprint) {
  return base::Concat({base::Bytes(kPutPartLabel), address, part_id, base::BigEndian32(gen), At(at),
                       base::Sha256Of(part), fingerprint});
}

std::vector<uint8_t> DropAllMessage(const PubKey& address, int64_t at) {
  return base::Concat({base::Bytes(kDropAllLabel), address, At(at)});
}

std::vector<uint8_t> DropMessage(int64_t at) {
  return base::Concat({base::Bytes(kDropLabel), At(at)});
}

bool VerifySig(base::ByteSpan pub, base::ByteSpan message, base::ByteSpan signature) {
  // The sizes are tested first because the spans come from callers with any length; a wrong length
  // is a failed verification, not an error.
  return pub.size() == 32 && signature.size() == 64 && base::Ed25519Verify(pub, message, signature);
}

base::Result<base::Key32> StretchPhrase(std::string_view phrase, std::string_view salt) {
  TAVRY_ASSIGN_OR_RETURN(PhraseBytes entropy, PhraseEntropy(phrase));
  base::Key32 seed;
  // Argon2id with 3 passes over 65536 KiB (64 MiB) in one lane. These numbers and the salt decide
  // the seed, so changing any of them makes existing phrases lead to other keys and another
  // address.
  int rc = argon2id_hash_raw(3, 65536, 1, entropy.data(), entropy.size(), salt.data(), salt.size(),
                             seed.data(), seed.size());
  // Wiped before the result is looked at, so the failure path clears the entropy too.
  base::Wipe(entropy.data(), entropy.size());
  if (rc != ARGON2_OK) {
    return base::Error::New(std::string("vsync: stretching the phrase: ") +
                            argon2_error_message(rc));
  }
  return seed;
}

}  // namespace

PubKey RecoveryAddress(base::ByteSpan pub) {
  // Anyone holding the public key can recompute the address, which is how WriterChainHolds ties a
  // key to it.
  return base::Sha256Parts({base::Bytes(kAddressLabel), pub});
}

base::SecretArray<64> RecoveryKeys::SignKey() const { return SignKeyOf(seed); }

PubKey RecoveryKeys::Address() const { return RecoveryAddress(PubOf(SignKey())); }

base::Result<std::vector<uint8_t>> RecoveryKeys::Seal(const PersonSet& set) const {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> encoded, set.Encode());
  std::vector<uint8_t> out(kBlobHeader + encoded.size() + base::kXTagSize);
  std::copy(kBlobMagic.begin(), kBlobMagic.end(), out.begin());
  out[4] = kVersion;
  std::span<uint8_t, base::kXNonceSize> nonce(out.data() + 5, base::kXNonceSize);
  base::RandomBytes(nonce);
  // The signing public key is the associated data. Open derives it again from the seed, so it
  // takes no space in the blob.
  base::XChaChaSealInto(out.data() + kBlobHeader, encoded, PubOf(SignKey()), nonce,
                        Derive(seed, kSealLabel).span());
  return out;
}

base::Result<PersonSet> RecoveryKeys::Open(base::ByteSpan blob) const {
  // The length test protects the magic comparison, the version byte and the slicing below.
  if (blob.size() < kBlobHeader ||
      !std::equal(kBlobMagic.begin(), kBlobMagic.end(), blob.begin())) {
    return ErrBlobNotOpened;
  }
  // Looked at before decrypting, so a blob from a later format is reported as newer and not as one
  // that fails to open.
  if (blob[4] > kVersion) return ErrNewerBlob;
  std::span<const uint8_t, base::kXNonceSize> nonce(blob.data() + 5, base::kXNonceSize);
  auto plain = base::XChaChaOpen(blob.subspan(kBlobHeader), PubOf(SignKey()), nonce,
                                 Derive(seed, kSealLabel).span());
  if (!plain) return ErrBlobNotOpened;
  // The blob did open at this point, so a decoding error is passed on as it is.
  return DecodePersonSet(*plain);
}

Signature64 RecoveryKeys::SignPut(int64_t at, base::ByteSpan blob) const {
  return base::Ed25519Sign(SignKey().span(), internal::RecoveryPutMessage(at, blob));
}

Signature64 RecoveryKeys::SignDrop(int64_t at) const {
  return base::Ed25519Sign(SignKey().span(), DropMessage(at));
}

base::SecretArray<64> PhraseKeys::SignKey() const { return SignKeyOf(seed); }

PubKey PhraseKeys::Address() const { return RecoveryAddress(PubOf(SignKey())); }

// The pair follows from the seed alone, so the phrase is enough to open parts sealed to the
// `box_pub` that NewRecord published.
base::X25519Pair PhraseKeys::Box() const {
  base::Key32 priv = Derive(seed, kBoxLabel);
  return base::X25519Pair{*base::X25519Base(priv.span()), priv};
}

base::Result<RecoveryPhrase> PhraseKeys::NewRecord(int64_t at,
                                                   const cloudproto::DeviceID& device) const {
  PubKey sign_pub = PubOf(SignKey());
  RecoveryPhrase record;
  record.address = RecoveryAddress(sign_pub);
  record.sign_pub.assign(sign_pub.begin(), sign_pub.end());
  record.box_pub = Box().pub;
  // The chain of writers starts at 1, and WriterChainHolds accepts no other first generation.
  record.writer_gen = 1;
  // The writer secret is random and not derived from the seed, so the phrase by itself does not
  // reproduce it.
  base::RandomBytes(record.writer.mutable_span());
  record.created_at = at;
  record.created_by = device;
  return record;
}

Signature64 PhraseKeys::SignClaim(const PubKey& writer_pub, uint32_t writer_gen, int64_t at) const {
  // The address is recomputed from the seed, so a claim can only name the signer's own address.
  return base::Ed25519Sign(SignKey().span(), ClaimMessage(Address(), writer_pub, writer_gen, at));
}

base::Result<PersonSet> PhraseKeys::OpenPart(base::ByteSpan part, const DeviceID& part_id) const {
  return OpenPartWith(Box(), Address(), part, part_id);
}

// Takes the box pair and address instead of the seed, so opening a part does not require the
// phrase or the signing key.
base::Result<PersonSet> OpenPartWith(const base::X25519Pair& box, const PubKey& address,
                                     base::ByteSpan part, const DeviceID& part_id) {
  auto plain = base::SealedBoxOpen(part, box.pub, box.priv.span());
  // A sealed box can open and still hold too little, so the length is checked before any fixed
  // offset is read.
  if (!plain || plain->size() < kPartHeader ||
      !std::equal(kPartMagic.begin(), kPartMagic.end(), plain->begin())) {
    return ErrPartNotOpened;
  }
  // Comes before the address and id are compared, so a newer part gets its own error even if its
  // later fields are laid out differently.
  if ((*plain)[4] > kVersion) return ErrNewerPart;
  // The address is at 5 and the part id at 5 + 32 = 37. Sealing needs only a public key, so these
  // copies inside the box are what catch a part stored under another address or id.
  if (!std::equal(address.begin(), address.end(), plain->begin() + 5) ||
      !std::equal(part_id.begin(), part_id.end(), plain->begin() + 37)) {
    return ErrPartNotOpened;
  }
  return DecodePersonSet(base::ByteSpan(*plain).subspan(kPartHeader));
}

base::Result<RecoveryKeys> RecoveryFromPhrase(std::string_view phrase) {
  // The salt differs from the one in PhraseKeysFromPhrase, so the same words give two unrelated
  // seeds and two addresses.
  TAVRY_ASSIGN_OR_RETURN(base::Key32 seed, StretchPhrase(phrase, "tavry/phrase-kdf-salt-a1"));
  return RecoveryKeys{seed};
}

base::Result<PhraseKeys> PhraseKeysFromPhrase(std::string_view phrase) {
  TAVRY_ASSIGN_OR_RETURN(base::Key32 seed, StretchPhrase(phrase, "tavry/phrase-kdf-salt-b2"));
  return PhraseKeys{seed};
}

base::Result<std::vector<uint8_t>> SealRecoveryPart(const RecoveryPhrase& record,
                                                    const DeviceID& part_id, const PersonSet& set) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> encoded, set.Encode());
  const uint8_t version[] = {kVersion};
  // The order must match the offsets OpenPartWith reads: version at 4, address at 5, id at 37, the
  // set from 53. The plain text is kept in a secret buffer because it holds the encoded set.
  base::SecretBytes plain = base::ToSecret(
      base::Concat({base::Bytes(kPartMagic), version, record.address, part_id, encoded}));
  return base::SealedBoxSeal(plain, record.box_pub);
}

// The set's fingerprint is keyed with the writer secret: the same set and writer give the same
// value, so equal sets can be recognised without the plain fingerprint being shown. A new writer
// secret changes it.
Hash32 RecoveryFingerprint(const RecoveryPhrase& record, const PersonSet& set) {
  Hash32 fingerprint = set.Fingerprint();
  base::Key32 mac = base::HmacSha256(record.writer, {base::Bytes(kFingerprintLabel), fingerprint});
  Hash32 out;
  std::copy(mac.begin(), mac.end(), out.begin());
  return out;
}

// The outgoing writer signs for the incoming one, so this must be called while the previous key is
// still held.
Signature64 SignRotate(const base::SecretArray<64>& prev_writer, const PubKey& new_writer_pub,
                       uint32_t new_gen, int64_t at, const PubKey& address) {
  return base::Ed25519Sign(prev_writer.span(), RotateMessage(address, new_writer_pub, new_gen, at));
}

Signature64 SignPutPart(const base::SecretArray<64>& writer, uint32_t gen, int64_t at,
                        base::ByteSpan part, const PubKey& address, const DeviceID& part_id,
                        const Hash32& fingerprint) {
  return base::Ed25519Sign(writer.span(),
                           PutPartMessage(address, part_id, gen, at, part, fingerprint));
}

Signature64 SignDropAllAsWriter(const base::SecretArray<64>& writer, int64_t at,
                                const PubKey& address) {
  return base::Ed25519Sign(writer.span(), DropAllMessage(address, at));
}

// The hash is taken from the `part` passed in, so a changed part fails along with a changed id,
// generation, time or fingerprint.
bool VerifyPutPart(base::ByteSpan writer_pub, uint32_t gen, int64_t at, base::ByteSpan part,
                   const PubKey& address, const DeviceID& part_id, const Hash32& fingerprint,
                   base::ByteSpan signature) {
  return VerifySig(writer_pub, PutPartMessage(address, part_id, gen, at, part, fingerprint),
                   signature);
}

// Checks the signature only; whether `phrase_pub` belongs to `address` is a separate test, which
// WriterChainHolds makes first.
bool VerifyClaim(base::ByteSpan phrase_pub, const PubKey& writer_pub, uint32_t writer_gen,
                 int64_t at, const PubKey& address, base::ByteSpan signature) {
  return VerifySig(phrase_pub, ClaimMessage(address, writer_pub, writer_gen, at), signature);
}

bool VerifyRotate(base::ByteSpan prev_writer_pub, base::ByteSpan new_writer_pub, uint32_t new_gen,
                  int64_t at, const PubKey& address, base::ByteSpan signature) {
  return VerifySig(prev_writer_pub, RotateMessage(address, new_writer_pub, new_gen, at), signature);
}

bool VerifyDropAll(base::ByteSpan writer_pub, int64_t at, const PubKey& address,
                   base::ByteSpan signature) {
  return VerifySig(writer_pub, DropAllMessage(address, at), signature);
}

bool VerifyBlobPut(base::ByteSpan sign_pub, int64_t at, base::ByteSpan blob,
                   base::ByteSpan signature) {
  return VerifySig(sign_pub, internal::RecoveryPutMessage(at, blob), signature);
}

bool VerifyBlobDrop(base::ByteSpan sign_pub, int64_t at, base::ByteSpan signature) {
  return VerifySig(sign_pub, DropMessage(at), signature);
}

namespace internal {

std::vector<uint8_t> RecoveryPutMessage(int64_t at, base::ByteSpan payload) {
  // Hashing the payload keeps the message at a fixed length whatever the size of the blob.
  return base::Concat({base::Bytes(kPutLabel), At(at), base::Sha256Of(payload)});
}

}  // namespace internal

// Trust passes along the chain: the address vouches for the phrase key, the phrase key for the
// first writer, and each writer for the next. The caller must supply the whole chain, oldest
// first; the last link is then the proven current writer.
bool WriterChainHolds(base::ByteSpan phrase_pub, const PubKey& address,
                      const std::vector<WriterLink>& chain) {
  // The empty test comes first because the others read chain[0]. The key must hash to the address
  // before its signature on the claim means anything.
  if (chain.empty() || chain[0].gen != 1 || RecoveryAddress(phrase_pub) != address ||
      !VerifyClaim(phrase_pub, chain[0].writer, 1, chain[0].at, address, chain[0].signature)) {
    return false;
  }
  for (size_t k = 1; k < chain.size(); ++k) {
    const WriterLink& link = chain[k];
    // Generations must rise by exactly one: 1, 2, 3 holds, while 1, 3 fails even with a good
    // signature. The key that verifies comes from the link before, already proven in the previous
    // step. A chain of one link skips the loop and holds on its claim alone.
    if (link.gen != chain[k - 1].gen + 1 ||
        !VerifyRotate(chain[k - 1].writer, link.writer, link.gen, link.at, address,
                      link.signature)) {
      return false;
    }
  }
  return true;
}

}  // namespace tavry::vsync
