// The document store on the real disk, each beside a baseline in the same run: appending a 1 KB
// chunk to a note's pack with and without making it durable (beside a plain append and fsync of
// the same bytes), reading one chunk from a pack of 10,000 (beside a plain pread of its bytes),
// opening the pack index of a 10,000-note store (beside reading the file whole), and opening a
// 64 MB pack damaged near its start (beside reading the file whole).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "base/fs.h"
#include "base/log.h"
#include "base/path.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::vsync {
namespace {

constexpr size_t kChunk = 1024;
constexpr uint32_t kMany = 10000;

std::string TempRoot(const char* name) {
  std::string dir = std::string("/tmp/store-bench-") + name + "-" + std::to_string(getpid());
  (void)base::RemoveAll(dir);
  return dir + "/sync";
}

std::vector<uint8_t> Chunk(uint32_t n) {
  std::vector<uint8_t> c(kChunk);
  std::mt19937 rng(n);
  for (auto& b : c) b = uint8_t(rng());
  return c;
}

Hash32 HashOf(uint32_t n) {
  return base::Sha256Parts({base::Bytes("bench"), base::BigEndian32(n)});
}

const NoteID kNote = {1};

void BM_PlainAppend(benchmark::State& state) {
  bool sync = state.range(0) != 0;
  std::string root = TempRoot("plain");
  (void)base::MakeDirs(root, 0755);
  int fd = open((root + "/file").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  auto bytes = Chunk(1);
  for (auto _ : state) {
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
      state.SkipWithError("write");
    if (sync) fsync(fd);
  }
  close(fd);
  (void)base::RemoveAll(base::DirPath(root));
}
BENCHMARK(BM_PlainAppend)->Arg(0)->Arg(1)->ArgName("fsync");

void BM_PackAppend(benchmark::State& state) {
  bool sync = state.range(0) != 0;
  std::string root = TempRoot("append");
  FSBlobStore store(root);
  auto bytes = Chunk(1);
  uint32_t n = 0;
  for (auto _ : state) {
    if (!store.Put({kNote, HashOf(n++)}, bytes).ok()) state.SkipWithError("put");
    if (sync && !store.SyncPack(kNote).ok()) state.SkipWithError("sync");
  }
  (void)base::RemoveAll(base::DirPath(root));
}
BENCHMARK(BM_PackAppend)->Arg(0)->Arg(1)->ArgName("fsync");

// A pack of 10,000 chunks, made once.
const std::string& BigPack() {
  static std::string root = [] {
    std::string r = TempRoot("read");
    FSBlobStore store(r);
    for (uint32_t n = 0; n < kMany; ++n) (void)store.Put({kNote, HashOf(n)}, Chunk(n));
    (void)store.SyncPack(kNote);
    return r;
  }();
  return root;
}

void BM_PlainPread(benchmark::State& state) {
  FSBlobStore store(BigPack());
  (void)store.Get({kNote, HashOf(0)});
  std::string pack = BigPack() + "/docs/" + NoteHex(kNote) + "/pack";
  std::vector<uint8_t> buf(kChunk);
  std::mt19937 rng(1);
  for (auto _ : state) {
    // The same work a store read does on the file: open, read the record, close.
    int64_t off = int64_t(rng() % kMany) * RecordSize(kChunk);
    int fd = open(pack.c_str(), O_RDONLY);
    if (pread(fd, buf.data(), buf.size(), off) != ssize_t(buf.size())) state.SkipWithError("pread");
    close(fd);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_PlainPread);

void BM_PackGet(benchmark::State& state) {
  FSBlobStore store(BigPack());
  (void)store.Get({kNote, HashOf(0)});  // the index is built once, as in a running store
  std::mt19937 rng(1);
  for (auto _ : state) {
    auto got = store.Get({kNote, HashOf(rng() % kMany)});
    if (!got.ok()) state.SkipWithError("get");
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_PackGet);

// A store of 10,000 notes with three chunks each and its saved pack index, made once.
const std::string& ManyNotes() {
  static std::string root = [] {
    std::string r = TempRoot("index");
    FSBlobStore store(r);
    for (uint32_t n = 0; n < kMany; ++n) {
      NoteID note{};
      std::copy_n(HashOf(n).begin(), 16, note.begin());
      for (uint32_t c = 0; c < 3; ++c) (void)store.Put({note, HashOf(n * 3 + c)}, Chunk(c));
      (void)store.Stamp(note, {});
    }
    (void)store.SavePackIndex();
    return r;
  }();
  return root;
}

void BM_ReadPackIndexFile(benchmark::State& state) {
  std::string path = ManyNotes() + "/packindex.bin";
  for (auto _ : state) {
    auto bytes = base::ReadFile(path);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadPackIndexFile)->Unit(benchmark::kMillisecond);

void BM_LoadPackIndex(benchmark::State& state) {
  const std::string& root = ManyNotes();
  for (auto _ : state) {
    FSBlobStore store(root);
    if (!store.LoadPackIndex()) state.SkipWithError("load");
  }
}
BENCHMARK(BM_LoadPackIndex)->Unit(benchmark::kMillisecond);

// A pack whose second record header is damaged, followed by 64 MiB of `fill` and one good record,
// made once per fill.
std::string DamagedPack(uint8_t fill) {
  std::string root = TempRoot(fill == 0 ? "damaged0" : "damaged1");
  std::string dir = root + "/docs/" + NoteHex(kNote);
  (void)base::MakeDirs(dir, 0755);
  auto first = PackRecord(HashOf(1), Chunk(1)), last = PackRecord(HashOf(2), Chunk(2));
  std::string bytes(first.begin(), first.end());
  bytes.append(46, char(0xFF));
  bytes.append(size_t(64) << 20, char(fill));
  bytes.append(last.begin(), last.end());
  int fd = open((dir + "/pack").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) root.clear();
  close(fd);
  return root;
}

void BM_ReadDamagedPackFile(benchmark::State& state) {
  std::string root = DamagedPack(uint8_t(state.range(0)));
  for (auto _ : state) {
    auto bytes = base::ReadFile(root + "/docs/" + NoteHex(kNote) + "/pack");
    if (!bytes.ok()) state.SkipWithError("read");
    benchmark::DoNotOptimize(bytes);
  }
  (void)base::RemoveAll(base::DirPath(root));
}
BENCHMARK(BM_ReadDamagedPackFile)->Arg(0)->Arg(1)->ArgName("fill")->Unit(benchmark::kMillisecond);

void BM_OpenDamagedPack(benchmark::State& state) {
  std::string root = DamagedPack(uint8_t(state.range(0)));
  (void)FSBlobStore(root).List(kNote);  // the damaged bytes are set aside on the first open only
  for (auto _ : state) {
    FSBlobStore store(root);
    auto listed = store.List(kNote);
    if (!listed.ok() || listed->size() != 2) state.SkipWithError("list");
  }
  (void)base::RemoveAll(base::DirPath(root));
}
BENCHMARK(BM_OpenDamagedPack)->Arg(0)->Arg(1)->ArgName("fill")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavry::vsync

int main(int argc, char** argv) {
  tavry::base::SetLogSink([](std::string_view) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const char* name : {"read", "index"}) {
    (void)tavry::base::RemoveAll(std::string("/tmp/store-bench-") + name + "-" +
                                 std::to_string(getpid()));
  }
  return 0;
}
