// Listing a share inbox of 500 shares (each a manifest of a text, an address and a file, and the
// file), against a baseline in the same run:
// - BM_List500: List, which reads and checks every manifest and file item.
// - BM_BareWalk500: readdir of the inbox and of each share folder, fstatat of every entry.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bench_dir.h"
#include "shareinbox/inbox.h"

namespace {

struct Inbox {
  BenchDir dir{"/dev/shm"};
  Inbox() {
    char id[17];
    for (int i = 0; i < 500; ++i) {
      std::snprintf(id, sizeof id, "%016x", i);
      const std::string share = dir.path() + "/" + id;
      mkdir(share.c_str(), 0700);
      std::ofstream(share + "/photo") << "a picture, as far as the inbox knows";
      std::ofstream(share + "/share.json")
          << R"({"items":[{"text":"a shared line","title":"From the phone"},)"
             R"({"url":"https://example.com/article/)"
          << i << R"(","title":"An article"},{"file":"photo","name":"IMG_)" << i
          << R"(","type":"image/jpeg"}]})";
    }
  }
};

const Inbox& Shared() {
  static const Inbox* inbox = new Inbox;
  return *inbox;
}

// Every entry of the folder looked at; the count of those seen.
int WalkFolder(int parent, const char* name, bool down) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* d = fdopendir(fd);
  int seen = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    ++seen;
    if (down && S_ISDIR(st.st_mode)) seen += WalkFolder(fd, e->d_name, false);
  }
  closedir(d);
  return seen;
}

void BM_List500(benchmark::State& state) {
  const std::string& inbox = Shared().dir.path();
  for (auto _ : state) {
    auto shares = tavry::shareinbox::List(inbox);
    if (!shares.ok() || shares->size() != 500) state.SkipWithError("the inbox did not list");
    benchmark::DoNotOptimize(shares);
  }
}
BENCHMARK(BM_List500)->Unit(benchmark::kMillisecond);

void BM_BareWalk500(benchmark::State& state) {
  const std::string& inbox = Shared().dir.path();
  for (auto _ : state) {
    int seen = WalkFolder(AT_FDCWD, inbox.c_str(), true);
    if (seen != 1500) state.SkipWithError("the walk missed entries");
    benchmark::DoNotOptimize(seen);
  }
}
BENCHMARK(BM_BareWalk500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
