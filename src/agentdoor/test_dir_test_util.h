// A private folder for one test, removed afterwards, and a stretch during which a folder cannot
// be written, also when the tests run as root.
#ifndef TAVRY_AGENTDOOR_TEST_DIR_TEST_UTIL_H_
#define TAVRY_AGENTDOOR_TEST_DIR_TEST_UTIL_H_

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/fs.h"

namespace tavry::agentdoor {

class TempDir {
 public:
  // In /tmp unless another parent is given (/dev/shm for tests whose point is not the disk).
  explicit TempDir(const std::string& parent = "/tmp") {
    std::string tmpl = parent + "/tavry-agentdoor-XXXXXX";
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    ::chmod(path_.c_str(), 0700);
    (void)base::RemoveAll(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

 private:
  std::string path_;
};

// Makes `dir` read-only for the calling thread until the end of the scope. As root, whom no mode
// stops, the folder is given to an unprivileged user and the thread's file-system user id becomes
// another one, which drops root's file-system rights for this thread only.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string dir) : dir_(std::move(dir)) {
    ::chmod(dir_.c_str(), 0500);
    if (::geteuid() == 0) {
      ::setfsuid(kNobody);
    }
  }
  ~ReadOnlyFolder() {
    if (::geteuid() == 0) ::setfsuid(0);
    ::chmod(dir_.c_str(), 0700);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  std::string dir_;
};

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_TEST_DIR_TEST_UTIL_H_
