/*
 * Encodes a RealmDoc or an OwnersPart as JSON and encrypts it with XChaCha20-Poly1305, or reverses
 * both steps. Both kinds run through SealAfter and OpenAfter and differ in the bytes before the
 * nonce, the associated data and the key. A document starts with four readable generation bytes;
 * the owners' part starts with its nonce. Opening authenticates first and parses afterwards, and
 * both failures come back as ErrNotRealmDoc.
 */
#include "vsync/realm/realm_doc_seal.h"

#include <string_view>

#include "base/crypto.h"
#include "vsync/realm/internal/realm_doc_json.h"
#include "vsync/realm/internal/realm_internal.h"

namespace tavry::vsync {
namespace {

constexpr std::string_view kDocAd = "tavry/realm/doc";
constexpr std::string_view kOwnersAd = "tavry/realm/doc-owners";
// The tag is not counted in these 28 bytes, so OpenAfter still checks that there is room for it.
constexpr size_t kHead = 4 + base::kXNonceSize;

// Repeating the generation bytes in the associated data binds them: altering them makes opening
// fail even under the right key.
std::vector<uint8_t> DocAd(base::ByteSpan gen_bytes) {
  return base::Concat({base::Bytes(kDocAd), gen_bytes});
}

// `head` followed by a fresh nonce and `json` sealed under it; ErrRealmDocTooLarge beyond what
// OpenAfter takes.
base::Result<std::vector<uint8_t>> SealAfter(base::ByteSpan head, std::string_view json,
                                             base::ByteSpan ad, const base::Key32& key) {
  // Checked before anything is allocated. A document adds 4 + 24 + 16 = 44 bytes to its JSON.
  const size_t size = head.size() + base::kXNonceSize + json.size() + base::kXTagSize;
  if (size > kMaxSealedRealmDoc) return ErrRealmDocTooLarge;
  std::vector<uint8_t> out(size);
  std::copy(head.begin(), head.end(), out.begin());
  // A view into `out`, so the random bytes land in their final place; they must be there before
  // the seal call reads them.
  std::span<uint8_t, base::kXNonceSize> nonce(out.data() + head.size(), base::kXNonceSize);
  base::RandomBytes(nonce);
  base::XChaChaSealInto(out.data() + head.size() + nonce.size(), base::Bytes(json), ad, nonce,
                        key.span());
  return out;
}

// The JSON text sealed after `at` (its nonce first), or nothing.
std::optional<std::string> OpenAfter(base::ByteSpan sealed, size_t at, base::ByteSpan ad,
                                     const base::Key32& key) {
  // The lower bound also keeps `box.size() - kXTagSize` below from wrapping around. It is 44 bytes
  // for a document (`at` 4) and 40 for the owners' part (`at` 0).
  if (sealed.size() > kMaxSealedRealmDoc ||
      sealed.size() < at + base::kXNonceSize + base::kXTagSize) {
    return std::nullopt;
  }
  std::span<const uint8_t, base::kXNonceSize> nonce(sealed.data() + at, base::kXNonceSize);
  base::ByteSpan box = sealed.subspan(at + base::kXNonceSize);
  std::string plain(box.size() - base::kXTagSize, '\0');
  if (!base::XChaChaOpenInto(reinterpret_cast<uint8_t*>(plain.data()), box, ad, nonce,
                             key.span())) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace

std::optional<uint32_t> SealedDocGeneration(base::ByteSpan sealed) {
  if (sealed.size() < 4) return std::nullopt;
  // Read without a key, so the number is only a claim until OpenRealmDoc succeeds. Bytes 0, 3, 0,
  // 1 give 3 × 65536 + 1 = 196609.
  return uint32_t(sealed[0]) << 24 | uint32_t(sealed[1]) << 16 | uint32_t(sealed[2]) << 8 |
         sealed[3];
}

base::Result<std::vector<uint8_t>> SealRealmDoc(const base::Key32& key, uint32_t doc_gen,
                                                const RealmDoc& doc) {
  TAVRY_ASSIGN_OR_RETURN(std::string json, internal::EncodeRealmDocJson(doc));
  auto gen_bytes = base::BigEndian32(doc_gen);
  return SealAfter(gen_bytes, json, DocAd(gen_bytes), key);
}

base::Result<RealmDoc> OpenRealmDoc(base::ByteSpan sealed, const base::Key32& key) {
  // Must come before `first(4)`, which requires at least four bytes.
  if (sealed.size() < kHead) return ErrNotRealmDoc;
  std::optional<std::string> json = OpenAfter(sealed, 4, DocAd(sealed.first(4)), key);
  if (!json) return ErrNotRealmDoc;
  std::optional<RealmDoc> doc = internal::DecodeRealmDocJson(*json);
  if (!doc) return ErrNotRealmDoc;
  return std::move(*doc);
}

base::Result<std::vector<uint8_t>> SealOwnersPart(const Realm& realm, const OwnersPart& part) {
  TAVRY_ASSIGN_OR_RETURN(std::string json, internal::EncodeOwnersPartJson(part));
  return SealAfter({}, json, base::Bytes(kOwnersAd), internal::OwnersPartKey(realm));
}

base::Result<OwnersPart> OpenOwnersPart(const Realm& realm, base::ByteSpan sealed) {
  if (sealed.empty()) return OwnersPart{};
  std::optional<std::string> json =
      OpenAfter(sealed, 0, base::Bytes(kOwnersAd), internal::OwnersPartKey(realm));
  if (!json) return ErrNotRealmDoc;
  std::optional<OwnersPart> part = internal::DecodeOwnersPartJson(*json);
  if (!part) return ErrNotRealmDoc;
  return std::move(*part);
}

}  // namespace tavry::vsync
