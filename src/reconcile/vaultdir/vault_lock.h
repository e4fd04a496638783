// The advisory lock on a vault's hidden directory: the file ".tavry/lock", held with an exclusive
// flock for as long as the vault is open, so that no second process reads or appends to the vault.
//
//   auto lock = AcquireVault(root + "/.tavry");   // ErrVaultBusy when another process holds it
//   ...
//   lock->Release();
//
// Within one process a vault's lock file is opened and locked once, however many holders it has
// (the vault host's Hold and the coordinator's own lock): flock excludes per open file, so a second
// open of the same file in this process would refuse itself. A process-wide table, keyed by the
// absolute path of the hidden directory, shares the one lock and counts its holders.
//
// Thread safety: every function and method may be called from any thread. The table's mutex guards
// the table and every holder count; the last holder's unlock and close happen under it too, so a
// new AcquireVault of the same folder never sees a half-released lock.
#ifndef TAVRY_RECONCILE_VAULTDIR_VAULT_LOCK_H_
#define TAVRY_RECONCILE_VAULTDIR_VAULT_LOCK_H_

#include <memory>
#include <string>
#include <utility>

#include "base/result.h"

namespace tavry::reconcile {

inline const base::Error ErrVaultBusy =
    base::Error::New("reconcile: the vault is open in another process");
// Wrapped by every lock failure other than a busy lock: an unreadable lock file, a file system
// that refuses advisory locks. The vault is not opened then, because two processes appending to
// one vault's packs would corrupt them.
inline const base::Error ErrVaultUnlockable =
    base::Error::New("reconcile: the vault folder cannot be locked");

class VaultLock {
 public:
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;
  ~VaultLock();

  // Gives one holder's share back. A lock taken through the table is unlocked and closed when its
  // last holder releases it; one taken with LockVault at once. Releasing a lock that is already
  // closed does nothing.
  void Release();

  // Holders in this process (0 for a lock taken outside the table).
  int Holders() const;

 private:
  friend base::Result<std::shared_ptr<VaultLock>> LockVault(const std::string& hidden_dir);
  friend base::Result<std::shared_ptr<VaultLock>> AcquireVault(const std::string& hidden_dir);
  explicit VaultLock(int fd) : fd_(fd) {}
  void CloseLocked();

  int fd_;           // -1 once closed
  std::string key_;  // the table's key; empty for a lock taken outside the table
  int refs_ = 0;     // guarded by the table's mutex
};

using VaultLockPtr = std::shared_ptr<VaultLock>;

// Opens (creating it with mode 0600) "lock" in `hidden_dir` and takes an exclusive non-blocking
// flock on it, outside the table: the vault doctor uses it to learn that no other process has the
// vault open. A lock file that cannot be opened for writing (a read-only folder) is locked through
// a read-only descriptor when it exists. Errors: ErrVaultBusy when another process holds the
// lock; ErrVaultUnlockable (wrapping the system's error) for any other failure. Nothing is ever
// written into the file.
base::Result<VaultLockPtr> LockVault(const std::string& hidden_dir);

// The lock through the process-wide table: the lock already filed for the same hidden directory
// gains a holder, else LockVault's lock is filed with one holder. LockVault's errors unchanged.
base::Result<VaultLockPtr> AcquireVault(const std::string& hidden_dir);

// A vault host's hold on a vault folder while it claims or renames it.
class Hold {
 public:
  Hold() = default;
  explicit Hold(VaultLockPtr lock) : lock_(std::move(lock)) {}
  Hold(Hold&&) = default;
  // Releases what this Hold held before taking `other`'s lock.
  Hold& operator=(Hold&& other);
  ~Hold() { Release(); }

  // Releases the lock once; a second call, or a Hold without a lock, does nothing.
  void Release();
  bool Holding() const { return lock_ != nullptr; }

 private:
  VaultLockPtr lock_;
};

// Fails when `root`/.tavry is a link to another place: a vault folder from an archive, a shared
// drive or a repository may carry one, and the keys, the store, the lock and the state must not
// land wherever it points. Nothing is created or touched.
base::Result<void> CheckHiddenDirInPlace(const std::string& root);

// Creates `root`/.tavry (0755; a failure there is left to the lock to report) and acquires its
// lock. CheckHiddenDirInPlace's error, before anything is created; AcquireVault's errors.
base::Result<Hold> HoldVault(const std::string& root);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_VAULTDIR_VAULT_LOCK_H_
