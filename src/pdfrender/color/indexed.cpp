/*
 * Turns an index into a colour by looking up bytes in a table and scaling them to the component
 * ranges of a base space, which then does the conversion. An index or table that does not fit
 * gives black.
 */
#include <cmath>
#include <limits>

#include "pdfrender/color/space_kinds.h"

namespace tavry::pdfrender::color {
namespace {

// Sizes the component buffer in RGB; a base space with more components gives black.
constexpr size_t kMaxBase = 32;

// Truncated toward zero after rounding to single precision; NaN gives -1 and values past the
// 32-bit range saturate.
int32_t IndexOf(double c) {
  const auto f = static_cast<float>(c);
  // The range checks come before the cast because an out-of-range cast is undefined. 2.9 gives 2,
  // and -0.5 gives 0, which still selects the first entry.
  if (std::isnan(f)) return -1;
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

class Indexed final : public Space {
 public:
  Indexed(SpacePtr base, int hival, std::string lookup)
      : base_(std::move(base)), hival_(hival), lookup_(std::move(lookup)) {}

  std::string_view Approx() const override { return base_->Approx(); }
  int N() const override { return 1; }
  Family family() const override { return Family::kIndexed; }
  std::pair<double, double> DefaultDecode(int, int bpc) const override {
    // At 8 bits the range is 0 to 255, so a sample is its own index.
    return {0, std::ldexp(1.0, bpc) - 1};
  }
  color::RGB RGB(std::span<const double> c) const override {
    const int32_t index = IndexOf(c[0]);
    const auto nb = static_cast<size_t>(base_->N());
    // The whole entry must be there: index 2 over three components needs 9 bytes.
    if (index < 0 || index > hival_ || nb > kMaxBase ||
        lookup_.size() < nb * (static_cast<size_t>(index) + 1)) {
      return {0, 0, 0};
    }
    std::array<double, kMaxBase> comps{};
    for (size_t i = 0; i < nb; ++i) {
      const auto [low, high] = base_->DefaultDecode(static_cast<int>(i), 0);
      const auto lo = static_cast<float>(low), hi = static_cast<float>(high);
      const auto entry = static_cast<uint8_t>(lookup_[static_cast<size_t>(index) * nb + i]);
      // Byte 0 gives the low end and 255 the high end; over -100 to 100, byte 128 gives about 0.4.
      comps[i] = lo + (hi - lo) * static_cast<float>(entry) / 255.0f;
    }
    return base_->RGB(std::span<const double>(comps.data(), nb));
  }

 private:
  SpacePtr base_;
  int hival_;
  std::string lookup_;
};

}  // namespace

SpacePtr MakeIndexed(SpacePtr base, int hival, std::string lookup) {
  return std::make_shared<Indexed>(std::move(base), hival, std::move(lookup));
}

}  // namespace tavry::pdfrender::color
