// A temporary folder for a benchmark's files, removed with all it holds when the value is
// destroyed or, for a value never destroyed (a fixture made once and kept to the end), when the
// program exits; in /tmp unless another parent is given (/dev/shm for a folder whose syncs cost
// nothing).
#ifndef TAVRY_BENCH_BENCH_DIR_H_
#define TAVRY_BENCH_BENCH_DIR_H_

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "base/fs.h"

class BenchDir {
 public:
  explicit BenchDir(const std::string& parent = "/tmp") {
    std::string tmpl = parent + "/tavry-bench-XXXXXX";
    path_ = mkdtemp(tmpl.data());
    Live().Add(path_);
  }
  ~BenchDir() {
    (void)tavry::base::RemoveAll(path_);
    Live().Drop(path_);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  // The folders of the values not yet destroyed, removed by an exit handler.
  class Folders {
   public:
    void Add(const std::string& path) {
      std::lock_guard lock(mu_);
      paths_.insert(path);
    }
    void Drop(const std::string& path) {
      std::lock_guard lock(mu_);
      paths_.erase(path);
    }
    void RemoveAll() {
      std::lock_guard lock(mu_);
      for (const std::string& p : paths_) (void)tavry::base::RemoveAll(p);
      paths_.clear();
    }

   private:
    std::mutex mu_;
    std::set<std::string> paths_;
  };
  static Folders& Live() {
    // Never freed, so that values destroyed at exit and the exit handler still reach it.
    static Folders* const live = [] {
      auto* made = new Folders;
      std::atexit([] { Live().RemoveAll(); });
      return made;
    }();
    return *live;
  }

  std::string path_;
};

#endif  // TAVRY_BENCH_BENCH_DIR_H_
