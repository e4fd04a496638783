#include "dictation/internal/fft.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "base/panic.h"

namespace tavry::dictation::internal {
namespace {

// Two doubles at once, in GCC's and Clang's portable vector types: every pass after the first two
// joins halves of at least four values, so the butterflies go two by two.
typedef double V2 __attribute__((vector_size(16)));

V2 Load(const double* p) {
  V2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Store(double* p, V2 v) { std::memcpy(p, &v, sizeof v); }

int CheckedSize(int n, int least) {
  if (n < least || (n & (n - 1)) != 0) throw base::Panic("fft: length must be a power of two");
  return n;
}

}  // namespace

FFT::FFT(int n) : n_(CheckedSize(n, 2)) {
  wr_.reserve(static_cast<size_t>(n));
  wi_.reserve(static_cast<size_t>(n));
  for (int h = 1; h < n; h *= 2) {
    const int stride = n / (2 * h);
    for (int i = 0; i < h; ++i) {
      double a = -2 * std::numbers::pi * (i * stride) / n;
      wr_.push_back(std::cos(a));
      wi_.push_back(std::sin(a));
    }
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
  const auto n = static_cast<size_t>(n_);
  std::vector<double> re(n), im(n);
  for (size_t i = 0; i < n; ++i) {
    re[i] = x[i].real();
    im[i] = x[i].imag();
  }
  Transform(re.data(), im.data());
  for (size_t i = 0; i < n; ++i) x[i] = {re[i], im[i]};
}

void FFT::Transform(double* re, double* im) const {
  for (int i = 0; i < n_; ++i) {
    int r = rev_[static_cast<size_t>(i)];
    if (i < r) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  TransformReordered(re, im);
}

void FFT::TransformReordered(double* re, double* im) const {
  const int n = n_;
  if (n == 2) {
    const double ur = re[0], ui = im[0];
    re[0] = ur + re[1];
    im[0] = ui + im[1];
    re[1] = ur - re[1];
    im[1] = ui - im[1];
    return;
  }
  // The first two passes together, as 4-point transforms: their twiddles are 1 and -i.
  for (int b = 0; b < n; b += 4) {
    const double t0r = re[b] + re[b + 1], t0i = im[b] + im[b + 1];
    const double t1r = re[b] - re[b + 1], t1i = im[b] - im[b + 1];
    const double t2r = re[b + 2] + re[b + 3], t2i = im[b + 2] + im[b + 3];
    const double t3r = re[b + 2] - re[b + 3], t3i = im[b + 2] - im[b + 3];
    re[b] = t0r + t2r;
    im[b] = t0i + t2i;
    re[b + 2] = t0r - t2r;
    im[b + 2] = t0i - t2i;
    re[b + 1] = t1r + t3i;
    im[b + 1] = t1i - t3r;
    re[b + 3] = t1r - t3i;
    im[b + 3] = t1i + t3r;
  }
  for (int h = 4; h < n; h *= 2) {
    const double* __restrict wr = wr_.data() + h - 1;
    const double* __restrict wi = wi_.data() + h - 1;
    for (int b = 0; b < n; b += 2 * h) {
      double* __restrict lr = re + b;
      double* __restrict li = im + b;
      double* __restrict hr = re + b + h;
      double* __restrict hi = im + b + h;
      for (int i = 0; i < h; i += 2) {
        const V2 xr = Load(hr + i), xi = Load(hi + i), cr = Load(wr + i), ci = Load(wi + i);
        const V2 vr = xr * cr - xi * ci;
        const V2 vi = xr * ci + xi * cr;
        const V2 ur = Load(lr + i), ui = Load(li + i);
        Store(lr + i, ur + vr);
        Store(li + i, ui + vi);
        Store(hr + i, ur - vr);
        Store(hi + i, ui - vi);
      }
    }
  }
}

RealFFT::RealFFT(int n) : n_(CheckedSize(n, 4)), half_(n / 2) {
  for (int k = 0; k < n / 2; ++k) {
    double a = -2 * std::numbers::pi * k / n;
    wr_.push_back(std::cos(a));
    wi_.push_back(std::sin(a));
  }
}

template <typename Out>
void RealFFT::Unpack(const double* in, double* re, double* im, Out out) const {
  const auto m = static_cast<size_t>(n_ / 2);
  for (size_t k = 0; k < m; ++k) {
    const auto r = static_cast<size_t>(half_.Reversed(static_cast<int>(k)));
    re[r] = in[2 * k];
    im[r] = in[2 * k + 1];
  }
  half_.TransformReordered(re, im);
  // With Z the half transform: X[k] = E[k] + e^(-2πik/n)·O[k], where E[k] = (Z[k] + Z*[m-k]) / 2
  // and O[k] = (Z[k] - Z*[m-k]) / 2i are the transforms of the even and the odd samples. Bins k
  // and m - k are made together, since each needs the other's Z.
  const double r0 = re[0], i0 = im[0];
  out(0, r0 + i0, 0.0);
  out(m, r0 - i0, 0.0);
  for (size_t k = 1, j = m - 1; k <= j; ++k, --j) {
    const double zr = re[k], zi = im[k], cr = re[j], ci = -im[j];
    const double er = (zr + cr) / 2, ei = (zi + ci) / 2;
    const double orr = (zi - ci) / 2, oi = -(zr - cr) / 2;
    out(k, er + wr_[k] * orr - wi_[k] * oi, ei + wr_[k] * oi + wi_[k] * orr);
    if (j == k) break;
    // Bin j from the same pair: E[j] = conj(E[k]), O[j] = conj(O[k]).
    out(j, er + wr_[j] * orr + wi_[j] * oi, -ei - wr_[j] * oi + wi_[j] * orr);
  }
}

void RealFFT::Transform(const double* in, double* re, double* im) const {
  // Bins are written where Unpack has read what it needs of them: k and j after their pair.
  Unpack(in, re, im, [&](size_t k, double r, double i) {
    re[k] = r;
    im[k] = i;
  });
}

void RealFFT::Power(const double* in, double* re, double* im, float* power) const {
  Unpack(in, re, im,
         [&](size_t k, double r, double i) { power[k] = static_cast<float>(r * r + i * i); });
}

}  // namespace tavry::dictation::internal
