// The personal state's sealed form and the keys of its slot.
#include <zlib.h>

#include <string_view>

#include "base/inflate.h"
#include "vsync/person/personal_state.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::vsync {

namespace {

// The magic is copied to the front of the output, checked on opening and also authenticated as
// part of the associated data.
constexpr std::string_view kMagic = "PST1";
// The magic and the 24-byte XChaCha20 nonce make 28 bytes; the ciphertext begins right behind
// them.
constexpr size_t kHeaderSize = 4 + base::kXNonceSize;
// Bounds the inflated text separately from the sealed size, because a small DEFLATE stream can
// expand about a thousandfold.
constexpr size_t kMaxPlainText = 16 << 20;
constexpr std::string_view kSealLabel = "tavry/personal-seal";
constexpr std::string_view kSlotLabel = "tavry/personal-slot";

base::Key32 PersonalSealKey(const base::Key32& personal_key) {
  return base::HmacSha256(personal_key, {base::Bytes(kSealLabel)});
}

// Sealing and opening must build the same bytes here. Neither the vault nor the device is stored
// in the sealed form, so the opener has to supply both.
std::vector<uint8_t> AssociatedData(const VaultID& vault, const DeviceID& device) {
  return base::Concat({base::Bytes(kMagic), vault, device});
}

// A raw DEFLATE stream (no zlib header) at level 9.
base::Result<std::vector<uint8_t>> DeflateRaw(std::string_view text) {
  z_stream z{};
  // Negative window bits ask zlib for a stream without header or checksum, which is what
  // InflateRaw reads back.
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return base::Error::New("vsync: compressing the personal state failed");
  }
  // The bound covers the worst case for these settings, so one deflate call with Z_FINISH can end
  // the stream. It has to follow deflateInit2, whose parameters it depends on.
  std::vector<uint8_t> out(deflateBound(&z, text.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  // Trims the bound down to the bytes written; total_out is read while the stream state still
  // exists.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return base::Error::New("vsync: compressing the personal state failed");
  return out;
}

}  // namespace

base::SecretArray<64> PersonalSlotKey(const base::Key32& personal_key, const VaultID& vault,
                                      const DeviceID& device) {
  base::Key32 seed = base::HmacSha256(personal_key, {base::Bytes(kSlotLabel), vault, device});
  return base::Ed25519FromSeed(seed.span()).priv;
}

base::Result<std::vector<uint8_t>> SealPersonal(const PersonalState& state,
                                                const base::Key32& personal_key,
                                                const VaultID& vault, const DeviceID& device) {
  TAVRY_ASSIGN_OR_RETURN(std::string json, PersonalStateJson(state));
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> compressed, DeflateRaw(json));
  std::vector<uint8_t> out(kHeaderSize + compressed.size() + base::kXTagSize);
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  // This is a view into the output, so the random bytes land in the header and the same bytes are
  // used for sealing.
  std::span<uint8_t, base::kXNonceSize> nonce(out.data() + kMagic.size(), base::kXNonceSize);
  base::RandomBytes(nonce);
  base::XChaChaSealInto(out.data() + kHeaderSize, compressed, AssociatedData(vault, device), nonce,
                        PersonalSealKey(personal_key).span());
  return out;
}

base::Result<PersonalState> OpenPersonal(base::ByteSpan sealed, const base::Key32& personal_key,
                                         const VaultID& vault, const DeviceID& device) {
  // The size tests come first so that comparing the magic and slicing the header stay within the
  // input.
  if (sealed.size() > kMaxPersonalSlot || sealed.size() < kHeaderSize ||
      !std::equal(kMagic.begin(), kMagic.end(), sealed.begin())) {
    return ErrNotPersonalState;
  }
  std::span<const uint8_t, base::kXNonceSize> nonce(sealed.data() + 4, base::kXNonceSize);
  // The tag is checked before inflating, so altered bytes never reach the decompressor.
  auto compressed = base::XChaChaOpen(sealed.subspan(kHeaderSize), AssociatedData(vault, device),
                                      nonce, PersonalSealKey(personal_key).span());
  if (!compressed) return ErrNotPersonalState;
  auto text = base::InflateRaw(*compressed, kMaxPlainText);
  if (!text.ok()) return ErrNotPersonalState;
  return ParsePersonalState(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

std::array<uint8_t, 64> SignSlotPut(const base::SecretArray<64>& slot_key, int64_t at,
                                    base::ByteSpan payload) {
  // The message is the one RecoveryKeys::SignPut signs, so VerifyBlobPut accepts this signature
  // under the slot's public key.
  return base::Ed25519Sign(slot_key.span(), internal::RecoveryPutMessage(at, payload));
}

}  // namespace tavry::vsync
