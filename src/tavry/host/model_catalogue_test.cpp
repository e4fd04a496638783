/*
 * Exercises the table parser on accepted and refused lines, then the choice of catalogue through
 * environment variables. The parser tests pass their text in directly. The fixture's tests set the
 * variables, with tables written to a temporary folder, and call BuildCatalogue again after each
 * change, since it reads the environment on every call.
 */
#include "tavry/host/model_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tavry/host/model_node_test_util.h"

namespace tavry {
namespace {

// The parentheses matter: with braces this would be a string of two characters, the one with code
// 64 and 'a'.
const std::string kDigest(64, 'a');

TEST(ModelTableTest, ReadsTheLinesOfEachModelInOrder) {
  // One text covers a comment line, a blank line, a comment after the fields, a CRLF ending and a
  // last line without a newline.
  auto got = ReadModelTable("# a table\n\nembed model.ort 12 " + kDigest +
                            "  # the model\n"
                            "embed tokenizer.json 0 -\r\n"
                            "speech tokens.txt 85 " +
                            kDigest);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].name, "embed");
  ASSERT_EQ((*got)[0].files.size(), 2u);
  EXPECT_EQ((*got)[0].files[0].name, "model.ort");
  EXPECT_EQ((*got)[0].files[0].size, 12);
  EXPECT_EQ((*got)[0].files[0].sha256, kDigest);
  EXPECT_EQ((*got)[0].files[1].sha256, "");  // "-": never fetched
  // One file without a digest makes the whole model invalid, although its other file is complete.
  EXPECT_FALSE((*got)[0].Valid());
  EXPECT_TRUE((*got)[1].Valid());
}

// A name becomes a folder under the models' and a URL segment, so only plain names pass.
TEST(ModelTableTest, RefusesALineItCannotTrust) {
  const struct {
    std::string line;
    const char* why;
  } cases[] = {
      {"embed model.ort 12", "not a model line"},
      {"embed model.ort 12 " + kDigest + " more", "not a model line"},
      {"../up model.ort 12 " + kDigest, "not a model line"},
      {"embed ../../.bashrc 12 " + kDigest, "not a model line"},
      {"embed a/b 12 " + kDigest, "not a model line"},
      {".hidden model.ort 12 " + kDigest, "not a model line"},
      {"embed model.ort -1 " + kDigest, "the size is not a number of bytes"},
      {"embed model.ort 99999999999999999999 " + kDigest, "the size is not a number of bytes"},
      {"embed model.ort 12 " + std::string(64, 'A'), "a digest is 64 lower-case hex digits"},
      {"embed model.ort 12 abc", "a digest is 64 lower-case hex digits"},
  };
  for (const auto& c : cases) {
    auto got = ReadModelTable("# first\n" + c.line + "\n");
    ASSERT_FALSE(got.ok()) << c.line;
    EXPECT_EQ(got.error().Text(), std::string("model table: line 2: ") + c.why) << c.line;
  }
}

class TestCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavry-catalogue-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Table(const std::string& text) {
    std::string path = (dir_ / "test.models").string();
    std::ofstream(path) << text;
    return path;
  }

  // As a member it is built before SetUp and destroyed after TearDown, so it spans each setenv
  // call a test makes.
  testing::SavedEnv env_{{kTestModelTableVariable, kTestOrtLibraryVariable}};
  std::filesystem::path dir_;
};

TEST_F(TestCatalogueTest, TheVariableReplacesTheBuildsTable) {
  // Taken before the test sets either variable, as the baseline for the comparisons below.
  const ModelCatalogue build = BuildCatalogue();
  setenv(kTestModelTableVariable, Table("tones tokens.txt 85 " + kDigest + "\n").c_str(), 1);
  ModelCatalogue c = BuildCatalogue();
  ASSERT_EQ(c.table.size(), 1u);
  EXPECT_TRUE(c.Named("tones").Valid());
  EXPECT_EQ(c.ort_library, build.ort_library);
  setenv(kTestOrtLibraryVariable, "/opt/ort/libonnxruntime.so.1", 1);
  EXPECT_EQ(BuildCatalogue().ort_library, "/opt/ort/libonnxruntime.so.1");
  unsetenv(kTestModelTableVariable);
  // The library variable is still set here but no longer has an effect, because it is read only
  // when a test table is named.
  EXPECT_EQ(BuildCatalogue().table.size(), build.table.size());
  EXPECT_EQ(BuildCatalogue().ort_library, build.ort_library);
}

// A table that cannot be read or trusted leaves the program without models, never with the
// build's: a test run must not fetch what it did not name.
TEST_F(TestCatalogueTest, ATableItCannotReadNamesNoModel) {
  for (const std::string& path :
       {(dir_ / "missing.models").string(), Table("tones ../tokens.txt 85 " + kDigest + "\n"),
        Table(std::string(kModelTableLimit + 1, '#'))}) {
    setenv(kTestModelTableVariable, path.c_str(), 1);
    EXPECT_TRUE(BuildCatalogue().table.empty()) << path;
  }
}

}  // namespace
}  // namespace tavry
