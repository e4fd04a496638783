// A temporary folder for a benchmark's files, removed with all it holds when the program ends; in
// /tmp unless another parent is given (/dev/shm for a folder whose syncs cost nothing).
#ifndef TAVRY_BENCH_BENCH_DIR_H_
#define TAVRY_BENCH_BENCH_DIR_H_

#include <cstdlib>
#include <string>

#include "base/fs.h"

class BenchDir {
 public:
  explicit BenchDir(const std::string& parent = "/tmp") {
    std::string tmpl = parent + "/tavry-bench-XXXXXX";
    path_ = mkdtemp(tmpl.data());
  }
  ~BenchDir() { (void)tavry::base::RemoveAll(path_); }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#endif  // TAVRY_BENCH_BENCH_DIR_H_
