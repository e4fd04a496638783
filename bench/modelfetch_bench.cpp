// Model delivery from the development node over loopback HTTPS. A whole delivery of a 200 MB
// model (resume-less GET, written to its partial, hashed, renamed, recorded) beside libcurl alone
// fetching the same URL into a write function that discards, in the same run; and Have of the
// installed model beside the SHA-256 of its file, which Have is there to avoid.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "base/fs.h"
#include "bench_dir.h"
#include "devnode/node.h"
#include "modelfetch/fetcher.h"
#include "modelfetch/internal/verified.h"
#include "wsconn/test_pki_test_util.h"

namespace {

namespace mf = tavry::modelfetch;

int64_t ModelBytes() {
  const char* mb = std::getenv("TAVRY_BENCH_MODEL_MB");
  return (mb != nullptr ? std::atoll(mb) : 200) << 20;
}

// The node serving one model file of ModelBytes() random bytes, trusted through the test CA.
struct Setup {
  tavry::wsconn::TestPki pki;
  BenchDir dir{std::getenv("TAVRY_BENCH_SHM") != nullptr ? "/dev/shm" : "/tmp"};
  std::string models = dir.path() + "/models";
  mf::Spec spec;
  std::unique_ptr<tavry::devnode::Node> node;
  std::string host;

  Setup() {
    std::string served = dir.path() + "/served";
    (void)tavry::base::MakeDirs(served + "/m", 0755);
    std::string block(1 << 20, '\0');
    uint64_t x = 0x9e3779b97f4a7c15ULL;
    {
      std::ofstream out(served + "/m/model.ort", std::ios::binary);
      for (int64_t left = ModelBytes(); left > 0; left -= static_cast<int64_t>(block.size())) {
        for (char& c : block) {
          x ^= x << 13, x ^= x >> 7, x ^= x << 17;
          c = static_cast<char>(x);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    std::string digest = mf::internal::HashFile(served + "/m/model.ort").value_or("");
    spec = {"m", {{"model.ort", digest, ModelBytes()}}};
    setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
    tavry::devnode::Options o;
    o.tls_cert = pki.node_cert;
    o.tls_key = pki.node_key;
    o.models = served;
    node = std::move(tavry::devnode::Node::Start(o)).value();
    for (const auto& [transport, address] : node->Addresses()) {
      if (transport == "tls") host = "localhost:" + address.substr(address.rfind(':') + 1);
    }
  }
  std::string Url() const { return "https://" + host + "/models/m/model.ort"; }
  mf::Fetcher Make() const {
    return mf::Fetcher{.dir = models, .hosts = {host}, .client = nullptr};
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_CurlAloneDiscarding(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    CURL* c = curl_easy_init();
    std::string url = s.Url();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, s.pki.ca.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("curl failed");
    curl_easy_cleanup(c);
  }
  state.SetBytesProcessed(state.iterations() * ModelBytes());
}

void BM_FetcherDelivery(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    (void)tavry::base::RemoveAll(s.models);
    state.ResumeTiming();
    if (!s.Make().Ensure({}, s.spec, false).ok()) state.SkipWithError("delivery failed");
  }
  state.SetBytesProcessed(state.iterations() * ModelBytes());
}

void EnsureInstalled(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.Make().Have(s.spec).second && !s.Make().Ensure({}, s.spec, false).ok()) {
    state.SkipWithError("delivery failed");
  }
}

void BM_HaveInstalled(benchmark::State& state) {
  EnsureInstalled(state);
  mf::Fetcher f = Shared().Make();
  for (auto _ : state) benchmark::DoNotOptimize(f.Have(Shared().spec).second);
}

void BM_Sha256OfTheFiles(benchmark::State& state) {
  EnsureInstalled(state);
  std::string path = Shared().models + "/m/model.ort";
  for (auto _ : state) benchmark::DoNotOptimize(mf::internal::HashFile(path));
  state.SetBytesProcessed(state.iterations() * ModelBytes());
}

// Alternated, so that the machine's load falls on both alike.
BENCHMARK(BM_CurlAloneDiscarding)
    ->Iterations(3)
    ->Repetitions(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetcherDelivery)
    ->Iterations(3)
    ->Repetitions(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HaveInstalled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha256OfTheFiles)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
