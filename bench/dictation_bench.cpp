// Dictation's arithmetic against its peers: log-mel features of 10 s against FFTW computing the
// same 1,000 512-point transforms alone, and the segmenter over 20 minutes of chunks against
// copying the same samples.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <random>
#include <vector>

#include "dictation/features.h"
#include "dictation/internal/fft.h"
#include "dictation/segmenter.h"

namespace {

using tavry::dictation::DefaultSegmenter;
using tavry::dictation::Featurizer;
using tavry::dictation::NemoFeatures;

std::vector<float> Noise(size_t n) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  std::vector<float> s(n);
  for (float& v : s) v = u(rng);
  return s;
}

void BM_Compute10s(benchmark::State& state) {
  Featurizer f(NemoFeatures(128));
  std::vector<float> audio = Noise(160000);
  for (auto _ : state) benchmark::DoNotOptimize(f.Compute(audio));
}
BENCHMARK(BM_Compute10s);

// 10 s are 1,000 frames: the transforms alone, done by FFTW.
void BM_FFTW1000(benchmark::State& state) {
  std::vector<std::complex<double>> in(512), out(512);
  fftw_plan plan =
      fftw_plan_dft_1d(512, reinterpret_cast<fftw_complex*>(in.data()),
                       reinterpret_cast<fftw_complex*>(out.data()), FFTW_FORWARD, FFTW_ESTIMATE);
  std::vector<float> audio = Noise(512);
  for (auto _ : state) {
    for (int t = 0; t < 1000; ++t) {
      for (int i = 0; i < 512; ++i) in[i] = {audio[i], 0};
      fftw_execute(plan);
      benchmark::DoNotOptimize(out.data());
    }
  }
  fftw_destroy_plan(plan);
}
BENCHMARK(BM_FFTW1000);

// The same transforms by the featurizer's own FFT, to show where Compute's time goes.
void BM_OwnFFT1000(benchmark::State& state) {
  tavry::dictation::internal::FFT fft(512);
  std::vector<std::complex<double>> buf(512);
  std::vector<float> audio = Noise(512);
  for (auto _ : state) {
    for (int t = 0; t < 1000; ++t) {
      for (int i = 0; i < 512; ++i) buf[i] = {audio[i], 0};
      fft.Transform(buf.data());
      benchmark::DoNotOptimize(buf.data());
    }
  }
}
BENCHMARK(BM_OwnFFT1000);

// 20 minutes of 512-sample chunks: speech of 5 s, then 2 s of quiet, over and over.
constexpr int kChunks = 20 * 60 * 16000 / 512;

float ProbOf(int i) { return i % 219 < 156 ? 0.9f : 0.1f; }

void BM_Push20min(benchmark::State& state) {
  std::vector<float> chunk = Noise(512);
  for (auto _ : state) {
    auto seg = DefaultSegmenter();
    size_t out = 0;
    for (int i = 0; i < kChunks; ++i) {
      for (auto& e : seg.Push(chunk, ProbOf(i))) out += e.utterance.size();
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Push20min);

void BM_Copy20min(benchmark::State& state) {
  std::vector<float> chunk = Noise(512);
  for (auto _ : state) {
    std::vector<float> all;
    for (int i = 0; i < kChunks; ++i) all.insert(all.end(), chunk.begin(), chunk.end());
    benchmark::DoNotOptimize(all.data());
  }
}
BENCHMARK(BM_Copy20min);

}  // namespace

BENCHMARK_MAIN();
