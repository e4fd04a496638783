// Sealing and opening chunks, and the keys a device proves in a session.
#include <fmt/format.h>

#include "base/quote.h"
#include "vsync/chunks/chunk_compress.h"
#include "vsync/chunks/chunk_format.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

// The fields that precede the nonce in a sealed chunk. The magic is a view into the chunk's bytes,
// so a Header must not outlive that buffer.
struct Header {
  std::string_view magic;
  uint8_t kind;
  uint16_t scope_gen;
  uint16_t note_gen;
};

uint16_t ReadU16(base::ByteSpan b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// The header of a sealed chunk, or the error Open reports for it.
base::Result<Header> ReadHeader(base::ByteSpan b) {
  // The magic is judged before the full header length, so ten bytes with an unknown magic count as
  // unrecognized, while a bare four-byte magic is malformed.
  if (b.size() <= chunk::kMagicSize) return ErrMalformedChunk;
  std::string_view magic(reinterpret_cast<const char*>(b.data()), chunk::kMagicSize);
  if (magic != chunk::kMagicPlain && magic != chunk::kMagicZstd) {
    return base::Error::WrapText(
        fmt::format("{}: {}", ErrUnrecognizedChunk.Text(), base::Quote(magic)),
        ErrUnrecognizedChunk);
  }
  if (b.size() < chunk::kHeaderSize) return ErrMalformedChunk;
  return Header{magic, b[chunk::kKindOffset], ReadU16(b, chunk::kScopeGenOffset),
                ReadU16(b, chunk::kNoteGenOffset)};
}

// What the tag covers besides the payload: the header up to the nonce, the 16-byte note id and the
// hash. A chunk with a changed kind or generation, or opened under another note or hash, therefore
// fails to authenticate. The nonce is left out because the cipher takes it separately.
std::array<uint8_t, chunk::kAssociatedSize> Associated(base::ByteSpan header, const ChunkKey& ck) {
  std::array<uint8_t, chunk::kAssociatedSize> ad;
  std::copy_n(header.begin(), chunk::kNonceOffset, ad.begin());
  std::copy(ck.note.begin(), ck.note.end(), ad.begin() + chunk::kNonceOffset);
  std::copy(ck.hash.begin(), ck.hash.end(), ad.begin() + chunk::kNonceOffset + 16);
  return ad;
}

std::span<const uint8_t, chunk::kNonceSize> NonceOf(base::ByteSpan b) {
  return std::span<const uint8_t, chunk::kNonceSize>(b.data() + chunk::kNonceOffset,
                                                     chunk::kNonceSize);
}

bool Authenticates(base::ByteSpan b, const ChunkKey& ck, const base::Key32& key) {
  // Verifying alone still needs somewhere to write; the plaintext is dropped.
  base::ByteSpan sealed = b.subspan(chunk::kHeaderSize);
  // Without this check the unsigned subtraction below would wrap for a chunk cut inside its tag
  // and ask for a huge buffer.
  if (sealed.size() < chunk::kTagSize) return false;
  std::vector<uint8_t> scratch(sealed.size() - chunk::kTagSize);
  return base::XChaChaOpenInto(scratch.data(), sealed, Associated(b, ck), NonceOf(b), key.span());
}

std::string NotePrefix(const NoteID& note) { return base::Hex(base::ByteSpan(note).first(4)); }

}  // namespace

base::Result<std::vector<uint8_t>> SealChunk(uint8_t kind, base::ByteSpan payload,
                                             uint16_t scope_gen, uint16_t note_gen,
                                             const base::Key32& key, const ChunkKey& ck) {
  StoredPayload stored = CompressPayload(kind, payload);
  base::ByteSpan body = stored.compressed ? base::ByteSpan(stored.bytes) : payload;
  std::vector<uint8_t> out(chunk::kOverhead + body.size());
  std::copy(stored.Magic().begin(), stored.Magic().end(), out.begin());
  out[chunk::kKindOffset] = kind;
  auto s = base::BigEndian16(scope_gen), n = base::BigEndian16(note_gen);
  std::copy(s.begin(), s.end(), out.begin() + chunk::kScopeGenOffset);
  std::copy(n.begin(), n.end(), out.begin() + chunk::kNoteGenOffset);
  // A random nonce for each call makes two seals of one payload differ. Magic, kind and
  // generations must be written before the sealing call, because Associated reads them back from
  // the buffer.
  base::RandomBytes(std::span(out.data() + chunk::kNonceOffset, chunk::kNonceSize));
  base::XChaChaSealInto(out.data() + chunk::kHeaderSize, body, Associated(out, ck), NonceOf(out),
                        key.span());
  return out;
}

base::Result<std::vector<uint8_t>> Keyring::Seal(uint8_t kind, base::ByteSpan payload,
                                                 const ChunkKey& ck) const {
  // One load serves the whole call, so every lookup uses the same set even if another thread
  // installs a new one meanwhile.
  auto set = LoadScopes();
  auto seal = SealKeyIn(*set, ck.note);
  if (!seal) {
    // Both failures match ErrNoKeyForNote. No key scope means a reserved document of a shared
    // scope not held here; otherwise the scope is known but yields no key.
    if (!KeyScopeIn(*set, ck.note)) {
      return base::Error::WrapText(
          fmt::format("{}: {} belongs to a scope this device holds no key for",
                      ErrNoKeyForNote.Text(), DescribeNote(ck.note)),
          ErrNoKeyForNote);
    }
    return base::Error::WrapText(
        fmt::format("{}: note {}", ErrNoKeyForNote.Text(), NotePrefix(ck.note)), ErrNoKeyForNote);
  }
  // Asset kinds take a key derived straight from the scope key, with note generation 0 in the
  // header: for a note at generation 3, a change carries 3 and an attachment piece 0.
  if (IsAssetKind(kind)) {
    if (auto scope_key = ScopeKeyIn(*set, seal->scope_gen, 0, ScopeForIn(*set, ck.note))) {
      seal->key = AssetKey(kLabelPrefix, *scope_key, ck.note);
      seal->note_gen = 0;
    }
  }
  return SealChunk(kind, payload, seal->scope_gen, seal->note_gen, seal->key, ck);
}

