// Bucket links for tests over links a function makes, kept as the transport's pool keeps them:
// one idle link, taken up again for the same address, closed for another or when dead.
#ifndef TAVRY_RECONCILE_COORDINATOR_BUCKET_LINK_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_BUCKET_LINK_TEST_UTIL_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "reconcile/coordinator/bucket_link.h"

namespace tavry::reconcile {

class PooledTestLinks final : public BucketLinks {
 public:
  using Dialer = std::function<base::Result<std::unique_ptr<BucketLink>>(const std::string&)>;
  explicit PooledTestLinks(Dialer dial) : dial_(std::move(dial)) {}

  base::Result<HeldLink> Take(const std::string& address) override {
    if (HeldLink idle = Try(address); idle.link != nullptr) return idle;
    CloseIdle();
    auto dialled = dial_(address);
    if (!dialled.ok()) return dialled.error();
    return HeldLink{*std::move(dialled), false};
  }
  HeldLink Try(const std::string& address) override {
    std::lock_guard guard(mu_);
    if (idle_ == nullptr || idle_->Address() != address) return {};
    return HeldLink{std::move(idle_), true};
  }
  void Release(HeldLink held) override {
    if (held.link == nullptr || held.link->Dead()) return;
    std::lock_guard guard(mu_);
    idle_ = std::move(held.link);
  }
  // The links a test makes know no stop.
  base::Result<std::unique_ptr<BucketLink>> Dial(const std::string& address,
                                                 std::stop_token /*stop*/) override {
    return dial_(address);
  }
  void CloseIdle() override {
    std::lock_guard guard(mu_);
    idle_ = nullptr;
  }

 private:
  const Dialer dial_;
  std::mutex mu_;
  std::unique_ptr<BucketLink> idle_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_BUCKET_LINK_TEST_UTIL_H_
