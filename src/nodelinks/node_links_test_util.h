// What the node-link tests share: a vault stand-in that records what reached it, a clock the
// test steps, and the dev node in this process over tcp:// loopback.
#ifndef TAVRY_NODELINKS_NODE_LINKS_TEST_UTIL_H_
#define TAVRY_NODELINKS_NODE_LINKS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "devnode/node.h"
#include "nodelinks/node_links.h"

namespace tavry::nodelinks::testing {

inline constexpr std::chrono::seconds kStateWait{30};

class FakeHolder final : public LinkHolder {
 public:
  vsync::KeyringPtr CurrentKeyring() override { return nullptr; }
  bool RefusesKeyringTo(const vsync::DeviceID&) override { return false; }
  void ServeConn(std::shared_ptr<base::NetConn> stream) override {
    (void)stream->Close();
    base::MutexLock lock(mu_);
    ++served_;
    changed_.NotifyAll();
  }
  void CarriedNews(const std::string& payload, const cloudmux::DeviceID&) override {
    base::MutexLock lock(mu_);
    news_.push_back(payload);
    changed_.NotifyAll();
  }
  void SchedulePokeSync() override {
    base::MutexLock lock(mu_);
    ++pokes_;
    changed_.NotifyAll();
  }
  void Background(std::function<void()> task) override { task(); }

  int pokes() {
    base::MutexLock lock(mu_);
    return pokes_;
  }
  std::vector<std::string> news() {
    base::MutexLock lock(mu_);
    return news_;
  }
  // Waits until `done(pokes, news)` holds of the counts so far; false after kStateWait.
  template <typename Pred>
  bool Await(Pred done) {
    base::MutexLock lock(mu_);
    return changed_.WaitFor(lock, kStateWait, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      return done(pokes_, news_.size());
    });
  }

 private:
  base::Mutex mu_;
  base::CondVar changed_;
  int pokes_ ABSL_GUARDED_BY(mu_) = 0;
  int served_ ABSL_GUARDED_BY(mu_) = 0;
  std::vector<std::string> news_ ABSL_GUARDED_BY(mu_);
};

// The steady clock moved on by what the test stepped.
class SteppedClock {
 public:
  Options::Clock::time_point Now() const { return Options::Clock::now() + step_.load(); }
  void Step(Options::Clock::duration by) { step_ = step_.load() + by; }

 private:
  std::atomic<Options::Clock::duration> step_{Options::Clock::duration::zero()};
};

inline Options TestOptions(const SteppedClock& clock) {
  Options options = DefaultOptions();
  options.now = [&clock] { return clock.Now(); };
  return options;
}

// The dev node in this process; its "tcp://" address.
inline std::unique_ptr<devnode::Node> StartNode(devnode::Options options = {}) {
  base::Result<std::unique_ptr<devnode::Node>> node = devnode::Node::Start(std::move(options));
  EXPECT_TRUE(node.ok()) << node.error().Text();
  return node.ok() ? std::move(node).value() : nullptr;
}
inline std::string TcpAddress(const devnode::Node& node) {
  return "tcp://" + node.Addresses().front().second;
}

inline cloudmux::Rendezvous Rz(uint8_t b) {
  cloudmux::Rendezvous r{};
  r.fill(b);
  return r;
}
inline cloudmux::DeviceID Dev(uint8_t b) {
  cloudmux::DeviceID d{};
  d.fill(b);
  return d;
}

}  // namespace tavry::nodelinks::testing

#endif  // TAVRY_NODELINKS_NODE_LINKS_TEST_UTIL_H_
