// The frame every function type shares: argument checks and Domain and Range clipping around a
// type's own evaluation.
#ifndef TAVRY_PDFRENDER_FUNCTION_BASE_H_
#define TAVRY_PDFRENDER_FUNCTION_BASE_H_

#include <span>
#include <vector>

#include "pdfrender/function/function.h"

namespace tavry::pdfrender::function {

inline constexpr int kMaxInputs = 32;

// What the loader read of every function: input count and Domain, output count and Range.
struct Header {
  int inputs = 0;
  int outputs = 0;
  std::vector<float> domain;  // 2 x inputs
  std::vector<float> range;   // 2 x outputs, or empty
};

// Extends `range`, when one was given, with [0, 0] pairs up to `outputs` pairs.
void PadRange(std::vector<float>& range, int outputs);

class Base : public Function {
 public:
  explicit Base(Header h) : h_(std::move(h)) {}

  bool Call(std::span<const float> in, std::span<float> out) const final;
  int Inputs() const final { return h_.inputs; }
  int Outputs() const final { return h_.outputs; }

 protected:
  // `in` holds Inputs() values within the Domain (or NaN); `out` at least Outputs() entries.
  virtual bool Eval(std::span<const float> in, std::span<float> out) const = 0;
  const Header& header() const { return h_; }

 private:
  Header h_;
};

}  // namespace tavry::pdfrender::function

#endif  // TAVRY_PDFRENDER_FUNCTION_BASE_H_
