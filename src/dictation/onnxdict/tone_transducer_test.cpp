// The whole decoding path on real ONNX Runtime sessions: the tone transducer of tools/testmodels
// reads a tune made by sox, one token per tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "dictation/onnxdict/audio_test_util.h"
#include "dictation/onnxdict/runtime.h"
#include "dictation/transducer.h"

namespace tavry::dictation::onnxdict {
namespace {

#ifdef TAVRY_TONE_TRANSDUCER

const std::string kDir = TAVRY_TONE_TRANSDUCER;

std::vector<double> BandCentres() {
  std::ifstream in(kDir + "/tones.txt");
  std::vector<double> hz;
  for (double f; in >> f;) hz.push_back(f);
  return hz;
}

base::Result<Transducer> LoadTones(Runtime& rt) {
  std::ifstream in(kDir + "/tokens.txt");
  TAVRY_ASSIGN_OR_RETURN(Tokens tokens, LoadTokens(in));
  return LoadTransducer(rt, 2, std::move(tokens), kDir + "/encoder.ort", kDir + "/decoder.ort",
                        kDir + "/joiner.ort");
}

// The bands' tones in turn, 0.4 s each, faded in and out over 50 ms so that no click spreads
// over every band, with 0.2 s of silence between and around them; all of it under a faint noise
// so that a band no tone reaches is not normalised from leakage alone.
std::vector<float> Tune(const testing::TempDir& dir, const std::vector<int>& bands) {
  const std::vector<double> hz = BandCentres();
  std::vector<float> tune(3200);
  for (int b : bands) {
    auto tone = testing::Sox(dir, "tone" + std::to_string(b), "-n",
                             "synth 0.4 sine " + std::to_string(hz.at(static_cast<size_t>(b))) +
                                 " vol 0.5 fade h 0.05 0.4 0.05");
    if (tone.empty()) return {};
    tune.insert(tune.end(), tone.begin(), tone.end());
    tune.insert(tune.end(), 3200, 0.0f);
  }
  std::mt19937 rng(1);  // fixed: the tune is the same on every run
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  // The noise rises over the first 0.1 s: the first frame, half of it mirrored, would otherwise
  // stand out in the bands that hold only noise.
  for (size_t i = 0; i < tune.size(); ++i) tune[i] += noise(rng) * std::min(1.0f, i / 1600.0f);
  return tune;
}

TEST(ToneTransducerTest, ReadsATune) {
  if (std::system("command -v sox >/dev/null") != 0) GTEST_SKIP() << "sox is needed";
  Runtime rt;
  rt.library_path = TAVRY_ONNXRUNTIME_LIB;
  auto tr = LoadTones(rt);
  ASSERT_TRUE(tr.ok()) << tr.error().Text();
  EXPECT_EQ(tr->feat_dim(), 64);
  EXPECT_EQ(tr->durations(), 5);
  testing::TempDir dir;
  struct Case {
    std::vector<int> bands;
    std::string text;
  } cases[] = {
      {{0, 1, 2, 3}, "do re mi fa"},
      {{3, 0, 4, 1}, "fa do sol re"},
  };
  for (const Case& c : cases) {
    std::vector<float> tune = Tune(dir, c.bands);
    ASSERT_FALSE(tune.empty());
    auto r = tr->Transcribe(tune);
    ASSERT_TRUE(r.ok()) << r.error().Text();
    EXPECT_EQ(r->text, c.text);
  }
  ASSERT_TRUE(tr->Close().ok());
}

TEST(ToneTransducerTest, MissingJoinerClosesTheOthers) {
  Runtime rt;
  rt.library_path = TAVRY_ONNXRUNTIME_LIB;
  std::ifstream in(kDir + "/tokens.txt");
  auto tokens = LoadTokens(in);
  ASSERT_TRUE(tokens.ok());
  auto tr = LoadTransducer(rt, 1, std::move(*tokens), kDir + "/encoder.ort", kDir + "/decoder.ort",
                           kDir + "/none.ort");
  ASSERT_FALSE(tr.ok());
  EXPECT_EQ(tr.error().Text().rfind("dictation: joiner: ", 0), 0u) << tr.error().Text();
}

#endif

}  // namespace
}  // namespace tavry::dictation::onnxdict
