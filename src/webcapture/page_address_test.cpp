/*
 * Checks ParseAddress part by part, and NormalizeWebsite from typed text to normal form or error
 * text.
 */
#include "webcapture/page_address.h"

#include <gtest/gtest.h>

namespace tavry::webcapture {
namespace {

TEST(ParseAddressTest, Parts) {
  std::optional<Address> a = ParseAddress("HTTPS://user@Example.com:8080/docs/a%20b.html?q#top");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scheme, "https");
  EXPECT_EQ(a->user, "user");
  EXPECT_EQ(a->host, "Example.com:8080");
  EXPECT_EQ(a->path, "/docs/a b.html");
  EXPECT_EQ(a->query, "q");
  EXPECT_EQ(a->fragment, "top");
  // One text for each way to fail. In "1c:d/x" a digit cannot begin a scheme, so the colon lands
  // in the first path segment; "%41" in a host is refused because it stands for an ASCII letter.
  for (const char* bad : {"://x", "http://x:port/", "http://x/%zz", "http://[::1/", "1c:d/x",
                          "http://a b/", "http://a/\n", "http://%41.com/", "http://x/#%g"}) {
    EXPECT_FALSE(ParseAddress(bad)) << bad;
  }
  // The slash ends the search for a scheme, and a colon in the second segment is allowed.
  EXPECT_EQ(ParseAddress("b/c:d")->scheme, "");
  EXPECT_EQ(ParseAddress("c:d/x")->opaque, "d/x");
  EXPECT_EQ(ParseAddress("c:d/x")->host, "");
  EXPECT_EQ(ParseAddress("http://[::1]:80/p")->host, "[::1]:80");
  EXPECT_EQ(ParseAddress("//h/p")->host, "h");
  EXPECT_EQ(ParseAddress("http://%C3%A9.com/")->host, "\xc3\xa9.com");
}

TEST(NormalizeWebsiteTest, Forms) {
  struct Case {
    std::string in, out;  // out: the address, or "!" and the error
  } cases[] = {
      {"example.com/docs", "https://example.com/docs"},
      {"  example.com  ", "https://example.com"},
      {"HTTP://Example.com/A?b=C#D", "http://Example.com/A?b=C#D"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"https://example.com/a%7Eb/(x)", "https://example.com/a%7Eb/(x)"},
      {"https://example.com/?", "https://example.com/?"},
      {"https://example.com/#a b", "https://example.com/#a%20b"},
      {"https://u:p@example.com:8443", "https://u:p@example.com:8443"},
      {"https://\xc3\xa9.com/\xc3\xa9", "https://%C3%A9.com/%C3%A9"},
      {"   ", "!no address"},
      {"", "!no address"},
      {"ftp://example.com/f", "!ftp is not a scheme Tavry can capture"},
      {"mailto://x", "!mailto is not a scheme Tavry can capture"},
      {" exa mple ", "!\" exa mple \" is not a web address"},
      {"http:///path", "!\"http:///path\" is not a web address"},
      {"host:port", "!\"host:port\" is not a web address"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = NormalizeWebsite(c.in);
    // Success and failure share one string, so a case that should fail shows the address it gave
    // instead. The error for " exa mple " keeps the outer spaces, since the message quotes the
    // text before trimming.
    EXPECT_EQ(got.ok() ? *got : "!" + got.error().Text(), c.out) << c.in;
  }
}

}  // namespace
}  // namespace tavry::webcapture
