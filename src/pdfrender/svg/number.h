// Numbers of SVG pages: each written with only the decimals the caller's precision needs, no
// trailing zeros and no zero before the decimal point, and path data with the fewest separators.
//
//   std::string s;
//   AppendNum(s, 3, -0.25);             // "-.25"
//   int n = DecimalsFor(0.001);          // 3
//   NumWriter w{s};
//   w.Point(n, 1, 2); w.Point(n, .5, .5);   // "1 2 .5.5"
//
// Every function is total: NaN and infinities are written as "0".
#ifndef TAVRY_PDFRENDER_SVG_NUMBER_H_
#define TAVRY_PDFRENDER_SVG_NUMBER_H_

#include <string>

namespace tavry::pdfrender::svg {

// Appends x with at most n decimals (n clamped to 0 to 9), rounded half away from zero; values
// whose scaled form reaches 2^53 are written in their shortest round-trip positional form.
void AppendNum(std::string& dst, int n, double x);

// The fewest decimals (0 to 9) whose rounding error 0.5 × 10^-n stays within t; 9 when none
// does (also for t ≤ 0 or NaN).
int DecimalsFor(double t);

// Numbers of path data, separated only where the grammar needs it.
class NumWriter {
 public:
  explicit NumWriter(std::string& out) : out_(out) {}
  // Call after each command letter: the next number needs no separator.
  void Letter() { started_ = dot_ = false; }
  void Num(int n, double x);
  void Point(int n, double x, double y) {
    Num(n, x);
    Num(n, y);
  }

 private:
  std::string& out_;
  bool started_ = false;
  bool dot_ = false;     // the last number holds a decimal point
  std::string scratch_;  // one number, reused
};

}  // namespace tavry::pdfrender::svg

#endif  // TAVRY_PDFRENDER_SVG_NUMBER_H_
