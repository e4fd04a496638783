// Separation and DeviceN: colours through a tint transform into an alternate space. Tint
// transforms may be calculator programs of a million steps called for every pixel of an image,
// so each space remembers the colours of the inputs it has met, and all of one document's tints
// share a step budget after which they paint black.
#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/mutex.h"
#include "pdfrender/color/space_kinds.h"

namespace tavry::pdfrender::color {
namespace {

constexpr size_t kMaxComponents = 32;
constexpr size_t kMinOutputs = 16;
// One component at up to 16 bits has at most 2^16 distinct samples: an image in such a space
// converts each once. Several components meet too many combinations to keep them all.
constexpr size_t kOneComponentMemo = size_t{1} << 16;
constexpr size_t kMemo = 4096;

// The colours of tint inputs met so far, keyed by the inputs' single-precision bytes; emptied
// whole when full. Thread-safe.
class Memo {
 public:
  explicit Memo(size_t limit) : limit_(limit) {}

  // The remembered outcome, if any (nothing inside: the transform failed).
  std::optional<std::optional<color::RGB>> Find(absl::string_view key) const {
    base::ReaderLock lock(mu_);
    auto it = m_.find(key);
    if (it == m_.end()) return std::nullopt;
    return it->second;
  }
  void Store(absl::string_view key, std::optional<color::RGB> v) const {
    base::WriterLock lock(mu_);
    if (m_.size() >= limit_) m_.clear();
    m_.try_emplace(std::string(key), v);
  }

 private:
  size_t limit_;
  mutable base::SharedMutex mu_;
  mutable absl::flat_hash_map<std::string, std::optional<color::RGB>> m_ ABSL_GUARDED_BY(mu_);
};

// A tint transform with its alternate space, memo and budget.
class Tint {
 public:
  Tint(SpacePtr alt, function::FunctionPtr fn, std::shared_ptr<TintBudget> budget, size_t inputs)
      : alt_(std::move(alt)),
        fn_(std::move(fn)),
        budget_(std::move(budget)),
        memo_(inputs == 1 ? kOneComponentMemo : kMemo) {}

  const Space& alt() const { return *alt_; }

  std::optional<color::RGB> Call(std::span<const float> in) const {
    const absl::string_view key(reinterpret_cast<const char*>(in.data()), in.size_bytes());
    if (auto hit = memo_.Find(key)) return *hit;
    if (!budget_->Open()) return color::RGB{0, 0, 0};
    const uint64_t before = function::CalculatorSteps();
    absl::InlinedVector<float, kMaxComponents> out(
        std::max(static_cast<size_t>(fn_->Outputs()), kMinOutputs));
    const bool ok = fn_->Call(in, out);
    budget_->Spend(function::CalculatorSteps() - before);
    std::optional<color::RGB> rgb;
    if (ok) {
      std::array<double, kMaxComponents> comps{};
      const auto n = static_cast<size_t>(alt_->N());
      std::copy_n(out.begin(), n, comps.begin());
      rgb = alt_->RGB(std::span<const double>(comps.data(), n));
    }
    memo_.Store(key, rgb);
    return rgb;
  }

 private:
  SpacePtr alt_;
  function::FunctionPtr fn_;
  std::shared_ptr<TintBudget> budget_;
  Memo memo_;
};

class Separation final : public Space {
 public:
  Separation(SpacePtr alt, function::FunctionPtr fn, std::shared_ptr<TintBudget> budget)
      : alt_(std::move(alt)) {
    if (fn) tint_.emplace(alt_, std::move(fn), std::move(budget), 1);
  }

  std::string_view Approx() const override { return alt_ ? alt_->Approx() : std::string_view(); }
  int N() const override { return 1; }
  Family family() const override { return Family::kSeparation; }
  color::RGB RGB(std::span<const double> c) const override {
    return TryRGB(c).value_or(color::RGB{0, 0, 0});
  }
  std::optional<color::RGB> TryRGB(std::span<const double> c) const override {
    if (!alt_) return std::nullopt;
    if (!tint_) {
      std::array<double, kMaxComponents> comps;
      comps.fill(c[0]);
      return alt_->RGB(std::span<const double>(comps.data(), static_cast<size_t>(alt_->N())));
    }
    const auto t = static_cast<float>(c[0]);
    return tint_->Call(std::span(&t, 1));
  }

 private:
  SpacePtr alt_;
  std::optional<Tint> tint_;
};

class DeviceN final : public Space {
 public:
  DeviceN(int n, SpacePtr alt, function::FunctionPtr fn, std::shared_ptr<TintBudget> budget)
      : n_(n), tint_(std::move(alt), std::move(fn), std::move(budget), static_cast<size_t>(n)) {}

  std::string_view Approx() const override { return tint_.alt().Approx(); }
  int N() const override { return n_; }
  Family family() const override { return Family::kDeviceN; }
  color::RGB RGB(std::span<const double> c) const override {
    return TryRGB(c).value_or(color::RGB{0, 0, 0});
  }
  std::optional<color::RGB> TryRGB(std::span<const double> c) const override {
    std::array<float, kMaxComponents> in{};
    const size_t n = static_cast<size_t>(n_);
    for (size_t i = 0; i < std::min(n, c.size()); ++i) in[i] = static_cast<float>(c[i]);
    return tint_.Call(std::span<const float>(in.data(), n));
  }

 private:
  int n_;
  Tint tint_;
};

}  // namespace

void TintBudget::Spend(uint64_t steps) {
  if (steps == 0) return;
  const auto n = static_cast<int64_t>(std::min<uint64_t>(steps, uint64_t{1} << 62));
  if (left_.fetch_sub(n, std::memory_order_relaxed) - n <= 0) {
    spent_.store(true, std::memory_order_relaxed);
  }
}

SpacePtr MakeSeparation(SpacePtr alt, function::FunctionPtr tint,
                        std::shared_ptr<TintBudget> budget) {
  return std::make_shared<Separation>(std::move(alt), std::move(tint), std::move(budget));
}

SpacePtr MakeDeviceN(int components, SpacePtr alt, function::FunctionPtr tint,
                     std::shared_ptr<TintBudget> budget) {
  return std::make_shared<DeviceN>(components, std::move(alt), std::move(tint), std::move(budget));
}

}  // namespace tavry::pdfrender::color
