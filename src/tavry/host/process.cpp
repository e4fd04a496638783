/*
 * Keeps the claim and the quit hook behind a mutex each, and the exit code and service pointer as
 * atomics. An entry that finds the claim held waits on that claim's own signal, which the release
 * detaches and fires, then contends for the claim again.
 */
#include "tavry/host/process.h"

#include <atomic>
#include <memory>

#include "base/mutex.h"

namespace tavry {
namespace {

// One claim's "released" signal: a one-shot broadcast, made new for every claim.
struct Released {
  base::Mutex mu;
  base::CondVar cv;
  // Stays true once set, so a waiter that has the signal but has not begun to wait still sees the
  // release.
  bool fired ABSL_GUARDED_BY(mu) = false;
};

base::Mutex g_claim_mu;
bool g_held ABSL_GUARDED_BY(g_claim_mu) = false;
// Set while the claim is held; waiters share ownership, so the signal outlives the release.
std::shared_ptr<Released> g_released ABSL_GUARDED_BY(g_claim_mu);

std::atomic<int> g_exit_code{0};
base::Mutex g_quit_mu;
std::function<void()> g_quit ABSL_GUARDED_BY(g_quit_mu);
std::atomic<VaultService*> g_live{nullptr};

// REQUIRES: the claim free.
void TakeClaim() ABSL_EXCLUSIVE_LOCKS_REQUIRED(g_claim_mu) {
  g_held = true;
  g_released = std::make_shared<Released>();
}

}  // namespace

bool ClaimProcess(std::chrono::milliseconds limit) {
  std::shared_ptr<Released> released;
  {
    base::MutexLock lock(g_claim_mu);
    if (!g_held) {
      TakeClaim();
      return true;
    }
    released = g_released;
  }
  {
    base::MutexLock lock(released->mu);
    if (!released->cv.WaitFor(lock, limit, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(released->mu) {
          return released->fired;
        })) {
      return false;
    }
  }
  base::MutexLock lock(g_claim_mu);
  // The release reserves the claim for nobody: of several woken waiters the first to lock wins,
  // and the rest return false even with time left.
  if (g_held) return false;
  TakeClaim();
  return true;
}

void ReleaseProcess() {
  std::shared_ptr<Released> released;
  {
    base::MutexLock lock(g_claim_mu);
    g_held = false;
    released = std::move(g_released);
  }
  // Null when no claim was held, so a surplus release wakes nobody.
  if (released == nullptr) return;
  {
    base::MutexLock lock(released->mu);
    released->fired = true;
  }
  released->cv.NotifyAll();
}

int ExitCode() { return g_exit_code.load(); }
void SetExitCode(int code) { g_exit_code.store(code); }

void SetQuitProcess(std::function<void()> quit) {
  base::MutexLock lock(g_quit_mu);
  g_quit = std::move(quit);
}

bool QuitProcess() {
  std::function<void()> quit;
  {
    base::MutexLock lock(g_quit_mu);
    // Copied so that the hook runs without the lock and may itself call SetQuitProcess.
    quit = g_quit;
  }
  if (!quit) return false;
  quit();
  return true;
}

VaultService* LiveService() { return g_live.load(); }
void SetLiveService(VaultService* svc) { g_live.store(svc); }

}  // namespace tavry
