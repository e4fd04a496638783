// Attachments on the device, each beside a baseline in the same run:
// - a thumbnail run over a note of 200 photographs, beside ImageMagick's `convert -thumbnail
//   320x320` of the same files, one process per picture as a script would run it;
// - an eviction run's selection over 10,000 held attachments (listing them, their last use, the
//   pick) and the pick alone, beside only listing them;
// - fetching the 20 pictures of 1 MiB a note names when it opens, from the dev node on 127.0.0.1
//   over TLS, beside bare GetMany requests for the same chunks on an open connection.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/fs.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/asset_use.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/picture_test_util.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eviction_pick.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "thumb/picture.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::reconcile {
namespace {

// ---- Thumbnails ----

constexpr int kPhotos = 200;

// A photograph-like picture: smooth shading with a little grain, so that it compresses as a
// photograph does rather than as noise or a flat colour.
std::string Photo(int width, int height, uint32_t seed) {
  thumb::Rgb rgb{width, height, std::vector<uint8_t>(size_t{3} * width * height)};
  std::mt19937 gen(seed);
  size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(gen() % 16);
      rgb.pixels[at++] = static_cast<uint8_t>((x * 255 / width + grain + seed) % 256);
      rgb.pixels[at++] = static_cast<uint8_t>((y * 255 / height + grain) % 256);
      rgb.pixels[at++] = static_cast<uint8_t>(((x + y) * 127 / (width + height) + grain) % 256);
    }
  }
  return thumb::EncodeJpeg(rgb, 85).value();
}

// The 200 photographs, written once into a folder both benchmarks read.
const std::string& PhotoDir() {
  static BenchDir dir;
  static const std::string path = [] {
    const std::string p = dir.path() + "/photos";
    for (int i = 0; i < kPhotos; ++i) {
      Put(p + "/p" + std::to_string(i) + ".jpg", Photo(1600, 1200, static_cast<uint32_t>(i)));
    }
    return p;
  }();
  return path;
}

// A plain-files vault whose one note embeds every photograph, imported and not yet thumbnailed.
struct PhotoVault {
  BenchDir dir;
  std::string root = dir.path() + "/Notes";
  std::unique_ptr<Coordinator> c;
};

std::unique_ptr<PhotoVault> OpenPhotoVault() {
  auto v = std::make_unique<PhotoVault>();
  (void)base::MakeDirs(v->root + "/.tavry", 0755);
  (void)localsettings::Update(v->root, nullptr, [](auto& s) { s.plaintext_files = true; });
  std::string body = "# Photos\n\n";
  for (int i = 0; i < kPhotos; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    Put(v->root + "/assets/" + name, base::ReadFile(PhotoDir() + "/" + name).value());
    body += "![p](assets/" + name + ")\n";
  }
  Put(v->root + "/Photos.md", body);
  v->c = Coordinator::Open(v->root, {}).value();
  if (Counted took = v->c->assets().ImportNoteAssets("Photos.md"); took.count != kPhotos)
    std::abort();
  while (v->c->notes().NoteRefText("Photos.md").value_or("](assets/").find("](assets/") !=
         std::string::npos) {
    Inside(*v->c).engine().Drain();
  }
  return v;
}

