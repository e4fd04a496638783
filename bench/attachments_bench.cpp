// Importing a 1 GiB file as an attachment (both passes over the file: hashing its pieces, then
// checking, sealing and storing each), beside `sha256sum` of the same file and a plain in-process
// hash of it, in the same run. The file is made once in /tmp and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "base/fs.h"
#include "base/sha256.h"
#include "bench_dir.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

constexpr int64_t kFileSize = int64_t{1} << 30;

const std::string& ContentFile() {
  static BenchDir dir;
  static const std::string path = [] {
    std::string p = dir.path() + "/content.bin";
    std::ofstream out(p, std::ios::binary);
    std::mt19937_64 rng(7);
    std::vector<uint64_t> block(kAssetPieceSize / 8);
    for (int64_t done = 0; done < kFileSize; done += kAssetPieceSize) {
      for (uint64_t& w : block) w = rng();
      out.write(reinterpret_cast<const char*>(block.data()), kAssetPieceSize);
    }
    return p;
  }();
  return path;
}

void BM_ImportAsset1GiB(benchmark::State& state) {
  const std::string& file = ContentFile();
  KeyringPtr ring = testing::OwnerRing().ring;
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<BenchDir>();
    FSBlobStore blobs(dir->path() + "/sync");
    DocStore store(blobs, OsFs(), *ring, nullptr, nullptr);
    std::ifstream in(file, std::ios::binary);
    state.ResumeTiming();
    auto ref = store.assets().ImportAsset(in, "video/mp4");
    state.PauseTiming();
    if (!ref.ok()) state.SkipWithError(ref.error().Text().c_str());
    dir.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_ImportAsset1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Sha256sumBaseline1GiB(benchmark::State& state) {
  const std::string cmd = "sha256sum " + ContentFile() + " > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Sha256sumBaseline1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_HashFileBaseline1GiB(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(ContentFile(), std::ios::binary);
    std::vector<uint8_t> buf(kAssetPieceSize);
    base::Sha256 hash;
    while (in.read(reinterpret_cast<char*>(buf.data()), std::streamsize(buf.size())) ||
           in.gcount() > 0) {
      hash.Update(base::ByteSpan(buf.data(), static_cast<size_t>(in.gcount())));
    }
    benchmark::DoNotOptimize(hash.Final());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_HashFileBaseline1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tavry::vsync

BENCHMARK_MAIN();
