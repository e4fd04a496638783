// The ids the keyring works with: devices, scopes, notes and the chunk keys of the store.
//
// Reserved ids: the master pseudo-scope is F0 1D E4 02 "MASTER" and six zero bytes; a scope's
// reserved documents begin with F0 1D E4 01 and a tag ("SCPE", "PROF", "PURG", "DERV") followed by
// 8 bytes of SHA-256 over a label and the scope id (ScopeDocID).
#ifndef TAVRY_VSYNC_IDS_IDS_H_
#define TAVRY_VSYNC_IDS_IDS_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "base/crypto.h"

namespace tavry::vsync {

using DeviceID = std::array<uint8_t, 16>;
using ScopeID = std::array<uint8_t, 16>;
using NoteID = std::array<uint8_t, 16>;
using VaultID = std::array<uint8_t, 16>;
using PubKey = std::array<uint8_t, 32>;
using Hash32 = std::array<uint8_t, 32>;

inline constexpr ScopeID kMasterScope = {0xF0, 0x1D, 0xE4, 0x02, 'M', 'A', 'S', 'T',
                                         'E',  'R',  0,    0,    0,   0,   0,   0};
inline bool IsMaster(const ScopeID& id) { return id == kMasterScope; }

template <size_t N>
bool IsZero(const std::array<uint8_t, N>& a) {
  for (uint8_t b : a) {
    if (b != 0) return false;
  }
  return true;
}

// The key of one stored chunk, bound into the chunk's associated data.
struct ChunkKey {
  NoteID note{};  // for attachment pieces and manifests, the asset id
  Hash32 hash{};
};

// The reserved-document kinds of a scope, with their tags and labels.
struct ScopeDocKind {
  std::string_view tag;
  std::string_view label;
};
inline constexpr ScopeDocKind kScopeDocKinds[] = {
    {"SCPE", "tavry/scope-manifest"},
    {"PROF", "tavry/scope-profiles"},
    {"PURG", "tavry/scope-purges"},
    {"DERV", "tavry/scope-derived"},
};

// The 8-byte prefix of a reserved document of the given tag.
std::array<uint8_t, 8> ScopeDocPrefix(std::string_view tag);
// `prefix` followed by the first 8 bytes of SHA-256 over `label` and `scope`.
NoteID ScopeDocID(std::string_view label, const ScopeID& scope,
                  const std::array<uint8_t, 8>& prefix);

// The packed generation: scope generation high, note generation low.
inline uint32_t PackGen(uint16_t scope_gen, uint16_t note_gen) {
  return uint32_t(scope_gen) << 16 | note_gen;
}

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_IDS_IDS_H_
