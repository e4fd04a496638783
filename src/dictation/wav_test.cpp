/*
 * Checks the WAV reader and writer against each other, then the reader alone on damaged headers.
 * The bad inputs are mostly made by patching little-endian fields at fixed offsets in a file from
 * WavFile, so these tests depend on its 44-byte header layout.
 */
#include "dictation/wav.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::dictation {
namespace {

void SetLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The offsets of WavFile's header: RIFF size, fmt fields, data size.
constexpr size_t kRiffSize = 4, kChannels = 22, kRate = 24, kBits = 34, kDataSize = 40;

TEST(WavTest, WrittenSamplesReadBack) {
  // The length is given because the literal holds zero bytes, which would end it early.
  const std::string pcm("\x01\x80\xff\x7f\x00\x00\x10\x00", 8);
  const std::string file = WavFile(pcm);
  EXPECT_EQ(file.size(), 44u + pcm.size());
  auto got = WavPcm(file);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, pcm);
  EXPECT_EQ(WavPcm(WavFile("")).value(), "");
}

// Other chunks before and after the samples are passed over, an odd one with its pad byte, and
// bytes after the RIFF extent are not read.
TEST(WavTest, OtherChunksAndTrailingBytesAreSkipped) {
  std::string file = WavFile("abcd");
  // An odd chunk: 8 bytes of head, 3 of content and one pad byte that its size of 3 leaves out.
  std::string list = std::string("LIST\x03\x00\x00\x00xyz\x00", 12);
  // Byte 36 is where "data" starts, after 12 bytes of RIFF head and 24 of format chunk.
  file.insert(36, list);
  // Set before the junk is appended, so the extent (60 - 8 = 52) ends with the samples.
  SetLe32(file, kRiffSize, static_cast<uint32_t>(file.size() - 8));
  file += "junk";
  auto got = WavPcm(file);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, "abcd");
}

TEST(WavTest, RefusesWhatIsNotTheEnginesAudioOrLiesAboutItsSize) {
  const std::string good = WavFile("abcd");
  struct Case {
    const char* what;
    std::string file;
    base::Error want;
  };
  auto with = [&](size_t at, uint32_t v, int bytes) {
    std::string f = good;
    for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return f;
  };
  std::string no_data = good.substr(0, 36);
  // 28 matches the 36 bytes left, so the walk runs out of chunks. The "cut in the header" case
  // keeps the old size of 40 and fails on that instead.
  SetLe32(no_data, kRiffSize, 28);
  std::string data_first = good;
  // Swapping the two ids makes the 16-byte format chunk pass for samples, met while no format has
  // been seen.
  data_first.replace(12, 4, "data");
  data_first.replace(36, 4, "fmt ");
  const Case cases[] = {
      {"empty", "", ErrNotWav},
      {"not RIFF", "RIFX" + good.substr(4), ErrNotWav},
      {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12), ErrNotWav},
      {"cut in the header", good.substr(0, 36), ErrWavSize},
      {"no data chunk", no_data, ErrNotWav},
      {"RIFF past the end", with(kRiffSize, 1u << 30, 4), ErrWavSize},
      {"RIFF at its largest", with(kRiffSize, 0xffffffff, 4), ErrWavSize},
      {"data past the end", with(kDataSize, 0xfffffff0, 4), ErrWavSize},
      {"half a sample", with(kDataSize, 3, 4), ErrWavSize},
      {"data before fmt", data_first, ErrNotWav},
      {"stereo", with(kChannels, 2, 2), ErrWavFormat},
      {"44.1 kHz", with(kRate, 44100, 4), ErrWavFormat},
      {"8 bits", with(kBits, 8, 2), ErrWavFormat},
      {"float", with(20, 3, 2), ErrWavFormat},
  };
  for (const Case& c : cases) {
    auto got = WavPcm(c.file);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_TRUE(base::Is(got.error(), c.want)) << c.what << ": " << got.error().Text();
  }
  EXPECT_EQ(WavPcm(with(kChannels, 2, 2)).error().Text(),
            "wav: the audio is not 16-bit PCM, mono, at 16000 Hz (the file holds format 1, 2 "
            "channels, 16000 Hz, 16 bits)");
}

}  // namespace
}  // namespace tavry::dictation
