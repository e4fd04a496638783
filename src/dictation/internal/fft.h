// A radix-2 forward FFT, unscaled and in place, with its tables computed once per size; and the
// transform of real input through one of half the size.
//
// Values are kept as separate real and imaginary arrays: each butterfly pass then reads its
// halves and its stage's twiddles in order, which the compiler turns into vector arithmetic.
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
  // The same on split values. REQUIRES: re and im hold size() values each and do not overlap.
  void Transform(double* re, double* im) const;
  // The same on values already placed at their bit-reversed indices (rev(i) holds value i).
  void TransformReordered(double* re, double* im) const;
  // Index i with its log2(size()) low bits reversed.
  int Reversed(int i) const { return rev_[static_cast<size_t>(i)]; }

 private:
  int n_;
  // The twiddles e^(-2πik/n) each pass uses, pass after pass: the pass joining halves of h values
  // reads h of them from offset h - 1.
  std::vector<double> wr_, wi_;
  std::vector<int> rev_;  // index with its log2(n) low bits reversed
};

// The first n/2 + 1 values of the transform of n real values (the rest mirror them), from one
// complex transform of n/2: even samples as real parts, odd ones as imaginary parts.
class RealFFT {
 public:
  // REQUIRES: n is a power of two, at least 4; else throws Panic as FFT does.
  explicit RealFFT(int n);

  int size() const { return n_; }
  // REQUIRES: in holds size() values; re and im hold size()/2 + 1 each.
  void Transform(const double* in, double* re, double* im) const;
  // The squared magnitudes of the same bins, as floats; re and im are scratch. REQUIRES: as
  // Transform, and power holds size()/2 + 1 values.
  void Power(const double* in, double* re, double* im, float* power) const;

 private:
  // Bins k and m - k of X from the half transform's Z in re and im (m = size()/2).
  template <typename Out>
  void Unpack(const double* in, double* re, double* im, Out out) const;

  int n_;
  FFT half_;
  std::vector<double> wr_, wi_;  // e^(-2πik/n) for k < n/2
};

}  // namespace tavry::dictation::internal

#endif  // TAVRY_DICTATION_INTERNAL_FFT_H_
