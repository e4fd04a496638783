// The agent words' parts that need no door: flags anywhere, token files, quoting, the texts made
// of refusals and the text shown on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "cli/answers.h"
#include "cli/child_test_util.h"
#include "cli/flags.h"
#include "cli/mcp_proxy.h"
#include "cli/pair.h"
#include "cli/read_words.h"
#include "cli/tokens.h"

namespace tavry::cli {
namespace {

// The rows cover one or two dashes, a value in the next word or after "=", and flags on either
// side of the words. A lone "-" is an ordinary word, yet "--file=-" takes it as a value. After
// "--" nothing is read as a flag, so {"a", "--json", "--", "--json", "b"} sets json once and keeps
// the second "--json" as a word.
TEST(ParseAnywhere, FlagsBeforeBetweenAndAfterWords) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> positional;
    bool json;
    std::string file;
  } cases[] = {
      {{"Work/Plan", "--json"}, {"Work/Plan"}, true, ""},
      {{"--json", "Work/Plan"}, {"Work/Plan"}, true, ""},
      {{"a", "-file", "F", "b", "--json=false", "c"}, {"a", "b", "c"}, false, "F"},
      {{"--file=-", "-", "x"}, {"-", "x"}, false, "-"},
      {{"--", "--plan"}, {"--plan"}, false, ""},
      {{"a", "--json", "--", "--json", "b"}, {"a", "--json", "b"}, true, ""},
  };
  for (const Case& c : cases) {
    // A new FlagSet and new targets for every row, so no value carries over from the row before.
    FlagSet flags("cat");
    bool json = false;
    std::string file;
    flags.Bool("json", &json, "print JSON");
    flags.Text("file", &file, "a file");
    std::ostringstream err;
    auto got = ParseAnywhere(flags, c.words, err);
    ASSERT_TRUE(got.ok()) << testing::PrintToString(c.words) << err.str();
    EXPECT_EQ(*got, c.positional) << testing::PrintToString(c.words);
    EXPECT_EQ(json, c.json) << testing::PrintToString(c.words);
    EXPECT_EQ(file, c.file) << testing::PrintToString(c.words);
  }
}

// An unknown flag, a missing value, a value that is no number, a request for help and a value that
// is no boolean all fail alike; -h too is an error to the caller.
TEST(ParseAnywhere, FlagErrorsListTheFlags) {
  for (std::vector<std::string> words : std::vector<std::vector<std::string>>{
           {"--nope"}, {"a", "--limit"}, {"--limit=x"}, {"-h"}, {"--json=maybe"}}) {
    FlagSet flags("ls");
    bool json = false;
    int64_t limit = 0;
    flags.Bool("json", &json, "print JSON");
    flags.Int("limit", &limit, "at most this many");
    std::ostringstream err;
    EXPECT_FALSE(ParseAnywhere(flags, words, err).ok()) << testing::PrintToString(words);
    // Searched for rather than compared whole, since the text before the list depends on the
    // mistake. The value's type is shown for -limit, but a boolean such as -json has none.
    EXPECT_NE(err.str().find("Usage of ls:\n  -json\n    \tprint JSON\n  -limit int\n"),
              std::string::npos)
        << err.str();
  }
}

TEST(Tokens, SlugsAndExclusiveFiles) {
  // Letters are lowered, a run of other characters becomes one hyphen and hyphens at the ends go.
  // A name with nothing left, such as "?!…", falls back to "agent".
  EXPECT_EQ(Slug("My Agent!"), "my-agent");
  EXPECT_EQ(Slug("--Claude__Code 2--"), "claude-code-2");
  EXPECT_EQ(Slug("?!…"), "agent");
  TestFolder dir;
  std::string tokens = dir.path() + "/t/agents";
  auto first = SaveToken(tokens, "My Agent!", "tvy_1");
  // "my agent" has the same slug as "My Agent!", so the second save must take the next free name,
  // "-2", instead of overwriting the first token.
  auto second = SaveToken(tokens, "my agent", "tvy_2");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, tokens + "/my-agent.token");
  EXPECT_EQ(*second, tokens + "/my-agent-2.token");
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only, for the file here
  // and the folder below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(tokens.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(*first);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "tvy_1\n");
}

