// How well the real models read: 60 pages rendered here with known text (Liberation and DejaVu,
// 10 to 24 points, 150 to 300 dpi, mild noise, stored as JPEG), 30 upright and the same 30 turned
// a quarter, a half or three quarters. The character error rate of RecognizeUpright must stay
// under 2% upright and within a point of that turned, and the word error rate upright (where a
// lost space costs two words) under 5%. Tesseract's rates on pages like these are the benchmark's
// (bench/ocr_pages_bench.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "ocr/onnxocr/model.h"
#include "ocr/onnxocr/rendered_test_util.h"

namespace tavry::ocr::onnxocr {
namespace {

using testing::CharErrorRate;
using testing::PageSpec;
using testing::RenderedPage;

constexpr int kUpright = 30;
const char* const kFonts[] = {testing::kLiberationSans, testing::kLiberationSerif,
                              testing::kDejaVuSans, testing::kDejaVuSerif};
const char* const kWords[] = {"invoice", "total",  "due",    "March",   "paid",    "card",
                              "garden",  "tools",  "order",  "number",  "account", "balance",
                              "Berlin",  "office", "report", "meeting", "notes",   "April",
                              "tax",     "net",    "price",  "amount",  "page",    "summary",
                              "client",  "date",   "signed", "copy",    "letter",  "shipping"};

// Lines of words and numbers that fit `chars` characters, seeded by the page.
std::vector<std::string> PageText(int page, int lines, int chars) {
  std::mt19937 rng(1000 + page);
  std::vector<std::string> out;
  for (int l = 0; l < lines; ++l) {
    std::string line;
    for (;;) {
      std::string word =
          rng() % 4 == 0 ? std::to_string(rng() % 5000) : kWords[rng() % std::size(kWords)];
      if (rng() % 6 == 0) word += rng() % 2 ? "," : ".";
      if (line.size() + 1 + word.size() > size_t(chars)) break;
      line += (line.empty() ? "" : " ") + word;
    }
    out.push_back(line);
  }
  return out;
}

PageSpec SpecOf(int page) {
  PageSpec s;
  const int i = page % kUpright;
  s.font = kFonts[i % 4];
  s.points = 10 + (i * 7) % 15;
  s.dpi = (const int[]){150, 200, 300}[i % 3];
  s.noise = 0.3 + 0.1 * (i % 3);
  s.quality = 70 + 5 * (i % 4);
  s.page_width = 4.2;
  s.page_height = 3;
  // The text block leaves the page's margins free: about 0.55 em a character, 1.3 em a line.
  const int chars = int(3.4 * 72 / (s.points * 0.55));
  const int lines = std::min(5, int(2.2 * 72 / (s.points * 1.3)));
  s.lines = PageText(i, lines, chars);
  s.turn = page < kUpright ? 0 : 90 * (1 + page % 3);
  return s;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

// Errors and characters over a set of pages, so that longer pages weigh more.
struct Rate {
  double errors = 0, bare_errors = 0, chars = 0;
  void Add(const std::string& want, const std::string& got) {
    const double n = double(want.size());
    errors += CharErrorRate(want, got) * n;
    bare_errors += CharErrorRate(want, got, false) * n;
    chars += n;
  }
  double Value() const { return chars > 0 ? errors / chars : 0; }
  // Without white space.
  double Bare() const { return chars > 0 ? bare_errors / chars : 0; }
};

class ReadingQuality : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::ModelsDir().empty()) GTEST_SKIP() << "scripts/install-deps fetched no text models";
    dir_ =
        std::filesystem::path(::testing::TempDir()) / ("ocr_quality_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
};

TEST_F(ReadingQuality, RenderedPagesReadUprightAndTurned) {
  auto model = Model::Open(testing::OrtLibrary(), testing::ModelsDir() + "/det.ort",
                           testing::ModelsDir() + "/rec.ort", 2);
  ASSERT_TRUE(model.ok()) << model.error().Text();
  const Params& params = testing::kProgramParams;
  struct Read {
    std::string want, ours;
  };
  auto read = [&](int page) {
    const PageSpec spec = SpecOf(page);
    Read r;
    r.want = Joined(spec.lines);
    std::optional<RenderedPage> rendered =
        testing::RenderPage(dir_.string(), "page" + std::to_string(page), spec);
    if (!rendered) return r;
    auto lines = RecognizeUpright(rendered->Picture(), **model, params);
    if (lines.ok()) {
      for (const Line& l : Kept(*lines, params)) r.ours += (r.ours.empty() ? "" : "\n") + l.text;
    }
    return r;
  };
  // Four pages at a time: the model's runs may overlap.
  std::vector<Read> reads;
  for (int first = 0; first < 2 * kUpright; first += 4) {
    std::vector<std::future<Read>> batch;
    for (int page = first; page < std::min(first + 4, 2 * kUpright); ++page) {
      batch.push_back(std::async(std::launch::async, read, page));
    }
    for (auto& f : batch) reads.push_back(f.get());
  }
  Rate upright, turned;
  double word_errors = 0, words = 0;
  for (int page = 0; page < 2 * kUpright; ++page) {
    const Read& r = reads[page];
    (page < kUpright ? upright : turned).Add(r.want, r.ours);
    if (page < kUpright) {
      const double n = double(std::count(r.want.begin(), r.want.end(), ' ') + 1);
      word_errors += testing::WordErrorRate(r.want, r.ours) * n;
      words += n;
    }
    // The pages read worst, for whoever looks into a change of the rates.
    if (CharErrorRate(r.want, r.ours) > 0.05) {
      std::printf("page %d (%d dpi, %g pt, turned %d): %.4f, %.4f without white space\n", page,
                  SpecOf(page).dpi, SpecOf(page).points, SpecOf(page).turn,
                  CharErrorRate(r.want, r.ours), CharErrorRate(r.want, r.ours, false));
    }
  }
  std::printf("character error rate: upright %.4f, turned %.4f; word error rate upright %.4f\n",
              upright.Value(), turned.Value(), word_errors / words);
  std::printf("without white space: upright %.4f, turned %.4f\n", upright.Bare(), turned.Bare());
  EXPECT_LE(upright.Value(), 0.02);
  EXPECT_LE(turned.Value(), upright.Value() + 0.01);
  EXPECT_LE(word_errors / words, 0.05);
}

}  // namespace
}  // namespace tavry::ocr::onnxocr
