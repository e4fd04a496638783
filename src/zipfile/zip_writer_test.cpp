/*
 * Checks the writer by having independent readers open its archives: each test fills a file or
 * memory sink, and the helpers UnzipTest and PythonView report what they find in the result. The
 * cases cover ordinary and streamed entries, both reasons for ZIP64 that are cheap to reach,
 * refused names, and a sink that runs out of room. Memory archives pass through the fixture's
 * Save, as the readers take a path.
 */
#include "zipfile/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "zipfile/zip_oracle_test_util.h"

namespace tavry::zipfile {
namespace {

using testing::PythonView;
using testing::UnzipTest;

class ZipWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable string.
    std::string tmpl = "/tmp/tavry-zip-XXXXXX";
    dir_ = mkdtemp(tmpl.data());
  }
  void TearDown() override { (void)std::system(("rm -rf " + testing::Quoted(dir_)).c_str()); }
  std::string Save(const std::string& bytes) {
    std::string path = dir_ + "/a.zip";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned. A second Save in one test overwrites the first.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(ZipWriter, OtherReadersSeeNamesBytesAndNoTime) {
  const std::string path = dir_ + "/notes.zip";
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::string big;
  for (int i = 0; big.size() < (300 << 10); ++i) big += "line " + std::to_string(i) + "\n";
  const std::pair<std::string, std::string> files[] = {
      {"Plan.md", "# Plan\n\nçà first words\n"},
      {"Reisen/Ünïcode 日本語.md", "かな漢字 und Umlaute äöü\n"},
      {"empty.md", ""},
      {"assets/big.txt", big},
  };
  {
    FileSink sink(fd, path);
    Writer zip(sink);
    for (const auto& [name, bytes] : files) ASSERT_TRUE(zip.Add(name, bytes).ok()) << name;
    // Streamed in pieces, as a file is copied.
    ASSERT_TRUE(zip.Begin("assets/streamed.txt", big.size()).ok());
    // 7,001 does not divide the text evenly, so the last piece is shorter, and pieces end in the
    // middle of lines.
    for (size_t at = 0; at < big.size(); at += 7001) {
      ASSERT_TRUE(zip.Write(std::string_view(big).substr(at, 7001)).ok());
    }
    ASSERT_TRUE(zip.End().ok());
    ASSERT_TRUE(zip.Finish().ok());
    // The empty third file adds nothing; `big` counts twice, once through Add and once streamed.
    EXPECT_EQ(zip.InputBytes(), files[0].second.size() + files[1].second.size() + 2 * big.size());
  }
  // The block above ends the writer and the sink before their descriptor is closed and the file is
  // read back.
  close(fd);

  testing::Ran t = UnzipTest(path);
  EXPECT_EQ(t.status, 0) << t.out;
  nlohmann::json view = PythonView(path);
  ASSERT_FALSE(view.is_null());
  EXPECT_FALSE(view["zip64"].get<bool>());
  ASSERT_EQ(view["entries"].size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const nlohmann::json& e = view["entries"][i];
    // The conditional yields a temporary pair, which the reference keeps alive for the rest of the
    // pass.
    const auto& [name, bytes] =
        i < 4 ? files[i] : std::pair<std::string, std::string>{"assets/streamed.txt", big};
    EXPECT_EQ(e["name"], name);
    EXPECT_EQ(e["data"], bytes) << name;
    EXPECT_EQ(e["method"], 8);
    EXPECT_EQ(e["date"], nlohmann::json::array({1980, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(e["utf8"].get<bool>());
    EXPECT_EQ(e["mode"], 0100600);
  }
}

TEST_F(ZipWriter, MoreThan65535EntriesUseZip64) {
  StringSink sink(uint64_t{1} << 30);
  Writer zip(sink);
  // One more than a 16-bit count can hold; the names run from 0 to 65,535.
  const int n = 65'536;
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(zip.Add("n/" + std::to_string(i) + ".md", std::to_string(i)).ok());
  }
  ASSERT_TRUE(zip.Finish().ok());
  const std::string path = Save(sink.Take());
  testing::Ran t = UnzipTest(path);
  EXPECT_EQ(t.status, 0) << t.out.substr(0, 2000);
  nlohmann::json view = PythonView(path, false);
  ASSERT_FALSE(view.is_null());
  EXPECT_TRUE(view["zip64"].get<bool>());
  ASSERT_EQ(view["entries"].size(), static_cast<size_t>(n));
  EXPECT_EQ(view["entries"][n - 1]["name"], "n/65535.md");
}

// An entry expected to reach 4 GiB carries ZIP64 sizes in both headers, whatever it then holds;
// the benchmark exports 5 GiB for real.
TEST_F(ZipWriter, AnEntryBegunLargeCarriesZip64Sizes) {
  StringSink sink(1 << 20);
  Writer zip(sink);
  // The hint is held only against the writer's own limit, which is unbounded here, so 5 GiB is
  // accepted although the sink takes 1 MiB.
  ASSERT_TRUE(zip.Begin("assets/huge.bin", uint64_t{5} << 30).ok());
  ASSERT_TRUE(zip.Write("small after all").ok());
  ASSERT_TRUE(zip.End().ok());
  ASSERT_TRUE(zip.Add("after.md", "next").ok());
  ASSERT_TRUE(zip.Finish().ok());
  const std::string path = Save(sink.Take());
  testing::Ran t = UnzipTest(path);
  EXPECT_EQ(t.status, 0) << t.out;
  nlohmann::json view = PythonView(path);
  ASSERT_EQ(view["entries"].size(), 2u);
  EXPECT_EQ(view["entries"][0]["needed"], 45);
  EXPECT_EQ(view["entries"][0]["data"], "small after all");
  // The reserved sizes of the first entry do not spread: this one is small and starts at a low
  // offset, so it stays classic.
  EXPECT_EQ(view["entries"][1]["needed"], 20);
  EXPECT_EQ(view["entries"][1]["data"], "next");
}

TEST_F(ZipWriter, NamesThatWouldEscapeAreRefusedAndTheWriterGoesOn) {
  StringSink sink(1 << 20);
  Writer zip(sink);
  for (const char* name : {"", "/etc/passwd", "../up.md", "a/../../b", "a//b", "a/./b", "dir/",
                           "back\\slash", "bad\xff.md"}) {
    EXPECT_TRUE(base::Is(zip.Begin(name, 0).error(), ErrBadName)) << name;
  }
  // The explicit length keeps the NUL and the x; without it the string would end at "nul", a
  // usable name.
  EXPECT_TRUE(base::Is(zip.Begin(std::string("nul\0x", 5), 0).error(), ErrBadName));
  EXPECT_TRUE(base::Is(zip.Begin(std::string(70'000, 'a'), 0).error(), ErrBadName));
  // Only a whole element of "." or ".." is refused, so dots within longer names pass.
  ASSERT_TRUE(zip.Add("..hidden/ok..md", "kept").ok());
  ASSERT_TRUE(zip.Finish().ok());
  nlohmann::json view = PythonView(Save(sink.Take()));
  ASSERT_EQ(view["entries"].size(), 1u);
  EXPECT_EQ(view["entries"][0]["data"], "kept");
}

TEST_F(ZipWriter, AMemoryArchivePastItsLimitStopsTheWriter) {
  StringSink sink(4096);
  Writer zip(sink);
  std::string noise;
  // A fixed seed and wrapping 32-bit arithmetic give the same bytes on every run. They barely
  // compress, so 20,000 of them overrun the 4,096-byte sink.
  for (uint32_t x = 1; noise.size() < 20000; x = x * 1103515245 + 12345) {
    noise.push_back(static_cast<char>(x >> 24));
  }
  EXPECT_TRUE(base::Is(zip.Add("noise.bin", noise).error(), ErrArchiveTooLarge));
  EXPECT_TRUE(base::Is(zip.Add("later.md", "x").error(), ErrWriterState));
  EXPECT_TRUE(base::Is(zip.Finish().error(), ErrWriterState));
  EXPECT_LE(sink.Size(), 4096u);
}

}  // namespace
}  // namespace tavry::zipfile
