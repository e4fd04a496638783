// Writing an open vault's "keyring.json": indented JSON replaced atomically with mode 0600, so a
// stop leaves the old file or the new one whole.
//
//   TAVRY_RETURN_IF_ERROR(WriteKeyringFile(vault, next.file));
//
// Thread safety: any thread; key changes serialise their writes.
#ifndef TAVRY_KEYGEN_KEYRING_WRITE_H_
#define TAVRY_KEYGEN_KEYRING_WRITE_H_

#include "base/result.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::keygen {

// The write's error, the old file left as it was.
base::Result<void> WriteKeyringFile(const reconcile::Coordinator& vault,
                                    const vsync::KeyringFile& file);

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_KEYRING_WRITE_H_
