// Web addresses read the way browsers and the extension write them, for the checks and names of
// captures, and written back in their normal form.
//
//   std::optional<Address> a = ParseAddress("HTTPS://Example.com:8080/docs/a%20b.html?q#top");
//   // a->scheme "https", a->host "Example.com:8080", a->path "/docs/a b.html", a->query "q"
//   NormalForm(*a);   // "https://Example.com:8080/docs/a%20b.html?q#top"
//
// Thread safety: pure functions.
#ifndef TAVRY_WEBCAPTURE_PAGE_ADDRESS_H_
#define TAVRY_WEBCAPTURE_PAGE_ADDRESS_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::webcapture {

struct Address {
  std::string scheme;  // lower case; empty for an address without one
  std::string opaque;  // the rest of "mailto:x" and the like, which have no authority or path
  bool has_user = false;
  std::string user;          // the user information before "@", as written
  std::string host;          // with its port; percent escapes decoded; empty without an authority
  std::string path;          // percent escapes decoded
  std::string raw_path;      // as written; decodes to `path`
  bool has_query = false;    // a "?" was written, maybe with nothing after it
  std::string query;         // as written
  std::string fragment;      // percent escapes decoded
  std::string raw_fragment;  // as written; decodes to `fragment`
};

// Nothing for text that is no address: a control character, a scheme that starts with ":", a
// bad percent escape (in a host only those of bytes past ASCII and "%25"), a host with characters
// no host has or a port that is not digits, a first path segment with ":" in an address without a
// scheme.
std::optional<Address> ParseAddress(std::string_view text);

// The address written out again: the scheme in lower case, the host with bytes past ASCII
// escaped, the path and fragment as written when that is a valid escaping of them and escaped
// afresh otherwise, the query as written.
std::string NormalForm(const Address& a);

// A web page's address as a person typed it, checked and normalised: white space trimmed,
// "https://" put in front of a text without "://". Errors: "no address" for a blank text; "%q is
// not a web address" (the text as given) when it does not parse or has no host; "%s is not a
// scheme Tavry can capture" for a scheme other than http and https.
base::Result<std::string> NormalizeWebsite(std::string_view address);

}  // namespace tavry::webcapture

#endif  // TAVRY_WEBCAPTURE_PAGE_ADDRESS_H_
