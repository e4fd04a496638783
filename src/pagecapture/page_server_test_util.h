// For tests only: a web server on a loopback address whose pages a handler makes, remembering
// every path it was asked for.
//
//   PageServer site([](const httpserve::HttpRequest& r) { return Html("<p>hi</p>"); });
//   Start({.url = site.Url("/")}, ...);   // site.Hits() == {"/"}
#ifndef TAVRY_PAGECAPTURE_PAGE_SERVER_TEST_UTIL_H_
#define TAVRY_PAGECAPTURE_PAGE_SERVER_TEST_UTIL_H_

#include <string>
#include <utility>

#include "httpserve/loopback_server_test_util.h"

namespace tavry::pagecapture::testing {

inline httpserve::HttpResponse Html(std::string body) {
  return {200, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body), false};
}

using PageServer = httpserve::LoopbackServer;

}  // namespace tavry::pagecapture::testing

#endif  // TAVRY_PAGECAPTURE_PAGE_SERVER_TEST_UTIL_H_
