// Dictation's arithmetic against its peers: log-mel features of 10 s against FFTW computing the
// same 1,000 512-point transforms alone; the segmenter over 20 minutes of chunks against copying
// the same samples; greedy decoding on instant sessions against an argmax over the same logits;
// the title bias against the log-softmax and the tokenizer it is built on.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dictation/bias.h"
#include "dictation/features.h"
#include "dictation/internal/bpe.h"
#include "dictation/internal/fft.h"
#include "dictation/segmenter.h"
#include "dictation/transducer.h"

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

// The same transforms by the featurizer's own FFT of real input, to show where Compute's time
// goes.
void BM_OwnFFT1000(benchmark::State& state) {
  tavry::dictation::internal::RealFFT fft(512);
  std::vector<double> in(512), re(257), im(257);
  std::vector<float> audio = Noise(512);
  for (auto _ : state) {
    for (int t = 0; t < 1000; ++t) {
      for (int i = 0; i < 512; ++i) in[i] = audio[i];
      fft.Transform(in.data(), re.data(), im.data());
      benchmark::DoNotOptimize(re.data());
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

// ---- Decoding: a vocabulary of the real model's size, sessions that answer at once.

namespace dict = tavry::dictation;

constexpr int kVocab = 8193;  // 8,192 pieces and the blank
constexpr int kDurations = 5;
constexpr int64_t kFrames = 1000;
constexpr int kBlankId = kVocab - 1;

dict::Tokens NumberedTokens() {
  std::string text;
  for (int i = 0; i + 1 < kVocab; ++i)
    text += "t" + std::to_string(i) + " " + std::to_string(i) + "\n";
  text += "<blk> " + std::to_string(kBlankId) + "\n";
  std::istringstream in(text);
  return *dict::LoadTokens(in);
}

// The joiner's answers in turn: a token that stays, a blank that moves on, a token that moves on.
std::vector<std::vector<float>> JoinerSteps() {
  std::vector<float> base = Noise(kVocab + kDurations);
  std::vector<std::vector<float>> steps;
  for (int k : {17, kBlankId, 4000}) {
    std::vector<float> s = base;
    s[static_cast<size_t>(k)] = 5;
    s[static_cast<size_t>(kVocab + (k == 17 ? 0 : 1))] = 5;
    steps.push_back(std::move(s));
  }
  return steps;
}

// Answers every run with the next of its replies, round and round.
class Instant : public dict::Session {
 public:
  explicit Instant(std::vector<std::vector<dict::Tensor>> replies,
                   std::map<std::string, std::string> meta = {})
      : replies_(std::move(replies)), meta_(std::move(meta)) {}
  tavry::base::Result<void> Close() override { return tavry::base::Ok(); }
  std::vector<std::vector<int64_t>> Inputs() const override { return {}; }
  std::map<std::string, std::string> Metadata() const override { return meta_; }
  std::vector<std::vector<int64_t>> Outputs() const override {
    return {{1, 1, 1, kVocab + kDurations}};
  }
  tavry::base::Result<std::vector<dict::Tensor>> Run(const std::vector<dict::Tensor>&) override {
    const auto& r = replies_[next_];
    next_ = (next_ + 1) % replies_.size();
    return r;
  }

 private:
  std::vector<std::vector<dict::Tensor>> replies_;
  std::map<std::string, std::string> meta_;
  size_t next_ = 0;
};

class InstantRuntime : public dict::Runtime {
 public:
  tavry::base::Result<std::unique_ptr<dict::Session>> Open(
      const std::string& path, int, const std::optional<dict::Signature>&) override {
    if (path == "enc") {
      std::vector<float> frames = Noise(static_cast<size_t>(8 * kFrames));
      return std::unique_ptr<dict::Session>(std::make_unique<Instant>(
          std::vector<std::vector<dict::Tensor>>{
              {dict::F32Tensor({1, 8, kFrames}, frames), dict::I64Tensor({1}, {kFrames})}},
          std::map<std::string, std::string>{{"feat_dim", "80"},
                                             {"pred_rnn_layers", "2"},
                                             {"pred_hidden", "640"},
                                             {"vocab_size", std::to_string(kVocab - 1)},
                                             {"normalize_type", "per_feature"}}));
    }
    if (path == "dec") {
      std::vector<float> state(2 * 640);
      return std::unique_ptr<dict::Session>(
          std::make_unique<Instant>(std::vector<std::vector<dict::Tensor>>{
              {dict::F32Tensor({1, 640, 1}, Noise(640)), dict::I32Tensor({1}, {1}),
               dict::F32Tensor({2, 1, 640}, state), dict::F32Tensor({2, 1, 640}, state)}}));
    }
    std::vector<std::vector<dict::Tensor>> replies;
    for (auto& s : JoinerSteps()) {
      replies.push_back({dict::F32Tensor({1, 1, 1, kVocab + kDurations}, std::move(s))});
    }
    return std::unique_ptr<dict::Session>(std::make_unique<Instant>(std::move(replies)));
  }
};

// Transcribe of a single feature frame over an encoder that answers 1,000 frames: greedy's steps
// with the sessions' own copying of their answers.
void BM_Greedy(benchmark::State& state) {
  InstantRuntime rt;
  auto tr = dict::LoadTransducer(rt, 1, NumberedTokens(), "enc", "dec", "join");
  if (!tr.ok()) return state.SkipWithError(tr.error().Text().c_str());
  std::vector<float> audio = Noise(160);
  size_t tokens = 0;
  for (auto _ : state) tokens += tr->Transcribe(audio)->tokens.size();
  state.counters["tokens"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Greedy);

// The same steps as plain argmaxes over the same logits: the token, then the duration.
void BM_ArgMaxSteps(benchmark::State& state) {
  auto steps = JoinerSteps();
  for (auto _ : state) {
    int64_t t = 0, n = 0;
    size_t i = 0, sum = 0;
    while (t < kFrames) {
      const auto& s = steps[i];
      i = (i + 1) % steps.size();
      auto k = std::max_element(s.begin(), s.begin() + kVocab) - s.begin();
      auto d = std::max_element(s.begin() + kVocab, s.end()) - (s.begin() + kVocab);
      sum += static_cast<size_t>(k);
      if (k != kBlankId) ++n;
      if (d > 0) n = 0;
      if (n >= 5 || (k == kBlankId && d == 0)) {
        d = 1;
        n = 0;
      }
      t += d;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ArgMaxSteps);

// ---- Title bias: a vocabulary of single letters, pairs and longer pieces; 10,000 titles.

std::vector<std::string> Words(size_t n, std::mt19937& rng) {
  std::uniform_int_distribution<int> letter('a', 'z'), len(3, 9);
  std::vector<std::string> words(n);
  for (auto& w : words) {
    int l = len(rng);
    for (int i = 0; i < l; ++i) w.push_back(static_cast<char>(letter(rng)));
  }
  return words;
}

dict::Tokens BiasTokens() {
  std::mt19937 rng(11);
  std::vector<std::string> pieces{"<unk>", "\u2581"};
  for (char c = 'a'; c <= 'z'; ++c) pieces.push_back(std::string(1, c));
  for (char a = 'a'; a <= 'z'; ++a) {
    pieces.push_back("\u2581" + std::string(1, a));
    for (char b = 'a'; b <= 'z'; ++b) pieces.push_back(std::string{a, b});
  }
  for (const auto& w : Words(8192, rng)) {
    if (pieces.size() + 1 >= kVocab) break;
    pieces.push_back(pieces.size() % 2 ? "\u2581" + w.substr(0, 4) : w.substr(1, 3));
  }
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) text += pieces[i] + " " + std::to_string(i) + "\n";
  text += "<blk> " + std::to_string(pieces.size()) + "\n";
  std::istringstream in(text);
  return *dict::LoadTokens(in);
}

std::vector<std::string> Titles() {
  std::mt19937 rng(12);
  std::vector<std::string> words = Words(3000, rng), titles(10000);
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1), count(1, 4);
  for (auto& t : titles) {
    for (size_t i = 0, n = count(rng); i < n; ++i) t += (i ? " " : "") + words[pick(rng)];
  }
  return titles;
}

void BM_NewBias10k(benchmark::State& state) {
  dict::Tokens tokens = BiasTokens();
  std::vector<std::string> titles = Titles();
  for (auto _ : state) benchmark::DoNotOptimize(dict::NewBias(tokens, titles));
}
BENCHMARK(BM_NewBias10k);

void BM_TokenizeBPE10k(benchmark::State& state) {
  dict::Tokens tokens = BiasTokens();
  std::vector<std::string> titles = Titles();
  for (auto _ : state) {
    auto vocab = dict::internal::PieceIndex(tokens);
    size_t n = 0;
    for (const auto& t : titles) n += dict::internal::TokenizeBPE(vocab, t).has_value();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_TokenizeBPE10k);

// Scores of the real model's size, rescored at the root of the 10,000 titles' tree.
void BM_ApplyBias(benchmark::State& state) {
  dict::Tokens tokens = BiasTokens();
  dict::Bias bias = dict::NewBias(tokens, Titles());
  std::vector<float> scores = Noise(static_cast<size_t>(tokens.Len())), work(scores.size());
  for (auto _ : state) {
    std::copy(scores.begin(), scores.end(), work.begin());
    bias.trie().Apply(dict::internal::BiasTrie::kRoot, work);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_ApplyBias);

void BM_LogSoftmax(benchmark::State& state) {
  std::vector<float> scores = Noise(static_cast<size_t>(BiasTokens().Len())), work(scores.size());
  for (auto _ : state) {
    std::copy(scores.begin(), scores.end(), work.begin());
    dict::internal::LogSoftmax(work);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_LogSoftmax);

}  // namespace

BENCHMARK_MAIN();
