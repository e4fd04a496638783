// Quick capture into a daily note of 10,000 lines, in a vault on /dev/shm (so that syncs cost
// nothing), against a baseline in the same run:
// - BM_QuickCapture10kLines: QuickCapture of one line (its note opened, the bullet appended and
//   pushed, the note closed).
// - BM_PushEdit10kLines: one PushEdit of a note of the same size with the same line appended, on
//   a document held open.
// Both notes grow by one line an iteration.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_dir.h"
#include "fixture_main.h"
#include "held_note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "service_vault.h"
#include "tavry/config/app_config.h"
#include "tavry/host/vault_runtime.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/capture/quick_capture.h"

namespace {

using tavry::VaultService;

constexpr char kLine[] = "call the plumber about the kitchen tap";

std::tm Day() {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mday = 2;
  t.tm_hour = 9;
  t.tm_min = 5;
  return t;
}

std::string TenThousandLines() {
  std::string body;
  for (int i = 0; i < 10'000; ++i)
    body += "- 08:00 an earlier line, number " + std::to_string(i) + "\n";
  return body;
}

struct Fixture {
  BenchDir config, dir{"/dev/shm"};
  std::unique_ptr<VaultService> svc;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;
  std::string daily;
  tavry::bench::HeldNote other;

  Fixture() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    svc = std::make_unique<VaultService>();
    coord = tavry::bench::OpenSettled(*svc, dir.path());
    if (coord == nullptr) return;
    tavry::UpdateAppConfig([&](tavry::AppConfig& c) {
      c.capture_vault = dir.path();
      return true;
    });
    daily = svc->Primary()->v->daily().DailyNotePath("2025-01-02");
    const std::string body = TenThousandLines();
    if (!coord->edits().CreateNote(daily, body).ok() ||
        !coord->edits().CreateNote("Other.md", body).ok() || !other.Open(*coord, "Other.md")) {
      coord.reset();
    }
  }
  ~Fixture() {
    coord.reset();
    svc->Shutdown();
  }
};
using F = tavry::bench::Shared<Fixture>;

bool Ready(benchmark::State& state) {
  if (F::Get().coord != nullptr) return true;
  state.SkipWithError("the vault did not open");
  return false;
}

void BM_QuickCapture10kLines(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    auto r = tavry::QuickCapture(*F::Get().svc, kLine, {}, Day());
    if (!r.ok()) state.SkipWithError(r.error().Text().c_str());
  }
}
BENCHMARK(BM_QuickCapture10kLines)->Unit(benchmark::kMillisecond);

void BM_PushEdit10kLines(benchmark::State& state) {
  if (!Ready(state)) return;
  Fixture& f = F::Get();
  for (auto _ : state) {
    if (!f.other.Append(*f.coord, std::string("- 09:05 ") + kLine, state)) break;
  }
}
BENCHMARK(BM_PushEdit10kLines)->Unit(benchmark::kMillisecond);

void CloseFixture() { F::Close(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
