// Silero VAD through onnxdict on speech made by espeak-ng: the model, the VAD and the segmenter
// together must find each sentence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dictation/onnxdict/runtime.h"
#include "dictation/segmenter.h"
#include "dictation/vad.h"

namespace tavry::dictation::onnxdict {
namespace {

#ifdef TAVRY_SILERO_VAD

struct Dir {
  std::string path;
  Dir() {
    char tmpl[] = "/tmp/onnxdict-vad-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Dir() { std::filesystem::remove_all(path); }
};

// One sentence as 16 kHz mono float samples, or nothing without espeak-ng and sox.
std::vector<float> Speak(const Dir& dir, const std::string& name, const std::string& text) {
  std::string wav = dir.path + "/" + name + ".wav", raw = dir.path + "/" + name + ".f32";
  std::string cmd = "espeak-ng -w " + wav + " '" + text + "' && sox " + wav +
                    " -r 16000 -c 1 -e floating-point -b 32 -t raw " + raw;
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> s(bytes.size() / sizeof(float));
  std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
  return s;
}

TEST(SileroVADTest, FindsEachSentence) {
  if (std::system("command -v espeak-ng >/dev/null && command -v sox >/dev/null") != 0) {
    GTEST_SKIP() << "espeak-ng and sox are needed";
  }
  Dir dir;
  const char* texts[] = {"The quick brown fox jumps over the lazy dog.",
                         "Please remember to buy milk and bread tomorrow morning.",
                         "Dictation turns spoken words into notes."};
  std::vector<float> stream(16000);  // a second of silence first, and after every sentence
  std::vector<std::pair<size_t, size_t>> sentences;
  for (int i = 0; i < 3; ++i) {
    std::vector<float> s = Speak(dir, "s" + std::to_string(i), texts[i]);
    ASSERT_GT(s.size(), 16000u) << i;
    sentences.emplace_back(stream.size(), stream.size() + s.size());
    stream.insert(stream.end(), s.begin(), s.end());
    stream.insert(stream.end(), 16000, 0.0f);
  }

  Runtime rt;
  rt.library_path = TAVRY_ONNXRUNTIME_LIB;
  auto vad = LoadVAD(rt, TAVRY_SILERO_VAD);
  ASSERT_TRUE(vad.ok()) << vad.error().Text();
  Segmenter seg = DefaultSegmenter();
  std::vector<std::pair<size_t, size_t>> found;  // sample range of each utterance
  for (size_t c = 0; (c + 1) * kVADChunk <= stream.size(); ++c) {
    std::vector<float> chunk(stream.begin() + c * kVADChunk, stream.begin() + (c + 1) * kVADChunk);
    auto p = vad->Prob(chunk);
    ASSERT_TRUE(p.ok()) << p.error().Text();
    for (const Event& e : seg.Push(chunk, *p)) {
      if (e.speech != false) continue;
      // Ended by silence: 12 of the 13 quiet chunks, this one included, were taken off.
      size_t end = (c + 1 - 12) * kVADChunk;
      found.emplace_back(end - e.utterance.size(), end);
    }
  }
  ASSERT_EQ(found.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    auto [start, end] = found[i];
    auto [onset, offset] = sentences[i];
    SCOPED_TRACE(i);
    EXPECT_GE(start + 192 * 16, onset);  // at most 192 ms early
    EXPECT_LT(start, onset + 300 * 16);
    EXPECT_LE(end, offset + 450 * 16);  // ends within 450 ms after the sentence
    EXPECT_GT(end, onset + (offset - onset) / 2);
  }
  ASSERT_TRUE(vad->Close().ok());
}

#endif

}  // namespace
}  // namespace tavry::dictation::onnxdict
