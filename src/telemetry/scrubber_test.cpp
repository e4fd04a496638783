#include "telemetry/scrubber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "telemetry/cut.h"

namespace tavry::telemetry {
namespace {

Scrubber UserScrubber() {
  return Scrubber("/home/user/", "/home/user/.config/tavry", [] {
    return std::vector<std::string>{"/home/user/Notes/", "/srv/Team Vault"};
  });
}

struct MessageCase {
  const char* name;
  std::string in;
  std::string want;
};

TEST(ScrubberTest, Message) {
  const MessageCase cases[] = {
      {"vault tail hidden", "open /home/user/Notes/Diary/today.md: permission denied",
       "open <vault>/…: permission denied"},
      {"blank does not end a tail", "cannot read /home/user/Documents/a b.txt", "cannot read ~/…"},
      {"backslash tail, bracket ends it", "(/home/user/x\\y) failed", "(~/…) failed"},
      {"settings folder keeps its tail", "reading /home/user/.config/tavry/config.json: bad",
       "reading <config>/config.json: bad"},
      {"settings note-like name stays", "/home/user/.config/tavry/readme.md missing",
       "<config>/readme.md missing"},
      {"vault folder alone", "vault /home/user/Notes is locked", "vault <vault> is locked"},
      {"blank percent-encoded", "link file:///srv/Team%20Vault/Plans/q1.md; broken",
       "link file://<vault>/…; broken"},
      {"every slash encoded", "bad %2Fsrv%2FTeam%20Vault%2Fx", "bad <vault>…"},
      {"vault-relative note path", "Projects/Offer for X.md: file does not exist",
       "….md: file does not exist"},
      {"whiteboard, any case", "moving Boards/Plan.SVG failed", "….SVG failed"},
      {"note path after a clause", "sync: Diary/2024 Mai.md, conflict", "sync: ….md, conflict"},
      {"not a note extension", "old.mdx: gone", "old.mdx: gone"},
      {"folder path", "renaming Work/Clients/Acme to Archive/Acme: file exists", "…: file exists"},
      {"folder path with blanks runs to the clause end", "cannot list Work/Secret Plans, skipped",
       "…, skipped"},
      {"attachment path keeps its extension", "decoding assets/scan of passport.png failed",
       "….png failed"},
      {"absolute path outside every marker", "open /media/usb/Diary/2024.txt: gone", "….txt: gone"},
      {"percent-encoded name", "missing My%20Secret%20Plan.pdf", "….pdf"},
      {"percent-encoded link", "open tavry://note/Projects%2fPlan%20Q1?x=1 failed",
       "open tavry://note/… failed"},
      {"link address hidden, host kept", "GET https://hub.tavry.app/v1/report: 503",
       "GET https://hub.tavry.app/…: 503"},
      {"link with a port and a user", "dial wss://ann:s3cret@relay.example:8443/x, refused",
       "dial wss://…@relay.example:8443/…, refused"},
      {
          "page link to an attachment",
          "load tavry-app://app/vault-asset/assets/IMG_1.jpg.",
          "load tavry-app://app/….",
      },
      {"bare link kept", "hub https://hub.tavry.app is down", "hub https://hub.tavry.app is down"},
      {"the system's slash words stay", "read <vault>/…: input/output error",
       "read <vault>/…: input/output error"},
      {"double quotes", "a note named \"Secret plan\" already exists",
       "a note named \"…\" already exists"},
      {"double quote across a line break", "bad \"one\ntwo\"", "bad \"one\ntwo\""},
      {"single quotes after a blank", "unknown tag 'private' here", "unknown tag '…' here"},
      {"single quotes at both ends", "'abc'", "'…'"},
      {"one blank between two quoted texts", "tags 'a' 'b'", "tags '…' '…'"},
      {"apostrophe in a word", "the vault's key isn't ready", "the vault's key isn't ready"},
      {"closing quote before a letter", "x 'ab'c d", "x 'ab'c d"},
      {"curly quotes", "title “Anna list” and ‘x” or ”y’", "title “…” and “…” or ”y’"},
      {"a secret after its name", "login failed, password: hunter2", "login failed, password: …"},
      {"secrets by other names", "API key=sk-123; token: abc def, retry",
       "API key=…; token: …, retry"},
      {"search words", "search: budget 2025, index stale", "search: …, index stale"},
      {"search words after for", "no results for Anna birthday", "no results for …"},
      {"tags", "unknown tag #private, and #ärger_2", "unknown tag #…, and #…"},
      {"heading", "## Diary of Anna\nat line 3", "## …\nat line 3"},
      {"not a tag", "issue C# and a#b", "issue C# and a#b"},
      {"note link", "broken link [[Secret plan]] in note", "broken link [[…]] in note"},
      {"e-mail address", "invite anna.b+x@example.org refused", "invite …@… refused"},
      {"guillemets", "tag «privé» and ‹x›", "tag «…» and ‹…›"},
      {"low quotes", "Notiz „Geheim“ and „b”", "Notiz „…“ and „…”"},
      {"backticks", "query `tag:home` failed", "query `…` failed"},
      {"only blanks", " \t\n ", ""},
      {"trimmed", "  disk full \n", "disk full"},
  };
  Scrubber s = UserScrubber();
  for (const MessageCase& c : cases) {
    EXPECT_EQ(s.Message(c.in), c.want) << c.name;
    EXPECT_EQ(s.Message(s.Message(c.in)), c.want) << c.name << " (twice)";
  }
}

TEST(ScrubberTest, ShortFoldersReplaceNothing) {
  for (const char* home : {"", "/", "//", "\\"}) {
    Scrubber s(home, "", {});
    EXPECT_TRUE(s.Replacements().empty()) << home;
    EXPECT_EQ(s.Stack("/usr/lib/x.so"), "/usr/lib/x.so") << home;
  }
}

TEST(ScrubberTest, ReplacementsLongestFirstWithEncodings) {
  Scrubber s("/home/user", "", [] { return std::vector<std::string>{"/home/user/My Notes"}; });
  std::vector<std::string> from;
  for (const Replacement& r : s.Replacements()) from.push_back(r.from + "=" + r.to);
  EXPECT_EQ(from, (std::vector<std::string>{
                      "%2Fhome%2Fuser%2FMy%20Notes=<vault>", "/home/user/My%20Notes=<vault>",
                      "/home/user/My Notes=<vault>", "%2Fhome%2Fuser=~", "/home/user=~"}));
}

TEST(ScrubberTest, VaultsAreAskedOnEveryCall) {
  std::vector<std::string> open;
  Scrubber s("", "", [&open] { return open; });
  EXPECT_EQ(s.Stack("at /v/a.txt"), "at /v/a.txt");
  open.push_back("/v");
  EXPECT_EQ(s.Stack("at /v/a.txt"), "at <vault>/a.txt");
  EXPECT_EQ(s.Message("at /v/a.txt"), "at <vault>/…");
}

TEST(ScrubberTest, StackKeepsDetailAndLosesTrailingBreaks) {
  Scrubber s = UserScrubber();
  EXPECT_EQ(s.Stack("at /home/user/Notes/a.md \"q\"\n\n\n"), "at <vault>/a.md \"q\"");
  std::string big(20000, 'x');
  EXPECT_LE(s.Stack(big).size(), kStackLimit);
}

TEST(ScrubberTest, MessagesCutOnCharacterBoundaries) {
  Scrubber s("", "", {});
  std::string two, three;
  while (two.size() < 2000) two += "é";
  while (three.size() < 2000) three += "€";
  EXPECT_EQ(s.Message(two).size(), 1024u);
  EXPECT_EQ(s.Message(three).size(), 1023u);
  EXPECT_TRUE(base::ValidUTF8(s.Message(three)));
}

TEST(CutTest, BadRunsBecomeOneReplacementCharacter) {
  EXPECT_EQ(Cut("a\xff\xfe"
                "b\xc3",
                16),
            "a\uFFFDb\uFFFD");
  EXPECT_EQ(Cut("a\uFFFD\uFFFD", 16), "a\uFFFD\uFFFD");
  EXPECT_EQ(Cut("ab€", 4), "ab");
  EXPECT_EQ(Cut("ab€", 5), "ab€");
  EXPECT_EQ(Cut("€", 0), "");
}

}  // namespace
}  // namespace tavry::telemetry
