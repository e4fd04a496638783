// Web addresses read the way browsers and the extension write them: scheme, authority and path,
// for the checks and names of captures.
//
//   std::optional<Address> a = ParseAddress("HTTPS://Example.com:8080/docs/a%20b.html?q#top");
//   // a->scheme "https", a->host "Example.com:8080", a->path "/docs/a b.html"
//
// Thread safety: pure functions.
#ifndef TAVRY_WEBCAPTURE_PAGE_ADDRESS_H_
#define TAVRY_WEBCAPTURE_PAGE_ADDRESS_H_

#include <optional>
#include <string>
#include <string_view>

namespace tavry::webcapture {

struct Address {
  std::string scheme;  // lower case; empty for an address without one
  std::string host;    // with its port, as written; empty without an authority
  std::string path;    // percent escapes decoded; empty for an opaque address ("mailto:x")
};

// Nothing for text that is no address: a control character, a scheme that starts with ":", a
// bad percent escape, a host with characters no host has or a port that is not digits, a first
// path segment with ":" in an address without a scheme. The query and fragment are dropped.
std::optional<Address> ParseAddress(std::string_view text);

}  // namespace tavry::webcapture

#endif  // TAVRY_WEBCAPTURE_PAGE_ADDRESS_H_
