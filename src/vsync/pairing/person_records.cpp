/*
 * Gives the person records their gob field names, and seals and opens the set that one device
 * hands to another. SealPersonSet signs the encoding, boxes the signature and the encoding for the
 * receiver and puts a readable header in front. OpenPersonSet goes the other way, through header,
 * box and signature, and returns the encoding only when all three agree with the expected writer.
 */
#include "vsync/pairing/person_records.h"

#include <algorithm>
#include <string_view>

#include "base/crypto.h"
#include "vsync/pairing/box.h"

namespace tavry::vsync {

using base::Result;
using gob::Bind;

namespace {

constexpr std::string_view kMagic = "PSET";
constexpr uint8_t kVersion = 1;
// Signed in front of the encoding but not sent: the opening side puts its own copy there, so a
// signature made for another purpose does not fit.
constexpr std::string_view kSignLabel = "tavry/person-set/v1";
// Magic in bytes 0 to 3, version in byte 4, writer's device id in bytes 5 to 20; the box starts at
// byte 21 with its nonce.
constexpr size_t kHeaderSize = 4 + 1 + 16;
constexpr size_t kSignatureSize = 64;

}  // namespace

const gob::Record<VaultDevice>& VaultDevice::Gob() {
  static const gob::Record<VaultDevice> record(
      "VaultDevice", "vsync.VaultDevice", Bind("Vault", &VaultDevice::vault),
      Bind("Device", &VaultDevice::device), Bind("Pub", &VaultDevice::pub));
  return record;
}

const gob::Record<PersonDevice>& PersonDevice::Gob() {
  static const gob::Record<PersonDevice> record(
      "PersonDevice", "vsync.PersonDevice", Bind("ID", &PersonDevice::id),
      Bind("BoxPub", &PersonDevice::box_pub), Bind("SignPub", &PersonDevice::sign_pub),
      Bind("Name", &PersonDevice::name), Bind("Platform", &PersonDevice::platform),
      Bind("AddedAt", &PersonDevice::added_at), Bind("UpdatedAt", &PersonDevice::updated_at),
      Bind("RevokedAt", &PersonDevice::revoked_at), Bind("Excluded", &PersonDevice::excluded),
      Bind("InVaults", &PersonDevice::in_vaults));
  return record;
}

const gob::Record<RootEntry>& RootEntry::Gob() {
  static const gob::Record<RootEntry> record("RootEntry", "vsync.RootEntry",
                                             Bind("Root", &RootEntry::root),
                                             Bind("CreatedAt", &RootEntry::created_at));
  return record;
}

Result<std::vector<uint8_t>> SealPersonSet(const PersonSet& set, const DeviceFile& writer,
                                           const PubKey& receiver) {
  // The span below has a fixed length of 64, so a missing or shorter key must be turned away
  // first.
  if (writer.sign_priv.size() != 64) return ErrNoSigningKey;
  std::span<const uint8_t, 64> sign_priv(writer.sign_priv.data(), 64);
  std::vector<uint8_t> signed_text = base::Concat({base::Bytes(kSignLabel), set.encoded});
  std::array<uint8_t, 64> signature = base::Ed25519Sign(sign_priv, signed_text);
  base::SecretBytes plain = base::ToSecret(base::Concat({signature, set.encoded}));
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  out.insert(out.end(), writer.device_id.begin(), writer.device_id.end());
  std::vector<uint8_t> box = SealBox(plain, receiver, writer.priv);
  out.insert(out.end(), box.begin(), box.end());
  return out;
}

Result<PersonSet> OpenPersonSet(base::ByteSpan sealed, const PersonDevice& writer,
                                const DeviceFile& receiver) {
  // With a 24-byte nonce the least length is 21 + 24 = 45 bytes. This check comes first because
  // the lines below index into the header.
  if (sealed.size() < kHeaderSize + kBoxNonceSize ||
      !std::equal(kMagic.begin(), kMagic.end(), sealed.begin())) {
    return ErrMalformedPersonSet;
  }
  // Version 2 is reported as newer, version 0 as malformed.
  if (sealed[4] > kVersion) return ErrNewerPersonSet;
  if (sealed[4] != kVersion) return ErrMalformedPersonSet;
  if (!std::equal(writer.id.begin(), writer.id.end(), sealed.begin() + 5) ||
      writer.sign_pub.size() != 32) {
    return ErrPersonSetNotForUs;
  }
  auto plain = OpenBox(sealed.subspan(kHeaderSize), writer.box_pub, receiver.priv);
  // A box for another receiver and a damaged one cannot be told apart here, so both give this
  // error.
  if (!plain) return ErrPersonSetNotForUs;
  // Keeps the split below in range; exactly 64 bytes pass and mean an empty encoding.
  if (plain->size() < kSignatureSize) return ErrMalformedPersonSet;
  base::ByteSpan signature(plain->data(), kSignatureSize);
  base::ByteSpan encoding = base::ByteSpan(*plain).subspan(kSignatureSize);
  std::vector<uint8_t> signed_text = base::Concat({base::Bytes(kSignLabel), encoding});
  if (!base::Ed25519Verify(writer.sign_pub, signed_text, signature)) {
    return ErrPersonSetBadSignature;
  }
  // Copied, because `encoding` points into `plain`, which ends with this call.
  return PersonSet{std::vector<uint8_t>(encoding.begin(), encoding.end())};
}

}  // namespace tavry::vsync
