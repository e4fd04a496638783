// Text helpers for the hub's base URL.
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

}  // namespace tavry::hubaccount

#endif  // TAVRY_HUBACCOUNT_URL_TEXT_H_
