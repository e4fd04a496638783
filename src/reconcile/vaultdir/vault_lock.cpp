/*
 * Takes an exclusive flock on a vault's lock file and shares it within the process. AcquireVault
 * looks up the normalized path in a static table and either adds a holder to the filed lock or
 * files a new one from LockVault. Release counts down and, at the last holder, drops the entry and
 * closes the descriptor. HoldVault puts the link check and the folder's creation in front of that,
 * and a Hold gives its share back on destruction.
 */
#include "reconcile/vaultdir/vault_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "base/fs.h"
#include "base/mutex.h"
#include "base/os_error.h"
#include "base/resolve_links.h"

namespace tavry::reconcile {
namespace {

struct LockTable {
  base::Mutex mu;
  std::map<std::string, VaultLockPtr> locks ABSL_GUARDED_BY(mu);
};

LockTable& Table() {
  static LockTable* table = new LockTable;  // never destroyed: locks may be released at exit
  return *table;
}

// Works on the text of the path without resolving links: "/v/./.tavry" and "/v/.tavry" give the
// same key.
std::string TableKey(const std::string& hidden_dir) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(hidden_dir, ec);
  if (ec) return hidden_dir;
  return abs.lexically_normal().string();
}

int OpenLockFile(const std::string& path) {
  // A flock belongs to the open file, so without O_CLOEXEC a program started from here could keep
  // the vault locked after this process died.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EACCES && errno != EROFS)) return fd;
  // flock needs no write access, so a lock file that exists in a read-only folder still guards it.
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

base::Error Unlockable(std::string_view op, const std::string& path, int errno_value) {
  base::Error cause = base::OsError(op, path, errno_value);
  return base::Error::WrapText(std::string(ErrVaultUnlockable.Text()) + ": " + cause.Text(),
                               ErrVaultUnlockable, cause);
}

}  // namespace

VaultLock::~VaultLock() {
  if (fd_ >= 0) close(fd_);
}

void VaultLock::CloseLocked() {
  if (fd_ < 0) return;
  // Unlocking explicitly frees the vault even while a forked child still has a copy of the
  // descriptor; close alone would not.
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

void VaultLock::Release() {
  LockTable& table = Table();
  base::MutexLock guard(table.mu);
  if (fd_ < 0) return;
  if (!key_.empty()) {
    if (--refs_ > 0) return;
    // This drops the table's reference, so the caller's own pointer must keep the object alive
    // through CloseLocked.
    table.locks.erase(key_);
  }
  CloseLocked();
}

int VaultLock::Holders() const {
  base::MutexLock guard(Table().mu);
  return refs_;
}

base::Result<VaultLockPtr> LockVault(const std::string& hidden_dir) {
  const std::string path = hidden_dir + "/lock";
  int fd = OpenLockFile(path);
  if (fd < 0) return Unlockable("open", path, errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno.
    int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return ErrVaultBusy;
    return Unlockable("flock", path, err);
  }
  return VaultLockPtr(new VaultLock(fd));
}

base::Result<VaultLockPtr> AcquireVault(const std::string& hidden_dir) {
  const std::string key = TableKey(hidden_dir);
  LockTable& table = Table();
  base::MutexLock guard(table.mu);
  if (auto it = table.locks.find(key); it != table.locks.end()) {
    ++it->second->refs_;
    return it->second;
  }
  // The mutex stays held from the lookup to the emplace; otherwise two threads could both miss,
  // and the second flock would be refused because of the first.
  TAVRY_ASSIGN_OR_RETURN(VaultLockPtr lock, LockVault(hidden_dir));
  lock->key_ = key;
  lock->refs_ = 1;
  table.locks.emplace(key, lock);
  return lock;
}

void Hold::Release() {
  if (lock_ == nullptr) return;
  lock_->Release();
  lock_ = nullptr;
}

Hold& Hold::operator=(Hold&& other) {
  if (this != &other) {
    Release();
    lock_ = std::move(other.lock_);
    other.lock_ = nullptr;
  }
  return *this;
}

base::Result<void> CheckHiddenDirInPlace(const std::string& root) {
  if (base::NoLinksAlong(root, ".tavry")) return base::Ok();
  return base::Error::New("the vault's hidden folder " + root +
                          "/.tavry is a link to another place; it must be a folder of the vault");
}

base::Result<Hold> HoldVault(const std::string& root) {
  TAVRY_RETURN_IF_ERROR(CheckHiddenDirInPlace(root));
  const std::string hidden = root + "/.tavry";
  (void)base::MakeDirs(hidden, 0755);
  TAVRY_ASSIGN_OR_RETURN(VaultLockPtr lock, AcquireVault(hidden));
  return Hold(std::move(lock));
}

}  // namespace tavry::reconcile
