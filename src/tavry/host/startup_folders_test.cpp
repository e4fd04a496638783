/*
 * Runs the start-up folder checks against a real directory tree and compares the messages word for
 * word in English and partly in German. The fixture builds the tree under the test's temporary
 * directory and makes its "home" folder the working directory, so the relative words in the tests
 * resolve from there. Working directory, language and command-line words belong to the whole
 * process, so TearDown puts them back for the next test.
 */
#include "tavry/host/startup_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "failure/failure.h"
#include "i18n/i18n.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

class StartupFoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's tree;
    // remove_all clears what an aborted run with the same id left.
    dir_ = fs::path(testing::TempDir()) / ("tavry-startup-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home" / "notes");
    fs::create_directories(dir_ / "loose");
    std::ofstream(dir_ / "loose" / "idea.md") << "# Idea\n";
    std::ofstream(dir_ / "file.txt") << "x";
    cwd_ = fs::current_path();
    fs::current_path(dir_ / "home");
  }
  void TearDown() override {
    // Leaves the tree before it is deleted, since the working directory lies inside it.
    fs::current_path(cwd_);
    i18n::SetLang(i18n::Lang::kEnglish);
    SetCommandLine({});
    fs::remove_all(dir_);
  }
  std::string P(const std::string& rel) const { return (dir_ / rel).string(); }

  fs::path dir_, cwd_;
};

TEST_F(StartupFoldersTest, FolderWordsAreCheckedAndMadeAbsolute) {
  // The option, the deep link and the empty word must come through unchanged. From "home", both
  // "notes" and "../home/./notes/" become the same path, without the dots and the trailing slash.
  SetCommandLine({"--background", "tavry://open/x", "", "notes", "../home/./notes/"});
  ASSERT_TRUE(CheckStartupFolders().ok());
  EXPECT_EQ(CommandLine(), (std::vector<std::string>{"--background", "tavry://open/x", "",
                                                     P("home/notes"), P("home/notes")}));
  EXPECT_EQ(StartupVaultArg(), P("home/notes"));
  SetCommandLine({"--background", "tavry://x"});
  EXPECT_TRUE(CheckStartupFolders().ok());
  EXPECT_EQ(StartupVaultArg(), "");
}

TEST_F(StartupFoldersTest, TheFirstBadWordGetsItsMessage) {
  std::string holds = P("loose") +
                      " already holds notes. Tavry can open them only by keeping them as "
                      "Markdown files on this device, which are unencrypted copies of your "
                      "notes; open the folder from within Tavry to choose: \"Open a folder of "
                      "notes\" on the start page, or \"Open folder as vault…\" in the Vault "
                      "menu. Nothing in the folder was changed.";
  // In the second case both words are bad, and the message must be about the first. In the third,
  // stat walks through a regular file and fails with ENOTDIR rather than ENOENT, so it gets the
  // general message instead of "There is no folder".
  struct Case {
    std::vector<std::string> words;
    std::string want;
  } cases[] = {
      {{"../missing"}, "There is no folder at " + P("missing") + "."},
      {{"../file.txt", "../missing"}, P("file.txt") + " is not a folder."},
      {{"../file.txt/inside"}, "could not be opened"},
      {{"../loose"}, holds},
  };
  for (const Case& c : cases) {
    SetCommandLine(c.words);
    auto checked = CheckStartupFolders();
    ASSERT_FALSE(checked.ok()) << c.want;
    EXPECT_NE(checked.error().Text().find(c.want), std::string::npos) << checked.error().Text();
  }
  // The folder of notes was only looked at.
  EXPECT_FALSE(fs::exists(dir_ / "loose" / ".tavry"));
  EXPECT_EQ(fs::directory_iterator(dir_ / "loose")->path().filename(), "idea.md");
}

TEST_F(StartupFoldersTest, MessagesOfAFolderThatFailsLater) {
  base::Error wrapped =
      base::Error::Wrap("opening: ", failure::New(kHoldsNotesCode, kHoldsNotesMessage));
  // 23 is the length of "/v already holds notes.", so only the start of the long message is
  // compared.
  EXPECT_EQ(StartupFolderError("/v", wrapped).Text().substr(0, 23), "/v already holds notes.");
  base::Error locked = base::Error::New(kAlreadyOpenElsewhere);
  base::Error plain = StartupFolderError("/v", locked);
  EXPECT_EQ(plain.Text(), std::string("/v could not be opened: ") + kAlreadyOpenElsewhere);
  EXPECT_TRUE(base::Is(plain, locked));
  i18n::SetLang(i18n::Lang::kGerman);
  // Only the sentence around the error is translated; the error's own text is passed on as it is.
  EXPECT_EQ(StartupFolderError("/v", locked).Text(),
            std::string("/v konnte nicht geöffnet werden: ") + kAlreadyOpenElsewhere);
  SetCommandLine({"../missing"});
  EXPECT_EQ(CheckStartupFolders().error().Text(),
            "Unter " + P("missing") + " gibt es keinen Ordner.");
}

}  // namespace
}  // namespace tavry
