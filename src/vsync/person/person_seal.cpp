/*
 * Turns a person set into bytes for one receiver and back. SealPersonSet signs the encoding, then
 * boxes signature and encoding together behind a clear header that names the writer. OpenPersonSet
 * checks layout and version, then the writer's record, the box and the signature, and decodes only
 * after all of them pass. Both sides must build the signed text from the same label.
 */
#include "vsync/person/person_seal.h"

#include <algorithm>
#include <string_view>

#include "vsync/person/box.h"

namespace tavry::vsync {

using base::Result;

namespace {

constexpr std::string_view kMagic = "PSET";
constexpr uint8_t kVersion = 1;
constexpr std::string_view kSignLabel = "tavry/person-set/v1";
// 21 bytes; the 24-byte nonce, the box's 16-byte tag and the 64-byte signature bring the total
// around the encoding to 125.
constexpr size_t kHeaderSize = 4 + 1 + 16;
constexpr size_t kSignatureSize = 64;

}  // namespace

Result<std::vector<uint8_t>> SealPersonSet(const PersonSet& set, const DeviceFile& writer,
                                           const PubKey& receiver) {
  // The fixed-size span below would read past the end of a shorter key.
  if (writer.sign_priv.size() != 64) return ErrNoSigningKey;
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> encoded, set.Encode());
  std::span<const uint8_t, 64> sign_priv(writer.sign_priv.data(), 64);
  std::vector<uint8_t> signed_text = base::Concat({base::Bytes(kSignLabel), encoded});
  std::array<uint8_t, 64> signature = base::Ed25519Sign(sign_priv, signed_text);
  base::SecretBytes plain = base::ToSecret(base::Concat({signature, encoded}));
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  out.insert(out.end(), writer.device_id.begin(), writer.device_id.end());
  std::vector<uint8_t> box = SealBox(plain, receiver, writer.priv);
  out.insert(out.end(), box.begin(), box.end());
  return out;
}

Result<PersonSet> OpenPersonSet(base::ByteSpan sealed, const PersonDevice& writer,
                                const DeviceFile& reader) {
  if (sealed.size() < kHeaderSize + kBoxNonceSize ||
      !std::equal(kMagic.begin(), kMagic.end(), sealed.begin())) {
    return ErrMalformedPersonSet;
  }
  // The version is judged before any key, so a newer format is reported as such even when the
  // writer's record has no usable signing key.
  if (sealed[4] > kVersion) return ErrNewerPersonSet;
  if (sealed[4] != kVersion) return ErrMalformedPersonSet;
  if (!std::equal(writer.id.begin(), writer.id.end(), sealed.begin() + 5) ||
      writer.sign_pub.size() != 32) {
    return ErrPersonSetNotForUs;
  }
  if (writer.revoked_at != 0) return ErrPersonSetFromRevoked;
  auto plain = OpenBox(sealed.subspan(kHeaderSize), writer.box_pub, reader.priv);
  if (!plain || plain->size() < kSignatureSize) return ErrPersonSetNotForUs;
  // Both spans point into `plain`, which has to stay alive until decoding is done.
  base::ByteSpan signature(plain->data(), kSignatureSize);
  base::ByteSpan encoding = base::ByteSpan(*plain).subspan(kSignatureSize);
  std::vector<uint8_t> signed_text = base::Concat({base::Bytes(kSignLabel), encoding});
  if (!base::Ed25519Verify(writer.sign_pub, signed_text, signature)) {
    return ErrPersonSetBadSignature;
  }
  return DecodePersonSet(encoding);
}

}  // namespace tavry::vsync
