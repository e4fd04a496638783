// Importing a 50-page PDF as a document note the way a person's import runs, in a vault on
// /dev/shm (so that syncs cost nothing), against a baseline in the same run:
// - BM_ImportDocumentFile50Pages: ImportDocumentFile of a picked file (read, sniffed, stored as an
//   attachment, its note planned) until the vault's windows hear the import finished;
// - BM_DocImportMemory50Pages: docimport::ImportDocument of the same bytes into a MemoryVault.
// Each iteration imports a PDF of its own (its pages say which copy they are), the same series on
// both sides, so that neither finds its pictures stored already.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/docimport/import.h"
#include "reconcile/docimport/import_test_util.h"
#include "reconcile/docimport/memory_vault.h"
#include "service_vault.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/capture/document_import.h"
#include "text_pdf.h"

namespace {

using tavry::VaultService;
using tavry::appshell::Json;
namespace di = tavry::reconcile::docimport;

constexpr int kPages = 50;

// Copy `copy` of a 50-page document.
std::string Document(int copy) {
  return tavry::bench::TextPdf(kPages, "Copy " + std::to_string(copy) + " ");
}

// The imports the vault's windows were told had finished, by note path, with their errors.
class Finished {
 public:
  void Install(VaultService& svc) {
    svc.SetEmitters([this](const std::string& name, const Json& args) { Add(name, args); },
                    [this](tavry::appshell::ViewId, const std::string& name, const Json& args) {
                      Add(name, args);
                    });
  }
  // The error of the import of `path` once it finished ("" for none); "timed out" after 5 min.
  std::string Wait(const std::string& path) {
    tavry::base::MutexLock lock(mu_);
    bool ended =
        cv_.WaitFor(lock, std::chrono::minutes(5),
                    [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return ends_.count(path) != 0; });
    return ended ? ends_[path] : "timed out";
  }

 private:
  void Add(const std::string& name, const Json& args) {
    if (name != "document:progress" || args.empty() || !args[0].value("finished", false)) return;
    tavry::base::MutexLock lock(mu_);
    ends_[args[0].value("path", "")] = args[0].value("error", "");
    cv_.NotifyAll();
  }

  tavry::base::Mutex mu_;
  tavry::base::CondVar cv_;
  std::map<std::string, std::string> ends_ ABSL_GUARDED_BY(mu_);
};

struct Fixture {
  BenchDir config, dir{"/dev/shm"}, picked;
  std::unique_ptr<VaultService> svc;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;
  Finished finished;

  Fixture() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    svc = std::make_unique<VaultService>();
    finished.Install(*svc);
    coord = tavry::bench::OpenSettled(*svc, dir.path());
  }
  ~Fixture() {
    coord.reset();
    svc->Shutdown();
  }
};
using F = tavry::bench::Shared<Fixture>;

void BM_ImportDocumentFile50Pages(benchmark::State& state) {
  Fixture& f = F::Get();
  if (f.coord == nullptr) return state.SkipWithError("the vault did not open");
  // Outside the vault, as a picked file is: the import stores a copy as an attachment.
  const std::string file = f.picked.path() + "/Report.pdf";
  int copy = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << Document(++copy);
    tavry::OfferFile(file);
    state.ResumeTiming();
    auto path = tavry::ImportDocumentFile(*f.svc, {}, "Imports", file);
    if (!path.ok()) return state.SkipWithError(path.error().Text().c_str());
    std::string err = f.finished.Wait(*path);
    if (!err.empty()) return state.SkipWithError(err.c_str());
  }
  state.counters["pages_per_s"] = benchmark::Counter(
      kPages * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportDocumentFile50Pages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_DocImportMemory50Pages(benchmark::State& state) {
  // One vault for the run, as the real one keeps what it imported.
  di::MemoryVault vault;
  int copy = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string pdf = Document(++copy);
    state.ResumeTiming();
    di::ImportOutcome out =
        di::ImportDocument(vault, di::testing::Request(std::move(pdf), "Report.pdf"));
    if (!out.err.ok()) return state.SkipWithError(out.err.error().Text().c_str());
  }
  state.counters["pages_per_s"] = benchmark::Counter(
      kPages * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DocImportMemory50Pages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void CloseFixture() { F::Close(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
