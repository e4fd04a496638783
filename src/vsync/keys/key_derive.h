// The keyring's derivations: every key below a master or a scope key is HMAC-SHA256 under a label
// made of the prefix "tavry", a slash and a name.
//
//   Key32 home = ScopeDerive("tavry", gen, master, vault_id);
//   Key32 note = NoteKey("tavry", note_gen, home, note_id);
#ifndef TAVRY_VSYNC_KEYS_KEY_DERIVE_H_
#define TAVRY_VSYNC_KEYS_KEY_DERIVE_H_

#include <string_view>

#include "base/secret.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

inline constexpr std::string_view kLabelPrefix = "tavry";

// HMAC-SHA256 keyed by `parent` over `label`.
base::Key32 HmacKey(std::string_view label, const base::Key32& parent);

// Base = HMAC(parent, label "/scope-base" || scope); key = HMAC(Base, label "/scope-gen" || gen).
base::Key32 ScopeDerive(std::string_view label, uint16_t gen, const base::Key32& parent,
                        const ScopeID& scope);

// HMAC-SHA256 keyed by `key` over "tavry/discovery".
Hash32 DiscoveryOf(const base::Key32& key);

// A note's content key: HMAC(scope key, prefix "/note-key" || note || note_gen).
base::Key32 NoteKey(std::string_view prefix, uint16_t note_gen, const base::Key32& scope_key,
                    const NoteID& note);
// An attachment's content key: HMAC(scope key, prefix "/asset-key" || asset).
base::Key32 AssetKey(std::string_view prefix, const base::Key32& scope_key, const NoteID& asset);

// Chunk kinds 5 (asset piece) and 6 (asset manifest) take the asset key; every other the note key.
inline bool IsAssetKind(uint8_t kind) { return kind == 5 || kind == 6; }
base::Key32 DeriveContentKey(std::string_view prefix, uint8_t kind, uint16_t note_gen,
                             const base::Key32& scope_key, const NoteID& id);

// HMAC-SHA256 keyed by `key` over `label`, `first` and `second`.
base::Key32 SyncTagWith(std::string_view label, base::ByteSpan first, base::ByteSpan second,
                        const base::Key32& key);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_KEY_DERIVE_H_
