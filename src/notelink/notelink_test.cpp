/*
 * Checks Parse on accepted and rejected texts, then String together with Parse as a round trip.
 * The cases are built by Url from two fixed identifiers, so each one differs from a valid link
 * only in the part under test.
 */
#include "notelink/notelink.h"

#include <gtest/gtest.h>

#include <string>

#include "base/quote.h"

namespace tavry::notelink {
namespace {

// Both identifiers are lower-case because VaultHex and NoteHex are compared with them directly,
// and they differ from each other so that a swap of vault and note would show.
constexpr std::string_view kVault = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kNote = "fedcba9876543210fedcba9876543210";

// The tail is appended as it is, without escaping, so cases can hold malformed escapes such as
// "#%zz".
std::string Url(std::string_view tail = "") {
  return "tavry://note/" + std::string(kVault) + "/" + std::string(kNote) + std::string(tail);
}

TEST(Parse, AcceptsDeepLinks) {
  struct Case {
    std::string text;
    std::string fragment;
  };
  // "Gr...e" is written as two literals because a hexadecimal escape takes in every hex digit that
  // follows: "\x9Fe" would be read as one escape, 0x9FE.
  const Case cases[] = {
      {Url(), ""},
      {Url("/"), ""},
      {Url("#"), ""},
      {Url("#a?b"), "a?b"},
      {Url("#Plan%20B"), "Plan B"},
      {Url("#%20Intro%20"), "Intro"},
      {Url("#a+b/c#d"), "a+b/c#d"},
      {Url("#Gr%C3%B6%C3%9Fe"),
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
      {Url("#%FF"), "\xFF"},
      {Url("#caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {" \t" + Url("#x") + "\n", "x"},
      {"TAVRY://NOTE/0123456789ABCDEF0123456789ABCDEF/FEDCBA9876543210FEDCBA9876543210", ""},
  };
  for (const Case& c : cases) {
    std::optional<Link> link = Parse(c.text);
    ASSERT_TRUE(link) << base::Quote(c.text);
    EXPECT_EQ(link->VaultHex(), kVault);
    EXPECT_EQ(link->NoteHex(), kNote);
    EXPECT_EQ(link->fragment, c.fragment) << base::Quote(c.text);
  }
  // Index 11 is the all-capitals link, so a case inserted before it must move this number. It
  // shows that String returns to lower-case whatever spelling was parsed.
  EXPECT_EQ(Parse(cases[11].text)->String(), Url());
}

TEST(Parse, RejectsEverythingElse) {
  // Has the right length and valid digits, so only the all-zero check in DecodeId can refuse it.
  const std::string zero(32, '0');
  const std::string rejected[] = {
      "",
      "tavry://note/",
      "tavry://note",
      Url("//"),
      Url("?x=1"),
      Url("/?x=1#a"),
      Url("/extra"),
      Url("#%zz"),
      Url("#%2"),
      Url("#ok%"),
      "tavry://note/" + std::string(kVault),
      "tavry://note/" + std::string(kVault.substr(1)) + "/" + std::string(kNote),
      "tavry://note/" + std::string(kVault) + "0/" + std::string(kNote),
      "tavry://note/" + std::string(kVault) + "/" + std::string(kNote.substr(0, 31)) + "g",
      "tavry://note/" + zero + "/" + std::string(kNote),
      "tavry://note/" + std::string(kVault) + "/" + zero,
      "tavry://notes/" + std::string(kVault) + "/" + std::string(kNote),
      "https://note/" + std::string(kVault) + "/" + std::string(kNote),
      std::string("x").append(Url()),
  };
  for (const std::string& text : rejected) EXPECT_FALSE(Parse(text)) << base::Quote(text);
}

TEST(String, EscapesTheFragmentAndRoundTrips) {
  Link link = *Parse(Url());
  struct Case {
    // `back` differs from `fragment` only where Parse trims: "  spaced\n" is escaped in full by
    // String but comes back as "spaced".
    std::string fragment, escaped, back;
  };
  // The last case passes its length, 5, because a string built from the bare literal would stop at
  // the NUL.
  const Case cases[] = {
      {"", "", ""},
      {"Plan B", "#Plan%20B", "Plan B"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       "#Gr%C3%B6%C3%9Fe",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
      {"a-_.!~*'()z", "#a-_.!~*'()z", "a-_.!~*'()z"},
      {"#/%?+", "#%23%2F%25%3F%2B", "#/%?+"},
      {"^block-1", "#%5Eblock-1", "^block-1"},
      {"  spaced\n", "#%20%20spaced%0A", "spaced"},
      {std::string("nul\0\xFF", 5), "#nul%00%FF", std::string("nul\0\xFF", 5)},
  };
  for (const Case& c : cases) {
    link.fragment = c.fragment;
    EXPECT_EQ(link.String(), Url(c.escaped)) << base::Quote(c.fragment);
    std::optional<Link> back = Parse(link.String());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fragment, c.back);
    EXPECT_EQ(back->vault, link.vault);
    EXPECT_EQ(back->note, link.note);
  }
}

}  // namespace
}  // namespace tavry::notelink
