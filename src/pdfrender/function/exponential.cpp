/*
 * Evaluates functions that raise an input to the power N and blend from C0 to C1 by the result.
 * Loading first settles how many outputs one input has, then brings both coefficient arrays to
 * that length, so Eval can index them without bounds checks.
 */
#include <cmath>
#include <memory>

#include "pdfrender/function/leaf.h"

namespace tavry::pdfrender::function {
namespace {

constexpr int kMaxOutputs = 32;

class Exponential final : public Base {
 public:
  Exponential(Header h, float n, std::vector<float> c0, std::vector<float> c1)
      : Base(std::move(h)), n_(n), c0_(std::move(c0)), c1_(std::move(c1)) {}

 private:
  bool Eval(std::span<const float> in, std::span<float> out) const override {
    const size_t per = c0_.size();
    for (size_t i = 0; i < in.size(); ++i) {
      const auto p = static_cast<float>(std::pow(static_cast<double>(in[i]), n_));
      // Each input fills its own run of outputs: with `per` = 3, input 1 writes out[3] to out[5].
      for (size_t j = 0; j < per; ++j) out[j + i * per] = c0_[j] + (c1_[j] - c0_[j]) * p;
    }
    return true;
  }

  float n_;
  std::vector<float> c0_, c1_;  // one entry per output of one input
};

// `fill` where the array is absent, else its numbers with 0 past its end.
std::vector<float> Coefficients(const xref::File& file, const obj::Object& o, size_t count,
                                float fill) {
  // Floats returns an empty vector for an empty array too, so absence is tested first: an empty C1
  // becomes zeros, a missing one `fill`.
  if (!file.Resolve(o).Array().second) return std::vector<float>(count, fill);
  std::vector<float> got = Floats(file, o);
  got.resize(count, 0.0f);
  return got;
}

}  // namespace

base::Result<Loaded> LoadExponential(const xref::File& file, const obj::Dict& dict, Header h) {
  auto [n, is_num] = file.Resolve(dict.Get("N")).Number();
  if (!is_num) return ErrInvalidFunction;
  size_t per = static_cast<size_t>(h.outputs);
  if (per == 0) {
    auto [c0, is_array] = file.Resolve(dict.Get("C0")).Array();
    if (is_array) per = c0.size();
  }
  if (per == 0) per = 1;
  // `per` is bounded by itself first, which keeps the product small enough not to wrap.
  if (per > kMaxOutputs || per * static_cast<size_t>(h.inputs) > kMaxOutputs) {
    return ErrInvalidFunction;
  }
  std::vector<float> c0 = Coefficients(file, dict.Get("C0"), per, 0.0f);
  std::vector<float> c1 = Coefficients(file, dict.Get("C1"), per, 1.0f);
  // Range counted the outputs of one input up to here; two inputs with one Range pair make two
  // outputs.
  h.outputs = static_cast<int>(per) * h.inputs;
  PadRange(h.range, h.outputs);
  return Loaded{std::make_shared<Exponential>(std::move(h), static_cast<float>(n), std::move(c0),
                                              std::move(c1))};
}

}  // namespace tavry::pdfrender::function
