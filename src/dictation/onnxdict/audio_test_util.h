// Audio for the real-model tests, made by the system's espeak-ng and sox into a folder the test
// owns, as 16 kHz mono float samples.
#ifndef TAVRY_DICTATION_ONNXDICT_AUDIO_TEST_UTIL_H_
#define TAVRY_DICTATION_ONNXDICT_AUDIO_TEST_UTIL_H_

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavry::dictation::onnxdict::testing {

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/onnxdict-audio-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Raw float32 samples; empty when the file cannot be read.
inline std::vector<float> ReadF32(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> s(bytes.size() / sizeof(float));
  std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
  return s;
}

// Runs sox with `input` (a file, or "-n" and a synth effect after `effects`) into raw 16 kHz
// float samples; empty when sox fails.
inline std::vector<float> Sox(const TempDir& dir, const std::string& name, const std::string& input,
                              const std::string& effects) {
  std::string raw = dir.path + "/" + name + ".f32";
  std::string cmd =
      "sox " + input + " -r 16000 -c 1 -e floating-point -b 32 -t raw " + raw + " " + effects;
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadF32(raw);
}

}  // namespace tavry::dictation::onnxdict::testing

#endif  // TAVRY_DICTATION_ONNXDICT_AUDIO_TEST_UTIL_H_
