// Fixed inputs shared by the keyring tests.
#ifndef TAVRY_VSYNC_KEYS_KEY_TEST_UTIL_H_
#define TAVRY_VSYNC_KEYS_KEY_TEST_UTIL_H_

#include <array>
#include <map>

#include "base/crypto.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync::testing {

template <size_t N>
std::array<uint8_t, N> Seq(uint8_t first) {
  std::array<uint8_t, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = uint8_t(first + i);
  return out;
}
inline base::Key32 Key(uint8_t first) { return base::Key32(Seq<32>(first)); }
inline const VaultID kVault = Seq<16>(100);
inline const NoteID kNote = Seq<16>(50);
inline const ScopeID kScope = Seq<16>(150);
inline const DeviceID kDevice = Seq<16>(200);

// An owner ring of kVault with master Key(0), and its file.
inline MadeRing OwnerRing(const base::Key32& master = Key(0)) {
  KeyringFile file;
  file.vault_id = kVault;
  return *OwnerReplica(file, master);
}

// Runs `write` with `scope` (a shared scope) held by `ring` under `key` at `gen`, as a member of
// the scope writes its documents: a scope's documents are sealed only under its own key. A scope
// the ring did not hold is let go again after.
template <typename Write>
void WriteAsMember(Keyring& ring, const ScopeID& scope, const base::Key32& key, Write write,
                   uint16_t gen = 0) {
  const bool held = ring.ScopeKeysFor(scope).has_value();
  if (!held) {
    std::map<ScopeID, ScopeKeys> scopes = ring.Scopes()->scopes;
    scopes[scope].gen = gen;
    scopes[scope].keys[gen] = key;
    ring.SetScopeKeys(std::move(scopes), nullptr);
  }
  write();
  if (!held) {
    std::map<ScopeID, ScopeKeys> scopes = ring.Scopes()->scopes;
    scopes.erase(scope);
    ring.SetScopeKeys(std::move(scopes), nullptr);
  }
}

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_KEYS_KEY_TEST_UTIL_H_
