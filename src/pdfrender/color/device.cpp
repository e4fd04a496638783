// The spaces that convert a colour directly: device spaces (and their approximations), the CIE
// spaces and ICC spaces.
#include "pdfrender/color/space_kinds.h"

namespace tavry::pdfrender::color {
namespace {

// One class for three spaces, told apart by the component count: 1 is grey, 3 is RGB, and any
// other count is treated as CMYK, for which RGB() reads four components.
class Device final : public Space {
 public:
  Device(int n, std::string why) : n_(n), why_(std::move(why)) {}

  std::string_view Approx() const override { return why_; }
  int N() const override { return n_; }
  Family family() const override {
    return n_ == 1 ? Family::kGray : n_ == 3 ? Family::kRGB : Family::kCMYK;
  }
  color::RGB RGB(std::span<const double> c) const override {
    if (n_ == 1) {
      const double g = Clamp01(c[0]);
      return {g, g, g};
    }
    // Grey and RGB are clamped here; CMYK goes on unclamped because CMYKToRGB limits its own
    // inputs.
    if (n_ == 3) return {Clamp01(c[0]), Clamp01(c[1]), Clamp01(c[2])};
    return CMYKToRGB(c[0], c[1], c[2], c[3]);
  }

 private:
  int n_;
  std::string why_;
};

class CalRGB final : public Space {
 public:
  explicit CalRGB(CalRGBParams p) : p_(std::move(p)) {}

  int N() const override { return 3; }
  Family family() const override { return Family::kCalRGB; }
  color::RGB RGB(std::span<const double> c) const override {
    return CalRGBToRGB({c[0], c[1], c[2]}, p_);
  }

 private:
  CalRGBParams p_;
};

// range_ holds the a minimum, a maximum, b minimum and b maximum, in that order.
class Lab final : public Space {
 public:
  explicit Lab(std::array<float, 4> range) : range_(range) {}

  int N() const override { return 3; }
  Family family() const override { return Family::kLab; }
  // L always takes 0..100 and 8-bit a and b samples -128..127, whatever the Range says.
  std::pair<double, double> DefaultDecode(int i, int bpc) const override {
    if (i == 0) return {0, 100};
    if (bpc == 8) return {-128, 127};
    // At other depths the declared range counts: with {-100, 100, -50, 50} and 16 bits, component
    // 2 decodes to -50..50.
    return i == 1 ? std::pair<double, double>{range_[0], range_[1]}
                  : std::pair<double, double>{range_[2], range_[3]};
  }
  color::RGB RGB(std::span<const double> c) const override { return LabToRGB(c[0], c[1], c[2]); }

 private:
  std::array<float, 4> range_;
};

// t must not be null: N() and RGB() dereference it unchecked.
class ICC final : public Space {
 public:
  explicit ICC(icc::TransformPtr t) : t_(std::move(t)) {}

  int N() const override { return t_->N(); }
  Family family() const override { return Family::kICC; }
  color::RGB RGB(std::span<const double> c) const override {
    // Passes on just the components the transform takes. The span may be longer than N() but must
    // not be shorter.
    return t_->Translate(c.first(static_cast<size_t>(t_->N())));
  }
  // Borrowed from t_, which keeps ownership; callers must not delete it.
  const icc::Transform* transform() const override { return t_.get(); }

 private:
  icc::TransformPtr t_;
};

}  // namespace

// The negated comparison sends NaN to 0, since NaN > 0 is false; -0.5 gives 0 and 1.5 gives 1.
double Clamp01(double v) {
  if (!(v > 0)) return 0;  // NaN too
  return v > 1 ? 1 : v;
}

// The default for spaces that do not override it, whatever the component or bit depth; Lab does
// override it.
std::pair<double, double> Space::DefaultDecode(int, int) const { return {0, 1}; }

// Follows from family() alone, so it is false for the device, CalRGB, Lab and ICC spaces defined
// here.
bool Space::special() const {
  const Family f = family();
  return f == Family::kIndexed || f == Family::kSeparation || f == Family::kDeviceN;
}

SpacePtr MakeDevice(int n, std::string why) { return std::make_shared<Device>(n, std::move(why)); }
SpacePtr MakeCalRGB(CalRGBParams p) { return std::make_shared<CalRGB>(std::move(p)); }
SpacePtr MakeLab(std::array<float, 4> range) { return std::make_shared<Lab>(range); }
SpacePtr MakeICC(icc::TransformPtr t) { return std::make_shared<ICC>(std::move(t)); }

}  // namespace tavry::pdfrender::color
