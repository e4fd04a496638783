// The text reader's models on ONNX Runtime: the real PP-OCR files open, read a rendered line and
// close; the odd recognisers fail as they should and leave nothing open.
#include "ocr/onnxocr/model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ocr/onnxocr/rendered_test_util.h"

namespace tavry::ocr::onnxocr {
namespace {

using testing::ModelsDir;
using testing::OrtLibrary;

std::string File(const std::string& name) { return ModelsDir() + "/" + name; }

class OnnxOcrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ModelsDir().empty()) GTEST_SKIP() << "scripts/install-deps fetched no text models";
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("onnxocr_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::unique_ptr<Model> OpenOk(const std::string& det, const std::string& rec) {
    auto m = Model::Open(OrtLibrary(), File(det), File(rec), 2);
    if (!m.ok()) ADD_FAILURE() << m.error().Text();
    return m.ok() ? std::move(m).value() : nullptr;
  }

  std::filesystem::path dir_;
};

TEST_F(OnnxOcrTest, TheRealModelsReadARenderedLineAndClose) {
  std::unique_ptr<Model> m = OpenOk("det.ort", "rec.ort");
  ASSERT_NE(m, nullptr);
  const std::string charset = m->Charset();
  EXPECT_EQ(std::count(charset.begin(), charset.end(), '\n') + 1, 6623);

  auto page = testing::RenderPage(
      dir_, "line", {.lines = {"Invoice 2024-03 total 340 EUR"}, .points = 14, .dpi = 300});
  ASSERT_TRUE(page.has_value());
  auto lines = RecognizeUpright(page->Picture(), *m, testing::kProgramParams);
  ASSERT_TRUE(lines.ok()) << lines.error().Text();
  std::string text;
  for (const Line& l : *lines) text += (text.empty() ? "" : " ") + l.text;
  // At most one character off: between look-alikes such as "o" and "0" the recogniser goes
  // either way as the detector's box moves by a fraction of a pixel.
  EXPECT_LE(testing::CharErrorRate("Invoice 2024-03 total 340 EUR", text), 1.0 / 29) << text;

  // One strip of 48 × 320 gives 40 steps of 6,625 classes: the blank, the list and the space.
  std::vector<float> strip(3 * 48 * 320, 1.0f);
  auto got = m->Recognize(strip, 1, 48, 320);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->t, 40);
  EXPECT_EQ(got->c, 6625);
  EXPECT_EQ(got->values.size(), size_t(40) * 6625);

  EXPECT_TRUE(m->Close().ok());
  EXPECT_TRUE(m->Close().ok());
  EXPECT_TRUE(base::Is(m->Detect(std::vector<float>(3 * 32 * 32), 32, 32).error(), ErrClosed));
  EXPECT_TRUE(base::Is(m->Recognize(strip, 1, 48, 320).error(), ErrClosed));
  EXPECT_EQ(m->Charset(), charset);
}

TEST_F(OnnxOcrTest, TheSmallModelsGiveTheirTensorsBack) {
  std::unique_ptr<Model> m = OpenOk("tiny_det.ort", "tiny_rec.ort");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Charset(), "a\nb");
  // The map is the mean of the three planes.
  std::vector<float> in(3 * 2 * 4);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(i % 8) * float(1 + i / 8);
  auto map = m->Detect(in, 2, 4);
  ASSERT_TRUE(map.ok()) << map.error().Text();
  ASSERT_EQ(map->size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ((*map)[i], float(i) * 2) << i;
  // n × 3 × 48 × w comes back as n × 48 w × 3, values unchanged.
  std::vector<float> strips(2 * 3 * 48 * 5);
  for (size_t i = 0; i < strips.size(); ++i) strips[i] = float(i);
  auto rec = m->Recognize(strips, 2, 48, 5);
  ASSERT_TRUE(rec.ok()) << rec.error().Text();
  EXPECT_EQ(rec->t, 240);
  EXPECT_EQ(rec->c, 3);
  EXPECT_EQ(rec->values, strips);
  // A size the shape does not hold is refused before the run.
  EXPECT_FALSE(m->Detect(std::vector<float>(5), 2, 4).ok());
}

TEST_F(OnnxOcrTest, AnOutputOfAnotherShapeFailsWithItsShape) {
  struct Case {
    const char* rec;
    std::string want;
  } cases[] = {{"flat_rec.ort", "onnxocr: recognizer output shape [2 720]"},
               {"one_rec.ort", "onnxocr: recognizer output shape [1 1440 1]"}};
  for (const Case& c : cases) {
    std::unique_ptr<Model> m = OpenOk("tiny_det.ort", c.rec);
    ASSERT_NE(m, nullptr) << c.rec;
    auto got = m->Recognize(std::vector<float>(2 * 3 * 48 * 5), 2, 48, 5);
    ASSERT_FALSE(got.ok()) << c.rec;
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

TEST_F(OnnxOcrTest, FailedOpensNameTheFileAndLeaveNothingOpen) {
  const std::string corrupt = (dir_ / "corrupt.ort").string();
  std::ofstream(corrupt, std::ios::binary) << "not a model at all";
  struct Case {
    std::string det, rec, prefix;
  } cases[] = {
      {File("tiny_det.ort"), File("bare_rec.ort"), ErrNoCharacters.Text()},
      {File("tiny_det.ort"), corrupt, "onnxocr: recognizer: "},
      {File("tiny_det.ort"), (dir_ / "missing.ort").string(), "onnxocr: recognizer: "},
      {corrupt, File("tiny_rec.ort"), "onnxocr: detector: "},
  };
  // The mappings of the model files are all a session leaves behind; none may stay.
  auto mapped = [&] {
    std::ifstream maps("/proc/self/maps");
    std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return all.find("tiny_det.ort") != std::string::npos ||
           all.find("corrupt.ort") != std::string::npos;
  };
  for (const Case& c : cases) {
    auto m = Model::Open(OrtLibrary(), c.det, c.rec, 1);
    ASSERT_FALSE(m.ok()) << c.rec;
    EXPECT_EQ(m.error().Text().rfind(c.prefix, 0), 0u) << m.error().Text();
    EXPECT_FALSE(mapped()) << c.det << " " << c.rec;
  }
  EXPECT_TRUE(
      base::Is(Model::Open(OrtLibrary(), File("tiny_det.ort"), File("bare_rec.ort"), 1).error(),
               ErrNoCharacters));
}

}  // namespace
}  // namespace tavry::ocr::onnxocr
