/*
 * Exercises sharing, release and failure of the vault lock on real files, with forked children
 * wherever another process is needed. TryInChild opens the lock file anew in a child, so it
 * collides with the parent's flock as an unrelated process would. It calls LockVault because the
 * child inherits a copy of the lock table, where AcquireVault would find the parent's entry and
 * just add a holder.
 */
#include "reconcile/vaultdir/vault_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fs.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

// What another process gets when it tries the lock: 0 locked, 1 busy, 2 another failure.
int TryInChild(const std::string& hidden) {
  pid_t pid = fork();
  if (pid == 0) {
    auto lock = LockVault(hidden);
    // _exit skips the exit handlers and buffers copied from the test process. A lock taken by the
    // probe ends with the child.
    _exit(lock.ok() ? 0 : lock.error() == ErrVaultBusy ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VaultLock, HoldersInOneProcessShareTheLockUntilTheLastReleases) {
  TestDir dir;
  auto first = AcquireVault(dir.hidden());
  ASSERT_TRUE(first.ok()) << first.error().Text();
  // The extra "/./" is normalized away in the table key, so this finds the first lock.
  auto second = AcquireVault(dir.root() + "/./.tavry");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ((*first)->Holders(), 2);

  EXPECT_EQ(TryInChild(dir.hidden()), 1);
  (*first)->Release();
  // One of the two holders is left, so the file must still be locked.
  EXPECT_EQ(TryInChild(dir.hidden()), 1);
  (*second)->Release();
  EXPECT_EQ(TryInChild(dir.hidden()), 0);
  (*second)->Release();  // already closed: nothing happens

  struct stat st {};
  ASSERT_EQ(stat((dir / ".tavry/lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST(VaultLock, AnotherProcessIsRefusedWithTheBusyError) {
  TestDir dir;
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // With its own copy of the write end open, the child's read below would not end if the test
    // process died.
    close(done[1]);
    auto lock = LockVault(dir.hidden());
    char c = lock.ok() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);  // ends when the test kills us, or dies itself
    _exit(0);
  }
  close(done[0]);
  char c = 0;
  // The byte is sent after the child's lock attempt, so from here on the child is known to hold
  // the lock.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto mine = AcquireVault(dir.hidden());
  ASSERT_FALSE(mine.ok());
  EXPECT_EQ(mine.error(), ErrVaultBusy);
  EXPECT_EQ(mine.error().Text(), "reconcile: the vault is open in another process");
  auto hold = HoldVault(dir.root());
  EXPECT_FALSE(hold.ok());
  kill(pid, SIGKILL);
  // Waiting for the child's end ensures its descriptors are closed, and the flock gone, before the
  // next attempt.
  waitpid(pid, nullptr, 0);
  // The lock dies with its process.
  auto after = AcquireVault(dir.hidden());
  ASSERT_TRUE(after.ok());
  (*after)->Release();
}

TEST(VaultLock, AReadOnlyFolderWithItsLockFileStillLocks) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores permission bits";
  TestDir dir;
  { ASSERT_TRUE(LockVault(dir.hidden()).ok()); }  // leaves the lock file behind
  // Mode 0400 makes the read-write open fail with EACCES, which sends OpenLockFile to its
  // read-only attempt.
  ASSERT_EQ(chmod((dir / ".tavry/lock").c_str(), 0400), 0);
  ASSERT_EQ(chmod(dir.hidden().c_str(), 0555), 0);
  auto lock = AcquireVault(dir.hidden());
  ASSERT_TRUE(lock.ok()) << lock.error().Text();
  EXPECT_EQ(TryInChild(dir.hidden()), 1);
  (*lock)->Release();
  chmod(dir.hidden().c_str(), 0755);
}

TEST(VaultLock, AFolderThatCannotBeLockedStopsTheOpen) {
  TestDir dir;
  // Opening a directory for writing fails with EISDIR, which is not retried read-only and ends as
  // ErrVaultUnlockable.
  ASSERT_TRUE(base::MakeDirs(dir / ".tavry/lock", 0755).ok());  // no file can be opened there
  auto lock = AcquireVault(dir.hidden());
  ASSERT_TRUE(base::Remove(dir / ".tavry/lock").ok());
  ASSERT_FALSE(lock.ok());
  EXPECT_TRUE(Is(lock.error(), ErrVaultUnlockable)) << lock.error().Text();
  EXPECT_NE(lock.error().Text().find(".tavry/lock"), std::string::npos);
  // Nothing was filed: the folder locks once it can.
  auto again = AcquireVault(dir.hidden());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->Holders(), 1);
  (*again)->Release();
}

TEST(VaultLock, AHoldReleasesOnceAndAnEmptyHoldNever) {
  TestDir dir;
  auto hold = HoldVault(dir.root());
  ASSERT_TRUE(hold.ok());
  auto coordinator = AcquireVault(dir.hidden());
  ASSERT_TRUE(coordinator.ok());
  EXPECT_EQ((*coordinator)->Holders(), 2);
  hold->Release();
  // The first call took the count from 2 to 1 and cleared the pointer. Were this one counted too,
  // the coordinator would lose its share.
  hold->Release();
  EXPECT_EQ((*coordinator)->Holders(), 1);
  EXPECT_EQ(TryInChild(dir.hidden()), 1);
  Hold empty;
  empty.Release();
  (*coordinator)->Release();
  EXPECT_EQ(TryInChild(dir.hidden()), 0);
}

}  // namespace
}  // namespace tavry::reconcile