// Consults none of the ring's own keys. The key must be the content key of the given generations,
// since readers pick their candidates by the generations in the header.
base::Result<std::vector<uint8_t>> Keyring::SealUnder(uint8_t kind, base::ByteSpan payload,
                                                      uint16_t scope_gen, uint16_t note_gen,
                                                      const ChunkKey& ck,
                                                      const base::Key32& key) const {
  return SealChunk(kind, payload, scope_gen, note_gen, key, ck);
}

base::Result<OpenedChunk> Keyring::Open(base::ByteSpan b, const ChunkKey& ck) const {
  TAVRY_ASSIGN_OR_RETURN(Header h, ReadHeader(b));
  auto set = LoadScopes();
  // Kind and generations are not authenticated yet. They only choose which keys to try; the tag
  // covers them, so an altered value ends in a failed open.
  std::vector<base::Key32> keys = CandidatesIn(*set, h.kind, h.scope_gen, h.note_gen, ck.note);
  if (keys.empty()) {
    base::Error missing = base::Error::WrapText(
        fmt::format("{}: note {} at scope generation {}, note generation {}",
                    ErrNoKeyForNote.Text(), NotePrefix(ck.note), h.scope_gen, h.note_gen),
        ErrNoKeyForNote);
    // When the scope is held and has a current generation, only this generation is missing: the
    // error then matches ErrGenerationNotHeld as well as ErrNoKeyForNote.
    if (std::optional<ScopeID> scope = KeyScopeIn(*set, ck.note);
        scope && ScopeGenIn(*set, *scope)) {
      return base::Error::WrapText(
          fmt::format("{} ({})", missing.Text(), ErrGenerationNotHeld.Text()), missing,
          ErrGenerationNotHeld);
    }
    return missing;
  }
  base::ByteSpan sealed = b.subspan(chunk::kHeaderSize);
  if (sealed.size() < chunk::kTagSize) {
    return base::Error::WrapText(
        fmt::format("{}: message authentication failed", ErrMalformedChunk.Text()),
        ErrMalformedChunk);
  }
  std::vector<uint8_t> stored(sealed.size() - chunk::kTagSize);
  auto ad = Associated(b, ck);
  for (const base::Key32& key : keys) {
    if (!base::XChaChaOpenInto(stored.data(), sealed, ad, NonceOf(b), key.span())) continue;
    if (h.magic == chunk::kMagicPlain) return OpenedChunk{h.kind, std::move(stored)};
    // The tag has verified by now, so a payload that does not decompress is an error at once and
    // no further key is tried.
    auto payload = DecompressPayload(h.magic, stored);
    if (!payload.ok()) {
      return base::Error::WrapText(
          fmt::format("{}: {}", ErrMalformedChunk.Text(), payload.error().Text()),
          ErrMalformedChunk);
    }
    return OpenedChunk{h.kind, std::move(*payload)};
  }
  return base::Error::WrapText(
      fmt::format("{}: message authentication failed", ErrMalformedChunk.Text()),
      ErrMalformedChunk);
}

// Tests candidates by authentication alone, without decompressing, and answers with the first that
// verifies. A bad header, no candidates and a failed tag all give nothing.
std::optional<Keyring::OpeningGens> Keyring::OpeningKeyGens(base::ByteSpan b,
                                                            const ChunkKey& ck) const {
  auto h = ReadHeader(b);
  if (!h.ok()) return std::nullopt;
  for (const base::Key32& key : ContentKeysAt(h->kind, h->scope_gen, h->note_gen, ck.note)) {
    if (Authenticates(b, ck, key)) return OpeningGens{h->scope_gen, h->note_gen, key};
  }
  return std::nullopt;
}

std::optional<base::Key32> Keyring::OpeningKey(base::ByteSpan b, const ChunkKey& ck) const {
  auto gens = OpeningKeyGens(b, ck);
  if (!gens) return std::nullopt;
  return gens->key;
}

// The home scope goes through HomeKey, which may derive its key; a shared scope needs its current
// generation's key held directly.
std::optional<ScopeAuth> Keyring::AuthFor(const ScopeID& scope) const {
  if (scope == file_.vault_id) return ScopeAuth{scope, HomeKey().key};
  auto key = HeldCurrentKey(scope);
  if (!key) return std::nullopt;
  return ScopeAuth{scope, *key};
}

// The home scope comes before the shared ones, and within a scope the current key leads: a home
// scope at generation 2 holding 0, 1 and 2 lists 2 first.
std::vector<ScopeAuth> Keyring::AuthCandidates() const {
  ScopeKeys home = HomeKeys();
  std::vector<ScopeAuth> out;
  auto current = home.keys.find(home.gen);
  out.push_back({file_.vault_id, current != home.keys.end() ? current->second : base::Key32()});
  for (const auto& [gen, key] : home.keys) {
    if (gen != home.gen) out.push_back({file_.vault_id, key});
  }
  const std::shared_ptr<const ScopeSet> set = LoadScopes();  // outlives the loop
  for (const auto& [scope, keys] : set->scopes) {
    if (auto it = keys.keys.find(keys.gen); it != keys.keys.end())
      out.push_back({scope, it->second});
    for (const auto& [gen, key] : keys.keys) {
      if (gen != keys.gen) out.push_back({scope, key});
    }
  }
  return out;
}

}  // namespace tavry::vsync
