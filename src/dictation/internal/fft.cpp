/*
 * Computes an in-place forward transform of one fixed power-of-two length. The constructor fills
 * the twiddle and bit-reversal tables, and Transform, which only reads them, reorders the input
 * and then combines blocks of doubling length.
 */
#include "dictation/internal/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "base/panic.h"

namespace tavry::dictation::internal {

FFT::FFT(int n) : n_(n) {
  if (n < 2 || (n & (n - 1)) != 0) throw base::Panic("fft: length must be a power of two");
  twiddle_.resize(static_cast<size_t>(n / 2));
  for (int k = 0; k < n / 2; ++k) {
    double a = -2 * std::numbers::pi * k / n;
    twiddle_[static_cast<size_t>(k)] = {std::cos(a), std::sin(a)};
  }
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  rev_.resize(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    int r = 0;
    // With n = 8 there are 3 bits, so j = 3 (011) gives r = 6 (110).
    for (int b = 0; b < bits; ++b) r |= ((j >> b) & 1) << (bits - 1 - b);
    rev_[static_cast<size_t>(j)] = r;
  }
}

void FFT::Transform(std::complex<double>* x) const {
  for (int i = 0; i < n_; ++i) {
    int r = rev_[static_cast<size_t>(i)];
    // Reversal is its own inverse: without this test the second visit to a pair would swap it
    // back.
    if (i < r) std::swap(x[i], x[r]);
  }
  // Through plain doubles (std::complex guarantees the layout): the compiler then keeps the tables
  // in registers and leaves out std::complex's checks for infinities.
  double* d = reinterpret_cast<double*>(x);
  const double* tw = reinterpret_cast<const double*>(twiddle_.data());
  const int n = n_;
  for (int m = 2; m <= n; m *= 2) {
    // The table holds roots for n, so a block of m steps through it by stride: with n = 8 and m =
    // 4, i = 1 reads entry 2.
    const int stride = n / m, half = m / 2;
    for (int b = 0; b < n; b += m) {
      double* lo = d + 2 * b;
      double* hi = d + 2 * (b + half);
      for (int i = 0; i < half; ++i) {
        const double wr = tw[2 * i * stride], wi = tw[2 * i * stride + 1];
        const double yr = hi[2 * i], yi = hi[2 * i + 1];
        const double vr = yr * wr - yi * wi;
        const double vi = yr * wi + yi * wr;
        const double ur = lo[2 * i], ui = lo[2 * i + 1];
        lo[2 * i] = ur + vr;
        lo[2 * i + 1] = ui + vi;
        hi[2 * i] = ur - vr;
        hi[2 * i + 1] = ui - vi;
      }
    }
  }
}

}  // namespace tavry::dictation::internal
