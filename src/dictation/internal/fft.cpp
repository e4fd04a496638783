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
    for (int b = 0; b < bits; ++b) r |= ((j >> b) & 1) << (bits - 1 - b);
    rev_[static_cast<size_t>(j)] = r;
  }
}

void FFT::Transform(std::complex<double>* x) const {
  for (int i = 0; i < n_; ++i) {
    int r = rev_[static_cast<size_t>(i)];
    if (i < r) std::swap(x[i], x[r]);
  }
  for (int m = 2; m <= n_; m *= 2) {
    int stride = n_ / m, half = m / 2;
    for (int b = 0; b < n_; b += m) {
      for (int i = 0; i < half; ++i) {
        // Spelled out: std::complex's operator* checks for infinities on every product.
        const std::complex<double> w = twiddle_[static_cast<size_t>(i * stride)];
        const std::complex<double> u = x[b + i], y = x[b + i + half];
        const double vr = y.real() * w.real() - y.imag() * w.imag();
        const double vi = y.real() * w.imag() + y.imag() * w.real();
        x[b + i] = {u.real() + vr, u.imag() + vi};
        x[b + i + half] = {u.real() - vr, u.imag() - vi};
      }
    }
  }
}

}  // namespace tavry::dictation::internal
