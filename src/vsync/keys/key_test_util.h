// Fixed inputs shared by the keyring tests.
#ifndef TAVRY_VSYNC_KEYS_KEY_TEST_UTIL_H_
#define TAVRY_VSYNC_KEYS_KEY_TEST_UTIL_H_

#include <array>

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

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_KEYS_KEY_TEST_UTIL_H_
