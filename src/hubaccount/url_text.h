// Text helpers for the base URLs of services reached over HTTP: the hub's, and any other that a
// credential travels to.
#ifndef TAVRY_HUBACCOUNT_URL_TEXT_H_
#define TAVRY_HUBACCOUNT_URL_TEXT_H_

#include <string>
#include <string_view>

namespace tavry::hubaccount {

// `url` without its trailing "/" characters (routes are appended with their own "/").
inline std::string WithoutTrailingSlashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

// True for an https URL, or an http URL whose host is loopback (localhost, 127.0.0.0/8, ::1): the
// only addresses a credential is sent to. False for an empty or unparsable URL.
bool SecureOrLoopback(std::string_view url);

}  // namespace tavry::hubaccount

#endif  // TAVRY_HUBACCOUNT_URL_TEXT_H_