// The steps build on each other: no token file, then one, then two, then files named outright.
// TAVRY_TOKEN_FILE is cleared first so that the environment of whoever runs the test cannot choose
// the file.
TEST(Tokens, WhichFileAndWhatItHolds) {
  TestFolder dir;
  Env env;
  env.token_dir = dir.TokenDir();
  ::unsetenv("TAVRY_TOKEN_FILE");
  EXPECT_EQ(Token("", env).error().Text(),
            "no agent is connected: run `tavry agent connect` first");
  // Where Token() gives an error, TokenFileOf() still gives a path, the default "agent.token". The
  // same holds below with two files, where neither may be picked.
  EXPECT_EQ(TokenFileOf("", env), dir.TokenDir() + "/agent.token");
  std::string one = dir.SaveToken("one.token", "  tvy_one \n");
  // The blanks and the line feed around the stored token are not part of it.
  EXPECT_EQ(Token("", env).value(), "tvy_one");
  EXPECT_EQ(TokenFileOf("", env), one);
  dir.SaveToken("two.token", "tvy_two");
  EXPECT_EQ(
      Token("", env).error().Text(),
      "several agents are connected; say which with --token-file (in " + dir.TokenDir() + ")");
  EXPECT_EQ(TokenFileOf("", env), dir.TokenDir() + "/agent.token");
  EXPECT_EQ(Token(one, env).value(), "tvy_one");
  std::string big = dir.SaveToken("big.token", std::string(4096, 'x'));
  EXPECT_EQ(Token(big, env).error().Text(), big + " is over the 4096 bytes it may hold");
  // /dev/zero never ends, so it has to be refused for what it is and not by reading it.
  EXPECT_EQ(Token("/dev/zero", env).error().Text(), "open /dev/zero: not a regular file");
  // The link leads to a file that was read without trouble above, so the refusal is for the link
  // itself; the message is the system's text for ELOOP.
  const std::string link = dir.TokenDir() + "/link.token";
  ASSERT_EQ(::symlink(one.c_str(), link.c_str()), 0);
  EXPECT_EQ(Token(link, env).error().Text(),
            "open " + link + ": too many levels of symbolic links");
}

// A pipe in a token file's place is refused at once, not waited on for a writer that never comes.
TEST(Tokens, APipeInPlaceOfTheFileIsRefused) {
  TestFolder dir;
  Env env;
  const std::string fifo = dir.TokenDir() + "/pipe.token";
  std::filesystem::create_directories(dir.TokenDir());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a pipe to read can block until a writer comes, so the call runs on its own thread and
  // the test can stop waiting after 30 seconds.
  auto read = std::async(std::launch::async, [&] { return Token(fifo, env); });
  if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Lets the blocked reader go, so the failure is reported rather than hung on.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK this open succeeds only if a reader has the pipe open. It releases that
    // reader, and closing gives it an end of file. Without this the future's destructor would wait
    // for the thread forever.
    if (fd >= 0) ::close(fd);
    FAIL() << "the read waited on the pipe";
  }
  EXPECT_EQ(read.get().error().Text(), "open " + fifo + ": not a regular file");
}

// The same for a file of words named by its path (--file): a pipe comes in on standard input.
TEST(Tokens, APipeNamedAsTheWordsFileIsRefused) {
  TestFolder dir;
  std::filesystem::create_directories(dir.TokenDir());
  const std::string fifo = dir.TokenDir() + "/words";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No input stream is given, because only the name "-" reads from one, as the last check of this
  // test does.
  auto read = std::async(std::launch::async, [&] { return ReadCapped(fifo, 4096, nullptr); });
  if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    FAIL() << "the read waited on the pipe";
  }
  EXPECT_EQ(read.get().error().Text(), "open " + fifo + ": not a regular file");
  std::istringstream in("from a pipe");
  EXPECT_EQ(ReadCapped("-", 4096, &in).value(), "from a pipe");
}

