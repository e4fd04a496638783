// A radix-2 forward FFT, unscaled and in place, with its tables computed once per size.
#ifndef TAVRY_DICTATION_INTERNAL_FFT_H_
#define TAVRY_DICTATION_INTERNAL_FFT_H_

#include <complex>
#include <vector>

namespace tavry::dictation::internal {

class FFT {
 public:
  // REQUIRES: n is a power of two, at least 2; else throws Panic("fft: length must be a power of
  // two").
  explicit FFT(int n);

  int size() const { return n_; }
  // REQUIRES: x holds size() values.
  void Transform(std::complex<double>* x) const;

 private:
  int n_;
  std::vector<std::complex<double>> twiddle_;  // n/2 entries, e^(-2πik/n)
  std::vector<int> rev_;                       // index with its log2(n) low bits reversed
};

}  // namespace tavry::dictation::internal

#endif  // TAVRY_DICTATION_INTERNAL_FFT_H_
