// The picture of a whiteboard of 10,000 elements that a note embeds, through the vault runtime's
// picture cache: drawn (the board read and written as a picture, as a miss costs) and served
// again from the cache, beside the floor of a cache hit in the same run, a bare Get of a picture
// of the same size.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "canvas/picture.h"
#include "canvas/svg.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "many_elements.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "service_vault.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/board_picture.h"

namespace {

using tavry::VaultService;

constexpr int kElements = 10000;

std::string BigBoard() {
  tavry::canvas::Doc header;
  header.title = "Big board";
  return tavry::canvas::Marshal(ManyElements(kElements), header);
}

struct Fixture {
  BenchDir config, dir;
  std::unique_ptr<VaultService> svc;
  tavry::RuntimePtr rt;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;

  Fixture() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    (void)tavry::atomicfile::WriteFile(root + "/Big.svg", BigBoard(), 0644);
    svc = std::make_unique<VaultService>();
    coord = tavry::bench::OpenSettled(*svc, root);
    if (coord) rt = svc->Rt({});
  }
  ~Fixture() {
    coord.reset();
    rt.reset();
    svc->Shutdown();
  }
  tavry::vault::Transcluded Embed() const {
    tavry::vault::Transcluded t;
    t.rel_path = "Big.svg";
    return t;
  }
};

// Made by the first benchmark that runs, closed by main before the program's statics go.
std::unique_ptr<Fixture>& Slot() {
  static std::unique_ptr<Fixture> f;
  return f;
}
Fixture& F() {
  if (!Slot()) Slot() = std::make_unique<Fixture>();
  return *Slot();
}

void BM_DrawPicture(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    auto board = f.coord->notes().NoteBoard("Big.svg");
    auto svg = tavry::canvas::Picture(
        board->elements, "", [](std::string_view) { return std::string(); }, board->header);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_DrawPicture)->Unit(benchmark::kMillisecond);

void BM_CachedPicture(benchmark::State& state) {
  Fixture& f = F();
  if (tavry::BoardPicture(*f.rt, f.Embed(), {}).picture.empty()) {
    state.SkipWithError("the board drew nothing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tavry::BoardPicture(*f.rt, f.Embed(), {}));
}
BENCHMARK(BM_CachedPicture)->Unit(benchmark::kMicrosecond);

void BM_CacheGetBaseline(benchmark::State& state) {
  Fixture& f = F();
  const std::string svg = tavry::BoardPicture(*f.rt, f.Embed(), {}).picture;
  tavry::PictureCache cache;
  cache.Put("key", svg, false);
  for (auto _ : state) benchmark::DoNotOptimize(cache.Get("key"));
}
BENCHMARK(BM_CacheGetBaseline)->Unit(benchmark::kMicrosecond);

// The fixture is closed before the program's static objects go, which its close still uses.
void CloseFixture() { Slot().reset(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
