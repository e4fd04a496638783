/*
 * Calls the help, usage and doctor entry points in-process with string streams, so no program is
 * started and no vault has to exist. The tests hold three things: which text and exit code a list
 * of words picks, the column at which descriptions line up in the usage texts, and how doctor
 * answers words it cannot act on.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/doctor.h"
#include "cli/usage.h"

namespace tavry::cli {
namespace {

std::pair<int, std::string> RunHelp(const std::vector<std::string>& words) {
  std::ostringstream out;
  int code = Help(words, "dev", out);
  return {code, out.str()};
}

TEST(Help, PicksTheTextByTheFirstWord) {
  // `starts` is a prefix, so a row pins the text chosen and not its whole wording. A leading help
  // word is skipped and the next word decides: "-h doctor ls" gives doctor's text and "ls" is
  // ignored. An unknown word still prints the main text, after an error line and with code 2.
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string starts;
  } cases[] = {
      {{}, 0, "Tavry — notes and whiteboards"},
      {{"help"}, 0, "Tavry — notes and whiteboards"},
      {{"--help", "help"}, 0, "Tavry — notes and whiteboards"},
      {{"help", "version"}, 0, "tavry dev\n"},
      {{"--version"}, 0, "tavry dev\n"},
      {{"-h", "doctor", "ls"}, 0, "tavry doctor — check"},
      {{"help", "mcp"}, 0, "tavry agent — connect"},
      {{"help", "agent"}, 0, "tavry agent — connect"},
      {{"help", "mv"},
       0,
       "usage:  tavry comment NOTE TEXT [--quote Q] [--thread T]   comment on a note\n  tavry "
       "propose"},
      {{"help", "nosuch"}, 2, "tavry: no command \"nosuch\"\n\nTavry — notes"},
      {{"help", "status"}, 2, "tavry: no command \"status\"\n\n"},
  };
  for (const Case& c : cases) {
    auto [code, text] = RunHelp(c.words);
    EXPECT_EQ(code, c.code) << testing::PrintToString(c.words);
    EXPECT_EQ(text.substr(0, c.starts.size()), c.starts) << testing::PrintToString(c.words);
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_EQ(RunHelp({"version"}).second, "tavry dev\n");
}

TEST(Help, UsageLinesAtTheirColumn) {
  std::string main = MainUsage();
  // "…" is one character: the description still starts at column 32.
  EXPECT_NE(main.find("\n  tavry tavry://…               open a Tavry link"), std::string::npos);
  // A folder of another program's notes is refused here; the help names the window's way in.
  EXPECT_NE(main.find("\"Open a folder of notes\""), std::string::npos);
  EXPECT_NE(main.find("\"Open folder as vault…\" in Vault ▾"), std::string::npos);
  EXPECT_NE(main.find("\n  tavry agent setup HOST        connect and wire up claude-code, codex, "
                      "opencode,\n                                hermes or openclaw;"),
            std::string::npos);
  // This form runs past column 32, so its description moves to a line of its own, indented by 32
  // blanks.
  EXPECT_NE(main.find("\n  tavry ls | cat | search | graph | changes | log\n"
                      "                                read, as a connection\n"),
            std::string::npos);
  std::string agent = AgentUsage();
  // A form one short of the column gets one blank; continued forms are nine blanks in.
  EXPECT_NE(agent.find("\n  tavry agent context [--token-file F] its memory index and what "
                       "changed: what a\n                                       session-start "
                       "hook prints\n"),
            std::string::npos);
  // The agent text has its column at 39: nine blanks and the 20 characters of the two flags make
  // 29, and ten more blanks reach it.
  EXPECT_NE(
      agent.find("\n         [--preset P] [--yes]" + std::string(10, ' ') + "codex, opencode"),
      std::string::npos);
  EXPECT_NE(agent.find("also has:\n  tavry comment NOTE"), std::string::npos);
  std::string write = WriteUsage();
  // Here the column is 53, and the form is longer than that, so the description again starts on
  // the next line.
  EXPECT_NE(write.find("\n  tavry propose NOTE --version V (--old O --new N | --file F) "
                       "[--summary S]\n" +
                       std::string(53, ' ') + "suggest an edit a person accepts\n"),
            std::string::npos);
}

TEST(OneShotWords, DoctorWords) {
  std::ostringstream out;
  // Left empty: neither call below gets as far as asking a question.
  std::istringstream in;
  EXPECT_EQ(Doctor({"/nonexistent/tavry-vault"}, out, in), 2);
  EXPECT_EQ(out.str(),
            "Could not check /nonexistent/tavry-vault: not a Tavry vault: no .tavry directory\n");
  std::ostringstream usage;
  // With no path the words fail to split, but the help flag among them turns the error into the
  // plain usage text. The code is 2 all the same.
  EXPECT_EQ(Doctor({"--help"}, usage, in), 2);
  EXPECT_EQ(usage.str(), DoctorUsage());
  EXPECT_TRUE(IsAgentWord("unprop"));
  EXPECT_TRUE(IsAgentWord("changes"));
  EXPECT_FALSE(IsAgentWord("doctor"));
  EXPECT_TRUE(IsHelpWord("-help"));
  EXPECT_FALSE(IsHelpWord("--v"));
}

}  // namespace
}  // namespace tavry::cli
