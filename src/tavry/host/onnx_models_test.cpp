#include "tavry/host/onnx_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tavry {
namespace {

#if defined(TAVRY_OCR_TEST_MODELS) && defined(TAVRY_ONNXRUNTIME_LIB)

// Each in a process of its own: the first library a process opens is the one it keeps.
TEST(OnnxModelsDeathTest, TheTextReaderOpensTheLibraryItIsHanded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const modelfetch::Installed files{
      {"det.ort", std::string(TAVRY_OCR_TEST_MODELS) + "/tiny_det.ort"},
      {"rec.ort", std::string(TAVRY_OCR_TEST_MODELS) + "/tiny_rec.ort"},
  };
  EXPECT_EXIT(
      {
        auto m = OpenOcr(files, TAVRY_ONNXRUNTIME_LIB, 1);
        if (m.ok()) m->close();
        std::_Exit(m.ok() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string missing = "/nonexistent/libonnxruntime-handed.so";
  EXPECT_EXIT(
      {
        auto m = OpenOcr(files, missing, 1);
        std::_Exit(!m.ok() && m.error().Text().find(missing) != std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace tavry
