/*
 * Seals a link's full body into a binary envelope, opens it again and computes where it is filed.
 * Sealing and opening both pass the caller's envelope key through HmacKey with one label, so the
 * two sides must share that label and the associated data. The form byte stays in clear at offset
 * 0 and later tells DecodeLinkPlain how to read the opened bytes. The rendezvous key needs the
 * link secret, the chunk key just the link id.
 */
#include "vsync/sharelink/link_envelope.h"

#include <algorithm>

#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"
#include "vsync/sharelink/internal/link_plain.h"

namespace tavry::vsync {

namespace {

constexpr std::string_view kEnvelopeAd = "tavry/link-envelope";
constexpr std::string_view kEnvelopeKeyLabel = "tavry/link-envelope/v1";
constexpr std::string_view kRendezvousLabel = "tavry/link-rendezvous/v2";
constexpr std::string_view kChunkHashLabel = "tavry/link-envelope-key";
constexpr size_t kHeadSize = 1 + base::kXNonceSize;  // 25

bool IsEnvelopeForm(uint8_t form) { return form == 1 || form == 2; }

}  // namespace

base::Result<std::vector<uint8_t>> SealEnvelope(const LinkBody& body,
                                                const base::Key32& envelope_key,
                                                const LinkCrypto& crypto) {
  if (body.envelope) return ErrNotUsableLink;
  TAVRY_ASSIGN_OR_RETURN(internal::LinkPlain plain, internal::EncodeLinkPlain(body));
  size_t size = kHeadSize + plain.bytes.size() + base::kXTagSize;
  // OpenEnvelope applies the same limit, so an oversized envelope fails here and not at the
  // reader.
  if (size > kMaxLinkInput) return ErrNotUsableLink;
  std::vector<uint8_t> out(size);
  out[0] = plain.form;
  // A view into out: the random bytes land at offsets 1 to 24, and out must not be resized while
  // it is in use.
  auto nonce = std::span(out).subspan<1, base::kXNonceSize>();
  TAVRY_RETURN_IF_ERROR(crypto.random(nonce));
  base::Key32 key = HmacKey(kEnvelopeKeyLabel, envelope_key);
  base::XChaChaSealInto(out.data() + kHeadSize, plain.bytes, base::Bytes(kEnvelopeAd), nonce,
                        key.span());
  return out;
}

base::Result<LinkBody> OpenEnvelope(base::ByteSpan sealed, const base::Key32& envelope_key) {
  // The length tests come first, so sealed[0] is read from at least 25 bytes.
  if (sealed.size() > kMaxLinkInput || sealed.size() < kHeadSize || !IsEnvelopeForm(sealed[0])) {
    return ErrNotUsableLink;
  }
  base::Key32 key = HmacKey(kEnvelopeKeyLabel, envelope_key);
  auto opened = base::XChaChaOpen(sealed.subspan(kHeadSize), base::Bytes(kEnvelopeAd),
                                  sealed.subspan<1, base::kXNonceSize>(), key.span());
  if (!opened) return ErrNotUsableLink;
  return internal::DecodeLinkPlain(sealed[0], *opened);
}

RendezvousKey LinkRendezvousKey(const base::Key32& secret, const LinkID& link) {
  return DeriveRendezvousKey(base::HmacSha256(secret, {base::Bytes(kRendezvousLabel), link.bytes}));
}

ChunkKey EnvelopeChunkKey(const LinkID& link) {
  ChunkKey key;
  auto prefix = ScopeDocPrefix("ENVL");
  std::copy(prefix.begin(), prefix.end(), key.note.begin());
  std::copy_n(link.bytes.begin(), 8, key.note.begin() + 8);
  // Ids that agree in their first 8 bytes share a note id; the hash over all 16 keeps their chunk
  // keys apart.
  key.hash = base::Sha256Parts({base::Bytes(kChunkHashLabel), link.bytes});
  return key;
}

bool IsLinkEnvelope(const NoteID& note) {
  auto prefix = ScopeDocPrefix("ENVL");
  return std::equal(prefix.begin(), prefix.end(), note.begin());
}

}  // namespace tavry::vsync
