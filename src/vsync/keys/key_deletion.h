// Vault deletion notices left at relay nodes, and destroy certificates that let another key
// (an organisation's managers' key for the bucket) sign them.
//
//   std::string notice = SignDeletion(admin, now_ms, files, bucket, {});
//   auto checked = VerifyDeletion(notice, admin.Pub, bucket);
#ifndef TAVRY_VSYNC_KEYS_KEY_DELETION_H_
#define TAVRY_VSYNC_KEYS_KEY_DELETION_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "vsync/keys/key_rendezvous.h"

namespace tavry::vsync {

struct DeletionNotice {
  int64_t at = 0;      // Unix milliseconds, above 0
  bool files = false;  // devices also remove the vault's plain note files
  std::vector<uint8_t> signer;
  std::vector<uint8_t> cert;  // needed when `signer` is not the bucket's admin key
  std::vector<uint8_t> sig;
};

inline constexpr size_t kMaxNoticeSize = 1024;

// The notice as JSON; cannot fail for a well-formed key pair.
std::string SignDeletion(const RendezvousKey& signer, int64_t at, bool files, const Hash32& bucket,
                         base::ByteSpan cert);
// The notice when it verifies for the bucket under its admin key (directly, or through a destroy
// certificate of the signer); otherwise "vsync: the deletion notice does not verify".
base::Result<DeletionNotice> VerifyDeletion(std::string_view notice, base::ByteSpan admin_pub,
                                            const Hash32& bucket);
// The admin key's proof that `delegate` may delete the bucket, as VerifyDestroyCert checks it.
std::vector<uint8_t> CertifyDestroy(const RendezvousKey& admin, base::ByteSpan delegate,
                                    const Hash32& bucket);
// Whether `cert` is the admin key's proof that `delegate` may delete the bucket.
bool VerifyDestroyCert(base::ByteSpan admin_pub, base::ByteSpan delegate, base::ByteSpan cert,
                       const Hash32& bucket);
// The organisation managers' destroy key for one bucket.
RendezvousKey ManagersDestroyKey(const base::Key32& managers_key, const Hash32& bucket);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_KEY_DELETION_H_
