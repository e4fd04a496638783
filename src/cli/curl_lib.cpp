/*
 * Opens libcurl at run time with dlopen and hands out a table of its functions, so a machine
 * without the library gets an error value from Curl() and not a program that fails to start.
 * Load() does the work once, and its outcome, good or bad, is kept for the life of the process.
 */
#include "cli/curl_lib.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tavry::cli {
namespace {

struct Loaded {
  CurlLib lib{};
  std::string error;
};

// False when the symbol is missing; `into` is then null.
template <typename F>
bool Bind(void* so, const char* name, F& into) {
  into = reinterpret_cast<F>(::dlsym(so, name));
  return into != nullptr;
}

// A non-empty `error` marks the table as unusable, since binding stops at the first missing name
// and leaves the later pointers null.
Loaded Load() {
  Loaded l;
  // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps curl's
  // names from resolving symbols of libraries loaded afterwards. The handle is not closed, because
  // the bound pointers need the library to stay mapped.
  void* so = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (so == nullptr) {
    l.error = std::string("libcurl cannot be loaded: ") + ::dlerror();
    return l;
  }
  CurlLib& c = l.lib;
  CURLcode (*global_init)(long) = nullptr;
  bool ok = Bind(so, "curl_global_init", global_init) && Bind(so, "curl_easy_init", c.easy_init) &&
            Bind(so, "curl_easy_setopt", c.easy_setopt) &&
            Bind(so, "curl_easy_perform", c.easy_perform) &&
            Bind(so, "curl_easy_getinfo", c.easy_getinfo) &&
            Bind(so, "curl_easy_cleanup", c.easy_cleanup) &&
            Bind(so, "curl_easy_strerror", c.easy_strerror) &&
            Bind(so, "curl_slist_append", c.slist_append) &&
            Bind(so, "curl_slist_free_all", c.slist_free_all);
  if (!ok) {
    l.error = "libcurl lacks an entry point this program uses";
  } else if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    l.error = "libcurl could not be initialised";
  }
  return l;
}

}  // namespace

base::Result<const CurlLib*> Curl() {
  // Initialisation of a function static runs once even when threads race, which also keeps
  // curl_global_init to one call. A failure is remembered too and is not retried. The object is
  // not freed, so the returned pointer stays valid during exit.
  static const Loaded* loaded = new Loaded(Load());
  if (!loaded->error.empty()) return base::Error::New(loaded->error);
  return &loaded->lib;
}

}  // namespace tavry::cli
