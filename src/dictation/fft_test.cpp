/*
 * Checks FFT against FFTW's forward transform, and which lengths its constructor refuses.
 */
#include "dictation/internal/fft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "base/panic.h"

namespace tavry::dictation::internal {
namespace {

TEST(FFTTest, MatchesFFTW) {
  constexpr int n = 512;
  FFT fft(n);
  std::vector<std::complex<double>> ours(n), in(n), out(n);
  // The plan is bound to these buffers, so the rounds refill them in place and must not resize
  // them.
  fftw_plan plan =
      fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex*>(in.data()),
                       reinterpret_cast<fftw_complex*>(out.data()), FFTW_FORWARD, FFTW_ESTIMATE);
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-1, 1);
  double worst = 0;
  for (int round = 0; round < 1000; ++round) {
    // Even rounds have a zero imaginary part, as audio frames do; odd rounds are fully complex.
    for (int i = 0; i < n; ++i) in[i] = ours[i] = {u(rng), round % 2 ? u(rng) : 0.0};
    fftw_execute(plan);
    fft.Transform(ours.data());
    double peak = 0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(out[i]));
    // The error is relative to the round's largest output, so bins near zero do not inflate it.
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(ours[i] - out[i]) / peak);
  }
  fftw_destroy_plan(plan);
  EXPECT_LT(worst, 1e-9);
}

// 1 is refused although it is 2^0; 2 is accepted.
TEST(FFTTest, RefusesLengthsThatAreNotPowersOfTwo) {
  for (int n : {0, 1, 3, 384, -4}) {
    try {
      FFT f(n);
      ADD_FAILURE() << n;
    } catch (const base::Panic& p) {
      EXPECT_STREQ(p.what(), "fft: length must be a power of two");
    }
  }
  EXPECT_EQ(FFT(2).size(), 2);
}

}  // namespace
}  // namespace tavry::dictation::internal
