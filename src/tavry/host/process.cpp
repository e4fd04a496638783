#include "tavry/host/process.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tavry {
namespace {

// One claim's "released" signal: a one-shot broadcast, made new for every claim.
struct Released {
  std::mutex mu;
  std::condition_variable cv;
  bool fired = false;  // guarded by mu
};

std::mutex g_claim_mu;
bool g_held = false;                   // guarded by g_claim_mu
std::shared_ptr<Released> g_released;  // guarded by g_claim_mu

std::atomic<int> g_exit_code{0};
std::mutex g_quit_mu;
std::function<void()> g_quit;  // guarded by g_quit_mu
std::atomic<VaultService*> g_live{nullptr};

// REQUIRES: g_claim_mu held and the claim free.
void TakeClaim() {
  g_held = true;
  g_released = std::make_shared<Released>();
}

}  // namespace

bool ClaimProcess(std::chrono::milliseconds limit) {
  std::shared_ptr<Released> released;
  {
    std::lock_guard lock(g_claim_mu);
    if (!g_held) {
      TakeClaim();
      return true;
    }
    released = g_released;
  }
  {
    std::unique_lock lock(released->mu);
    if (!released->cv.wait_for(lock, limit, [&] { return released->fired; })) return false;
  }
  std::lock_guard lock(g_claim_mu);
  if (g_held) return false;
  TakeClaim();
  return true;
}

void ReleaseProcess() {
  std::shared_ptr<Released> released;
  {
    std::lock_guard lock(g_claim_mu);
    g_held = false;
    released = std::move(g_released);
  }
  if (released == nullptr) return;
  {
    std::lock_guard lock(released->mu);
    released->fired = true;
  }
  released->cv.notify_all();
}

int ExitCode() { return g_exit_code.load(); }
void SetExitCode(int code) { g_exit_code.store(code); }

void SetQuitProcess(std::function<void()> quit) {
  std::lock_guard lock(g_quit_mu);
  g_quit = std::move(quit);
}

bool QuitProcess() {
  std::function<void()> quit;
  {
    std::lock_guard lock(g_quit_mu);
    quit = g_quit;
  }
  if (!quit) return false;
  quit();
  return true;
}

VaultService* LiveService() { return g_live.load(); }
void SetLiveService(VaultService* svc) { g_live.store(svc); }

}  // namespace tavry
