/*
 * Marshals the keyring and replaces the vault's copy under .tavry, handing the write's result
 * straight back; the ring in memory is left for the caller to switch.
 */
#include "keygen/keyring_write.h"

#include <string>

#include "atomicfile/atomicfile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/vaultdir/key_files.h"

namespace tavry::keygen {

base::Result<void> WriteKeyringFile(const reconcile::Coordinator& vault,
                                    const vsync::KeyringFile& file) {
  return atomicfile::WriteFile(vault.Root() + "/.tavry/" + std::string(reconcile::kKeyringFile),
                               vsync::MarshalKeyring(file), 0600);
}

}  // namespace tavry::keygen
