// The tray's health judgement over 10 open vaults of a real vault service, beside the same
// judgement over 10 records held in a plain vector (the service's reads left out); and the
// banners of 1,000 notices of every kind, in English and in German, beside formatting as many
// sentences with fmt alone; all in the same run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "i18n/i18n.h"
#include "tavry/host/vault_service.h"
#include "tavry/notices/notice_banners.h"
#include "tavry/shell/desktop_tray.h"
#include "tavry/shell/tray.h"

namespace {

using namespace tavry;
using namespace std::chrono_literals;

class SilentIcon : public desktop::TrayIcon {
 public:
  void SetImage(const std::vector<uint8_t>&) override {}
  void SetText(const std::string&) override {}
  void SetClick(std::function<void()>) override {}
  void SetMenu(std::vector<desktop::MenuRow>) override {}
};

struct TenVaults {
  BenchDir config, dir;
  VaultService svc;
  TenVaults() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    for (int i = 0; i < 10; ++i) {
      const std::string root = dir.path() + "/Vault " + std::to_string(i);
      (void)base::MakeDirs(root, 0755);
      (void)svc.folders().CreateVault(HostCall{}, root);
    }
    for (const RuntimePtr& rt : svc.AllRuntimes()) (void)rt->WaitCoordinator(60s);
  }
};

void Judge(benchmark::State& state, std::function<std::vector<TrayVault>()> vaults) {
  SilentIcon icon;
  TrayActions actions;
  actions.app_name = "Tavry";
  actions.vaults = std::move(vaults);
  Tray tray(icon, std::move(actions));
  const TrayClock::time_point start = TrayClock::now();
  tray.Judge(start);
  // Past the limit from here on: the vaults without their node stay unhealthy, so no judgement
  // changes the icon.
  for (auto _ : state) tray.Judge(start + 200s);
}

void BM_TrayJudgeTenOpenVaults(benchmark::State& state) {
  static TenVaults fixture;
  if (fixture.svc.AllRuntimes().size() != 10) state.SkipWithError("the vaults did not open");
  Judge(state, [] { return TrayVaultsOf(fixture.svc); });
}
BENCHMARK(BM_TrayJudgeTenOpenVaults)->Unit(benchmark::kMicrosecond);

void BM_TrayJudgeTenPlainRecords(benchmark::State& state) {
  std::vector<TrayVault> records(10);
  for (int i = 0; i < 10; ++i) {
    records[i].root = "/home/ana/Vault " + std::to_string(i);
    records[i].open = records[i].uses_node = true;
    records[i].node_linked = i % 2 == 0;
  }
  Judge(state, [&records] { return records; });
}
BENCHMARK(BM_TrayJudgeTenPlainRecords)->Unit(benchmark::kMicrosecond);

// 1,000 notices, the eight kinds in turn, by one to three people, every one with a title.
std::vector<Notice> ThousandNotices() {
  const char* kinds[] = {"mention", "reply", "comment", "suggestion",
                         "watched", "share", "joined",  "alert"};
  const std::vector<std::string> people[] = {{"Ana"}, {"Ana", "Ben"}, {"Ana", "Ben", "Caro"}};
  std::vector<Notice> notices;
  for (int i = 0; i < 1000; ++i) {
    Notice n;
    n.kind = kinds[i % 8];
    n.key = n.kind + ":" + std::to_string(i);
    n.note = fmt::format("{:032x}", i + 1);
    n.title = "Plans for week " + std::to_string(i);
    n.by = people[i % 3];
    n.at = i;
    notices.push_back(std::move(n));
  }
  return notices;
}

void Banners(benchmark::State& state, i18n::Lang lang) {
  i18n::SetLang(lang);
  const std::vector<Notice> notices = ThousandNotices();
  for (auto _ : state) benchmark::DoNotOptimize(NoticeBanners("Notes", notices, false));
  i18n::SetLang(i18n::Lang::kEnglish);
}

void BM_BannersOfAThousandNotices(benchmark::State& state) { Banners(state, i18n::Lang::kEnglish); }
BENCHMARK(BM_BannersOfAThousandNotices)->Unit(benchmark::kMicrosecond);

void BM_BannersOfAThousandNoticesGerman(benchmark::State& state) {
  Banners(state, i18n::Lang::kGerman);
}
BENCHMARK(BM_BannersOfAThousandNoticesGerman)->Unit(benchmark::kMicrosecond);

// The baseline: as many sentences of the same shape, formatted by fmt without the catalog.
void BM_ThousandSentencesWithFmt(benchmark::State& state) {
  const std::vector<Notice> notices = ThousandNotices();
  for (auto _ : state) {
    std::vector<std::string> bodies;
    bodies.reserve(notices.size());
    for (const Notice& n : notices) {
      bodies.push_back(fmt::format("{} commented on {}", n.by.front(), n.title));
    }
    benchmark::DoNotOptimize(bodies);
  }
}
BENCHMARK(BM_ThousandSentencesWithFmt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
