/*
 * Derives document ids from SHA-256 digests and keys from chained HMACs, from parent key to scope
 * key to note or asset key. The functions are pure, so the same inputs give the same key on any
 * device, and changing a label or the order of parts changes the results.
 */
#include "vsync/keys/key_derive.h"

#include <string>

namespace tavry::vsync {

using base::Bytes;

// A tag shorter than four characters leaves zero bytes at the end; characters beyond the fourth
// are ignored.
std::array<uint8_t, 8> ScopeDocPrefix(std::string_view tag) {
  std::array<uint8_t, 8> prefix = {0xF0, 0x1D, 0xE4, 0x01, 0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < tag.size(); ++i) prefix[4 + i] = uint8_t(tag[i]);
  return prefix;
}

NoteID ScopeDocID(std::string_view label, const ScopeID& scope,
                  const std::array<uint8_t, 8>& prefix) {
  auto digest = base::Sha256Parts({Bytes(label), scope});
  NoteID id;
  std::copy(prefix.begin(), prefix.end(), id.begin());
  std::copy_n(digest.begin(), 8, id.begin() + 8);
  return id;
}

base::Key32 HmacKey(std::string_view label, const base::Key32& parent) {
  return base::HmacSha256(parent, {Bytes(label)});
}

base::Key32 ScopeDerive(std::string_view label, uint16_t gen, const base::Key32& parent,
                        const ScopeID& scope) {
  // This step leaves the generation out, so the generations of a scope share one intermediate key
  // and differ only in the next HMAC.
  base::Key32 base_key = base::HmacSha256(parent, {Bytes(label), Bytes("/scope-base"), scope});
  return base::HmacSha256(base_key, {Bytes(label), Bytes("/scope-gen"), base::BigEndian16(gen)});
}

Hash32 DiscoveryOf(const base::Key32& key) {
  base::Key32 tag = base::HmacSha256(key, {Bytes("tavry/discovery")});
  Hash32 out;
  std::copy(tag.begin(), tag.end(), out.begin());
  return out;
}

base::Key32 NoteKey(std::string_view prefix, uint16_t note_gen, const base::Key32& scope_key,
                    const NoteID& note) {
  return base::HmacSha256(scope_key,
                          {Bytes(prefix), Bytes("/note-key"), note, base::BigEndian16(note_gen)});
}

// Takes no note generation, so an asset's key stays the same when the note generation moves on.
base::Key32 AssetKey(std::string_view prefix, const base::Key32& scope_key, const NoteID& asset) {
  return base::HmacSha256(scope_key, {Bytes(prefix), Bytes("/asset-key"), asset});
}

base::Key32 DeriveContentKey(std::string_view prefix, uint8_t kind, uint16_t note_gen,
                             const base::Key32& scope_key, const NoteID& id) {
  return IsAssetKind(kind) ? AssetKey(prefix, scope_key, id)
                           : NoteKey(prefix, note_gen, scope_key, id);
}

base::Key32 SyncTagWith(std::string_view label, base::ByteSpan first, base::ByteSpan second,
                        const base::Key32& key) {
  return base::HmacSha256(key, {Bytes(label), first, second});
}

}  // namespace tavry::vsync
