// A share of 100 texts imported into a daily note, in a vault on /dev/shm (so that syncs cost
// nothing), against a baseline in the same run:
// - BM_ImportShare100Texts: ImportShare to "daily" (the share read from the inbox, the daily note
//   opened, the bullet of 100 lines appended and pushed, the note closed, the share removed).
// - BM_PushEdit100Texts: one PushEdit of the same bullet appended to a note held open.
// Both notes grow by the same bullet an iteration; the share is written outside the timing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_dir.h"
#include "fixture_main.h"
#include "held_note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "service_vault.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/capture/share_import.h"
#include "tavry/service/capture/share_text.h"

namespace {

using tavry::VaultService;

constexpr char kID[] = "00000000000000000000000000000001";

// 14:05 on 14 March 2026.
std::tm Day() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 14;
  t.tm_hour = 14;
  t.tm_min = 5;
  return t;
}

std::string Text(int i) { return "a shared line of text, number " + std::to_string(i); }

struct Fixture {
  BenchDir config, dir{"/dev/shm"}, inbox{"/dev/shm"};
  std::unique_ptr<VaultService> svc;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;
  std::string manifest, bullet;
  tavry::bench::HeldNote other;

  Fixture() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    svc = std::make_unique<VaultService>();
    coord = tavry::bench::OpenSettled(*svc, dir.path());
    if (coord == nullptr) return;
    tavry::SetShareInboxHook([path = inbox.path()] { return path; });
    tavry::ShareBody share;
    manifest = "{\"items\":[";
    for (int i = 0; i < 100; ++i) {
      manifest += (i ? ",{\"text\":\"" : "{\"text\":\"") + Text(i) + "\"}";
      share.parts.push_back(tavry::SharePart::Text(Text(i), ""));
    }
    manifest += "]}";
    bullet = share.Bullet(Day(), "Other.md");
    if (!coord->edits().CreateNote("Other.md", "# Other\n").ok() ||
        !other.Open(*coord, "Other.md")) {
      coord.reset();
    }
  }
  ~Fixture() {
    tavry::SetShareInboxHook(nullptr);
    coord.reset();
    svc->Shutdown();
  }
  void WriteShare() const {
    const std::filesystem::path share = std::filesystem::path(inbox.path()) / kID;
    std::filesystem::create_directories(share);
    std::ofstream(share / "share.json") << manifest;
  }
};
using F = tavry::bench::Shared<Fixture>;

bool Ready(benchmark::State& state) {
  if (F::Get().coord != nullptr) return true;
  state.SkipWithError("the vault did not open");
  return false;
}

void BM_ImportShare100Texts(benchmark::State& state) {
  if (!Ready(state)) return;
  Fixture& f = F::Get();
  for (auto _ : state) {
    state.PauseTiming();
    f.WriteShare();
    state.ResumeTiming();
    auto r = tavry::ImportShare(*f.svc, {}, kID, {"daily", ""}, Day());
    if (!r.ok()) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
  }
}
BENCHMARK(BM_ImportShare100Texts)->Unit(benchmark::kMillisecond);

void BM_PushEdit100Texts(benchmark::State& state) {
  if (!Ready(state)) return;
  Fixture& f = F::Get();
  for (auto _ : state) {
    if (!f.other.Append(*f.coord, f.bullet, state)) break;
  }
}
BENCHMARK(BM_PushEdit100Texts)->Unit(benchmark::kMillisecond);

void CloseFixture() { F::Close(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
