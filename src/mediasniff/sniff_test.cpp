// The sniffer against Go's net/http.DetectContentType (tools/sniffvec), and the embeddability of
// files by content and name.
#include "mediasniff/sniff.h"

#include <gtest/gtest.h>

#include "mediasniff/golden_test_util.h"

namespace tavry::mediasniff {
namespace {

std::string Hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s.substr(0, 40))
    out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
  return out;
}

TEST(SniffTest, AnswersAsGo) {
  for (const testing::SniffVector& v : testing::kSniffVectors) {
    EXPECT_EQ(Sniff(v.bytes), v.type) << Hex(v.bytes) << " (" << v.bytes.size() << " bytes)";
  }
}

TEST(SniffTest, Embeddable) {
  const std::string png = "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR";
  const std::string binary(
      "\x00\x00\x00\x14"
      "ftypqt  \x00\x01\x02",
      16);
  struct Row {
    std::string bytes, path;
    bool embeddable;
  } rows[] = {
      {png, "photo.png", true},          {png, "no-extension", true},
      {"%PDF-1.7", "doc.pdf", true},     {"OggS" + std::string(1, '\0'), "a.ogg", true},
      {"ID3\x04", "song.mp3", true},     {binary, "clip.MOV", true},
      {binary, "clip.mov", true},        {binary, "folder.v2/clip.heic", true},
      {binary, "clip.bin", false},       {binary, "clip", false},
      {binary, "clip.mov/inner", false}, {"just text", "notes.mov", false},
      {"<html>", "page.png", false},     {"PK\x03\x04", "archive.mkv", false},
      {"", "empty.mov", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsEmbeddable(r.bytes, r.path), r.embeddable) << r.path << " " << Hex(r.bytes);
  }
}

}  // namespace
}  // namespace tavry::mediasniff
