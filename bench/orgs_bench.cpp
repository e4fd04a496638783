// The organisation code's two hot reads, each beside its baseline in the same run: the member
// list through HubClient::Call at a loopback DevHub against a bare libcurl GET of the same answer
// (at most 1.2x), and PersonSnapshot of an unchanged "person.json" of 200 vaults against reading
// and decoding the file (at least 20x faster).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "bench_dir.h"
#include "devhub/devhub.h"
#include "hubaccount/members.h"
#include "identity/person_file.h"
#include "orgs/person_cache.h"
#include "vsync/person/person_set_test_util.h"

namespace {

using namespace tavry;

constexpr int kMembers = 20;

struct Roster {
  devhub::DevHub hub;
  std::string owner = hub.AddOrganisation("acme");
  Roster() {
    for (int i = 0; i < kMembers; ++i) {
      hub.AddMember("acme", "member-" + std::to_string(i), "member");
    }
  }
};

size_t Keep(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

void BM_HubCall_Baseline(benchmark::State& state) {
  Roster r;
  const std::string url = r.hub.URL() + "/v1/members";
  const std::string auth = "Authorization: Bearer " + r.owner;
  for (auto _ : state) {
    CURL* c = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
    std::string body;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Keep);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    benchmark::DoNotOptimize(curl_easy_perform(c));
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_HubCall_Baseline)->Unit(benchmark::kMicrosecond);

void BM_HubCall(benchmark::State& state) {
  Roster r;
  hubaccount::HubClient client(r.hub.URL(), r.owner);
  for (auto _ : state) {
    hubaccount::HubClient::Json reply;
    benchmark::DoNotOptimize(client.Call("GET", "/v1/members", nullptr, &reply));
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_HubCall)->Unit(benchmark::kMicrosecond);

struct PersonFolder {
  BenchDir dir{"/dev/shm"};
  reconcile::PersonContext person{dir.path()};
  PersonFolder() {
    (void)identity::SavePersonSet(dir.path(), vsync::testing::LargePersonSet(200, 2, 2, 7));
  }
};

void BM_PersonSnapshot_Baseline(benchmark::State& state) {
  PersonFolder f;
  for (auto _ : state) benchmark::DoNotOptimize(identity::LoadPersonSet(f.dir.path()));
}
BENCHMARK(BM_PersonSnapshot_Baseline)->Unit(benchmark::kMicrosecond);

void BM_PersonSnapshot(benchmark::State& state) {
  PersonFolder f;
  (void)orgs::PersonSnapshot(f.person, f.dir.path());
  for (auto _ : state) benchmark::DoNotOptimize(orgs::PersonSnapshot(f.person, f.dir.path()));
}
BENCHMARK(BM_PersonSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
