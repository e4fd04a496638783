// A temporary vault folder for tests, removed with everything in it when the test ends.
#ifndef TAVRY_RECONCILE_TEST_DIR_TEST_UTIL_H_
#define TAVRY_RECONCILE_TEST_DIR_TEST_UTIL_H_

#include <cstdlib>
#include <string>

#include "base/fs.h"

namespace tavry::reconcile {

// Tests that take many files take fewer under AddressSanitizer, where each costs several times as
// much.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

class TestDir {
 public:
  TestDir() {
    std::string tmpl = "/tmp/tavry-reconcile-XXXXXX";
    path_ = mkdtemp(tmpl.data());
    (void)base::MakeDirs(path_ + "/.tavry", 0755);
  }
  ~TestDir() { (void)base::RemoveAll(path_); }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& root() const { return path_; }
  std::string hidden() const { return path_ + "/.tavry"; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

 private:
  std::string path_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_TEST_DIR_TEST_UTIL_H_