TEST(Texts, QuotingRefusalsAndSetup) {
  EXPECT_EQ(QuoteArg("/usr/bin/tavry"), "/usr/bin/tavry");
  EXPECT_EQ(QuoteArg("/opt/my apps/tavry"), "'/opt/my apps/tavry'");
  // A quote cannot be escaped inside single quotes, so the quoting closes, adds an escaped quote
  // and opens again: 'it' \' 's'.
  EXPECT_EQ(QuoteArg("it's"), "'it'\\''s'");
  EXPECT_EQ(ErrorText(R"({"error":"no such note"})"), "no such note");
  EXPECT_EQ(ErrorText("  not for browsers\n"), "not for browsers");
  // An empty "error" says nothing, so the body itself is shown instead. A body that is not JSON is
  // shown trimmed, and a long one is cut to 4096 bytes.
  EXPECT_EQ(ErrorText(R"({"error":""})"), R"({"error":""})");
  EXPECT_EQ(ErrorText(std::string(5000, 'x')), std::string(4096, 'x'));
  // The same path is quoted in the shell line but not in the JSON, where it is an argument of its
  // own. The JSON keys come out sorted, "args" before "command".
  EXPECT_EQ(SetupText("/usr/bin/tavry", "/h/my token"),
            "Claude Code:\n  claude mcp add tavry -- /usr/bin/tavry mcp --token-file '/h/my "
            "token'\n\nOther MCP clients (.mcp.json and the like):\n{\n  \"mcpServers\": {\n    "
            "\"tavry\": {\n      \"args\": [\n        \"mcp\",\n        \"--token-file\",\n        "
            "\"/h/my token\"\n      ],\n      \"command\": \"/usr/bin/tavry\"\n    }\n  }\n}\n");
}

TEST(Texts, TerminalSeesNoControlCharacters) {
  // Tab and line feed are the control characters that pass unchanged; the carriage return further
  // down does not.
  EXPECT_EQ(ForTerminal("a\tb\nc"), "a\tb\nc");
  EXPECT_EQ(ForTerminal("\x1b]52;c;aGk=\x07"), "\\x1b]52;c;aGk=\\x07");
  EXPECT_EQ(ForTerminal("\r\x7f"), "\\x0d\\x7f");
  // The two bytes C2 9B are one code point, U+009B, and give one escape, while the two-byte é
  // stays. The literal is split because "\x9b2" would be read as one longer hex escape.
  EXPECT_EQ(ForTerminal("\xc2\x9b"
                        "2J é"),
            "\\x9b2J é");  // C1 CSI, then a letter kept
  // A byte that cannot occur in UTF-8 is shown by its own value.
  EXPECT_EQ(ForTerminal("\xff"), "\\xff");
  // Direction controls, which would make "Invoice\u202Efdp.exe" read as "Invoiceexe.pdf".
  EXPECT_EQ(ForTerminal("Invoice\u202Efdp.exe \u2066x\u2069\u200F\u061C"),
            "Invoice[U+202E]fdp.exe [U+2066]x[U+2069][U+200F][U+061C]");
}

TEST(Texts, McpErrorAnswersAndTimes) {
  // The id is passed as JSON text and copied into the answer with its type: 7 stays a number and
  // "a" stays a string.
  EXPECT_EQ(RpcError("7", "gone").value(),
            R"({"error":{"code":-32000,"message":"gone"},"id":7,"jsonrpc":"2.0"})");
  EXPECT_EQ(RpcError(R"("a")", "x<y").value(),
            R"({"error":{"code":-32000,"message":"x\u003cy"},"id":"a","jsonrpc":"2.0"})");
  // Without an id, or with a null one, there is no request to answer, so no message is made.
  EXPECT_FALSE(RpcError("", "x"));
  EXPECT_FALSE(RpcError("null", "x"));
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // No time gives 16 blanks, the width of "2026-12-30 17:29", so the columns after it stay in
  // line.
  EXPECT_EQ(When(0), std::string(16, ' '));
  EXPECT_EQ(When(1798651768728), "2026-12-30 17:29");
}

}  // namespace
}  // namespace tavry::cli
