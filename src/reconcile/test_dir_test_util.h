// A temporary vault folder for tests, removed with everything in it when the test ends.
#ifndef TAVRY_RECONCILE_TEST_DIR_TEST_UTIL_H_
#define TAVRY_RECONCILE_TEST_DIR_TEST_UTIL_H_

#include <cstdlib>
#include <string>

#include "base/fs.h"
#include "base/sanitizer.h"

namespace tavry::reconcile {

using base::kUnderAddressSanitizer;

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
