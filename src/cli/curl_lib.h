// libcurl's entry points, loaded from the shared library on first use.
#ifndef TAVRY_CLI_CURL_LIB_H_
#define TAVRY_CLI_CURL_LIB_H_

#include <curl/curl.h>

#include "base/result.h"

namespace tavry::cli {

struct CurlLib {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The loaded library, initialised once for the process; the loader's error when it cannot be
// loaded. Thread safety: any thread; the first call loads it.
base::Result<const CurlLib*> Curl();

}  // namespace tavry::cli

#endif  // TAVRY_CLI_CURL_LIB_H_
