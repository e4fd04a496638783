/*
 * Puts the keys of notes and attachments into a shared scope's document, sealed under that scope's
 * current key. The hand-over methods look a key up in the key ring and pass it to one private
 * writer, which loads the wrapping key, seals, and edits through the scope registry. Carrying an
 * attachment adds a second edit for its record and owner tag. Raising a note's generation edits
 * the home document instead, and returns the number to hand the note's key over at.
 */
#include "sharing/key_handover.h"

#include <fmt/format.h>

#include "base/crypto.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

notedoc::ByteString Bytes(base::ByteSpan b) { return {b.begin(), b.end()}; }

}  // namespace

base::Result<base::Key32> CurrentScopeKey(reconcile::Coordinator& vault,
                                          const vsync::ScopeID& scope) {
  membership::ScopeRegistry& registry = *membership::ScopeRegistry::Of(vault);
  const membership::HeldKeys held = registry.KeysFile().Load(registry.Device());
  auto entry = held.find(scope);
  // The home scope is refused even if the keys file has an entry for it. The end test also guards
  // the uses of `entry` below.
  if (scope == vault.VaultId() || entry == held.end()) {
    return base::Error::New(
        fmt::format("this device is not in scope {}", membership::HexScope(scope)));
  }
  // Keys are filed by generation and `gen` names the current one. With keys for 1 and 2 but `gen`
  // at 3, the lookup fails instead of falling back to an older key.
  auto key = entry->second.keys.find(entry->second.gen);
  if (key == entry->second.keys.end()) {
    return base::Error::New(
        fmt::format("scope {} has no current key here", membership::HexScope(scope)));
  }
  return key->second;
}

base::Result<void> KeyHandover::PutKey(const vsync::ScopeID& scope, const std::string& id_hex,
                                       int64_t gen, const base::Key32& key) const {
  // Read again here although the callers have just checked it, so the seal uses the key the file
  // holds now. Sealing comes before the edit, so a failed seal leaves the document untouched.
  TAVRY_ASSIGN_OR_RETURN(const base::Key32 wrapping, CurrentScopeKey(vault_, scope));
  TAVRY_ASSIGN_OR_RETURN(const std::vector<uint8_t> sealed, vsync::SealTo(wrapping, key));
  return membership::ScopeRegistry::Of(vault_)->EditScope(
      scope, [&](crdt::Doc& doc) { return notedoc::PutNoteKey(doc, id_hex, gen, Bytes(sealed)); });
}

base::Result<void> KeyHandover::HandNoteKey(uint16_t gen, const vsync::NoteID& note,
                                            const vsync::ScopeID& scope) const {
  // Just the error matters here; the key itself is dropped. A scope this device does not hold is
  // thus reported before any fault in finding the note's key.
  TAVRY_RETURN_IF_ERROR(CurrentScopeKey(vault_, scope));
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  const std::optional<uint16_t> owning = ring->ScopeGenFor(note);
  if (!owning) {
    return base::Error::New(fmt::format("no owning scope generation for note {}", base::Hex(note)));
  }
  const std::optional<base::Key32> key = ring->NoteKeyAt(*owning, gen, note);
  if (!key) {
    return base::Error::New(
        fmt::format("no key for note {} at generation {}", base::Hex(note), gen));
  }
  // Both generations go into one number: owning generation 2 and note generation 3 give 2 × 65536
  // + 3 = 131075.
  return PutKey(scope, base::Hex(note), vsync::PackGen(*owning, gen), *key);
}

base::Result<void> KeyHandover::HandAssetKey(const vsync::AssetRef& ref,
                                             const vsync::ScopeID& scope) const {
  TAVRY_RETURN_IF_ERROR(CurrentScopeKey(vault_, scope));
  const vsync::NoteID asset = vsync::AssetIDOf(ref);
  const std::optional<vsync::Keyring::GenKeyFound> key =
      vault_.sync().CurrentKeyring()->AssetKeyFor(asset);
  if (!key) return base::Error::New(fmt::format("no key for asset {}", base::Hex(asset)));
  // An attachment has no generation of its own, so the low part is 0: owning generation 2 gives
  // 131072.
  return PutKey(scope, base::Hex(asset), vsync::PackGen(key->gen, 0), key->key);
}

base::Result<void> KeyHandover::CarryAsset(const std::string& note_hex, int64_t at_ms,
                                           const vsync::AssetRef& ref,
                                           const vsync::ScopeID& scope) const {
  // The key goes first, so a record is not written for an attachment whose key could not be handed
  // over. If the edit below fails, the key stays in the scope without the record.
  TAVRY_RETURN_IF_ERROR(HandAssetKey(ref, scope));
  const vsync::NoteID asset = vsync::AssetIDOf(ref);
  const std::string asset_hex = base::Hex(asset);
  const notedoc::ByteString owner = Bytes(vsync::NoteOwnerTag(vault_.VaultId(), asset));
  return membership::ScopeRegistry::Of(vault_)->EditScope(
      scope, [&](crdt::Doc& doc) -> base::Result<bool> {
        TAVRY_ASSIGN_OR_RETURN(bool held, notedoc::AddScopeAsset(doc, asset_hex, note_hex, at_ms));
        TAVRY_ASSIGN_OR_RETURN(bool owned, notedoc::SetNoteOwner(doc, asset_hex, owner));
        // Both calls have run by now; joining them directly with || would skip the owner tag
        // whenever the first returned true.
        return held || owned;
      });
}

base::Result<uint16_t> KeyHandover::BumpNoteGeneration(const vsync::NoteID& note) const {
  int64_t gen = 0;
  // `gen` is set inside the edit and read after it succeeds, so the initial 0 is not returned for
  // a failed edit.
  TAVRY_RETURN_IF_ERROR(membership::ScopeRegistry::Of(vault_)->EditScope(
      vault_.VaultId(), [&](crdt::Doc& doc) -> base::Result<bool> {
        TAVRY_ASSIGN_OR_RETURN(gen, notedoc::BumpNoteGeneration(doc, base::Hex(note)));
        return true;
      }));
  // The cast loses nothing, because the bump fails rather than go past 65535.
  return static_cast<uint16_t>(gen);
}

}  // namespace tavry::sharing