void BM_ThumbnailRun200(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<PhotoVault> v = OpenPhotoVault();
    state.ResumeTiming();
    Counted run = v->c->pictures().MakeThumbnails(0);
    state.PauseTiming();
    if (!run.error.ok() || run.count != kPhotos) state.SkipWithError("the run missed pictures");
    (void)v->c->Close();
    v.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPhotos);
}
BENCHMARK(BM_ThumbnailRun200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ConvertThumbnail200Baseline(benchmark::State& state) {
  BenchDir out;
  const std::string cmd = "cd '" + PhotoDir() + "' && for f in *.jpg; do convert \"$f\" " +
                          "-thumbnail 320x320 '" + out.path() + "'/\"$f\" || exit 1; done";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed");
  }
  state.SetItemsProcessed(state.iterations() * kPhotos);
}
BENCHMARK(BM_ConvertThumbnail200Baseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// ---- Eviction's selection ----

constexpr int kHeld = 10'000;

// A bare store holding 10,000 small attachments, and a use record that has seen each, a tenth of
// them long ago.
struct HeldStore {
  BenchDir dir;
  vsync::KeyringPtr ring = vsync::testing::OwnerRing().ring;
  vsync::FSBlobStore blobs{dir.path() + "/sync"};
  vsync::DocStore store{blobs, vsync::OsFs(), *ring, nullptr, nullptr};
  std::unique_ptr<AssetUse> use = AssetUse::Load(dir.path(), nullptr);
  int64_t now_ms = int64_t{1'800'000'000'000};
};

HeldStore& Held() {
  static HeldStore* held = [] {
    auto* h = new HeldStore;
    std::mt19937 gen(3);
    for (int i = 0; i < kHeld; ++i) {
      std::string bytes(2048, '\0');
      for (char& b : bytes) b = static_cast<char>(gen());
      std::istringstream in(bytes);
      const vsync::AssetRef ref = h->store.assets().ImportAsset(in, "image/png").value();
      const int64_t days_ago = i % 10 == 0 ? 90 : i % 30;
      h->use->TouchAsset(h->now_ms - days_ago * 86'400'000 - i, ref);
    }
    return h;
  }();
  return *held;
}

// Older than 60 days, 4 MiB short, at most 500: the 500 least recently used of the old tenth.
EvictRule SelectionRule(const HeldStore& h) {
  return {.force = false,
          .by_age = true,
          .cutoff_ms = h.now_ms - int64_t{60} * 86'400'000,
          .shortfall = uint64_t{4} << 20,
          .limit = 500};
}

void BM_EvictionSelection10k(benchmark::State& state) {
  HeldStore& h = Held();
  const EvictRule rule = SelectionRule(h);
  size_t picked = 0;
  for (auto _ : state) {
    std::vector<vsync::HeldAsset> held = h.store.assets().HeldAssets().value();
    std::vector<EvictCandidate> candidates;
    candidates.reserve(held.size());
    for (vsync::HeldAsset& asset : held) {
      const int64_t used = h.use->AssetUsedAt(asset.ref);
      candidates.push_back({std::move(asset), used});
    }
    picked = PickForEviction(std::move(candidates), rule).size();
    benchmark::DoNotOptimize(picked);
  }
  if (picked != 500) state.SkipWithError("the pick is not the 500 oldest");
  state.SetItemsProcessed(state.iterations() * kHeld);
}
BENCHMARK(BM_EvictionSelection10k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListHeld10kBaseline(benchmark::State& state) {
  HeldStore& h = Held();
  for (auto _ : state) {
    auto held = h.store.assets().HeldAssets();
    if (!held.ok() || held->size() != kHeld) state.SkipWithError("the listing is short");
    benchmark::DoNotOptimize(held);
  }
  state.SetItemsProcessed(state.iterations() * kHeld);
}
// The pick alone, over the candidates a run has gathered.
void BM_EvictionPickOnly10k(benchmark::State& state) {
  HeldStore& h = Held();
  std::vector<EvictCandidate> gathered;
  std::vector<vsync::HeldAsset> held = h.store.assets().HeldAssets().value();
  for (vsync::HeldAsset& asset : held) {
    const int64_t used = h.use->AssetUsedAt(asset.ref);
    gathered.push_back({std::move(asset), used});
  }
  for (auto _ : state) {
    std::vector<EvictCandidate> candidates = gathered;
    benchmark::DoNotOptimize(PickForEviction(std::move(candidates), SelectionRule(h)));
  }
  state.SetItemsProcessed(state.iterations() * kHeld);
}
BENCHMARK(BM_EvictionPickOnly10k)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_ListHeld10kBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Fetching on open ----

constexpr int kFetched = 20;
constexpr size_t kPictureBytes = size_t{1} << 20;

// Device A sent a note of 20 pictures to the node; device B holds the note and only the pictures'
// manifests.
class FetchDevices : public testing::TwoVaults {
 public:
  FetchDevices() {
    std::string body;
    std::mt19937 gen(5);
    for (int i = 0; i < kFetched; ++i) {
      std::string bytes(kPictureBytes, '\0');
      for (char& c : bytes) c = static_cast<char>(gen());
      std::istringstream in(bytes);
      refs.push_back(a_->assets().ImportAsset(in, "image/png").value());
      body += "![p](tavry-asset:" + base::Hex(refs.back()) + ".png)\n";
    }
    if (!a_->edits().CreateNote("pics.md", body).ok() || !Round(*a_).ok()) std::abort();
    vsync::RoundResult pulled = Round(*b_);
    if (!pulled.ok() || !b_->incoming().ApplyChanged(pulled.landed).ok()) std::abort();
    note = Inside(*b_).index().IDForPath("pics.md").value();
    Inside(*b_).docs().unsent().Sent(Inside(*b_).docs().unsent().UnsentKeys());
    for (const vsync::AssetRef& ref : refs) {
      const vsync::AssetManifest m = Inside(*b_).docs().assets().AssetManifestOf(ref).value();
      keys.push_back(vsync::ManifestKeyOf(ref));
      for (const vsync::Hash32& piece : m.pieces) keys.push_back({vsync::AssetIDOf(ref), piece});
    }
    home = HomeOf(*b_);
    LetGo();
  }
  ~FetchDevices() override { home.reset(); }
  void TestBody() override {}

  void LetGo() {
    for (const vsync::AssetRef& ref : refs) {
      if (!Inside(*b_).docs().assets().EvictAssetPieces(ref).ok()) std::abort();
    }
  }
  bool AllHeld() {
    for (const vsync::AssetRef& ref : refs) {
      if (!b_->assets().HasAssetWhole(ref)) return false;
    }
    return true;
  }
  Coordinator& b() { return *b_; }

  std::vector<vsync::AssetRef> refs;
  std::vector<vsync::ChunkKey> keys;  // every manifest and piece
  vsync::NoteID note{};
  std::unique_ptr<CloudBlobPeer> home;  // B's home bucket, dialled once
};

std::unique_ptr<FetchDevices>& Devices() {
  static std::unique_ptr<FetchDevices> made;
  if (!made) made = std::make_unique<FetchDevices>();
  return made;
}

void BM_FetchOnOpen20x1MiB(benchmark::State& state) {
  FetchDevices& d = *Devices();
  for (auto _ : state) {
    auto fetched =
        d.b().fetching().FetchNoteAssets(nullptr, d.note, Inside(d.b()).keyring().HomeScope());
    state.PauseTiming();
    if (!fetched.ok() || !d.AllHeld()) state.SkipWithError("the fetch missed pictures");
    Inside(d.b()).docs().unsent().Sent(Inside(d.b()).docs().unsent().UnsentKeys());
    d.LetGo();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFetched * static_cast<int64_t>(kPictureBytes));
}
BENCHMARK(BM_FetchOnOpen20x1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetManyChunksBaseline(benchmark::State& state) {
  FetchDevices& d = *Devices();
  for (auto _ : state) {
    // A reply may stop short of the request; the rest is asked for again.
    std::vector<vsync::ChunkBytes> got;
    while (got.size() < d.keys.size()) {
      auto more =
          d.home->GetMany({d.keys.begin() + static_cast<ptrdiff_t>(got.size()), d.keys.end()});
      if (!more.ok() || more->empty()) {
        state.SkipWithError("GetMany fell short");
        break;
      }
      for (vsync::ChunkBytes& chunk : *more) got.push_back(std::move(chunk));
    }
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(state.iterations() * kFetched * static_cast<int64_t>(kPictureBytes));
}
BENCHMARK(BM_GetManyChunksBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void CloseFixture() { Devices().reset(); }

}  // namespace
}  // namespace tavry::reconcile

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::reconcile::CloseFixture)
