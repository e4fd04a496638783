// The chat-completions client's stream reading against libcurl reading the same body into
// nothing, and the settings' load and save against nlohmann reading and writing the same JSON.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include "assist/client.h"
#include "assist/fake_endpoint_test_util.h"
#include "assist/settings.h"
#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "bench_dir.h"

namespace {

using tavry::assist::FakeEndpoint;

FakeEndpoint::Script TenThousandChunks() {
  std::vector<std::string> events;
  for (int i = 0; i < 10000; ++i) {
    events.push_back(R"({"choices":[{"index":0,"delta":{"content":"word )" + std::to_string(i) +
                     R"("},"finish_reason":null}]})");
  }
  events.push_back(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})");
  events.push_back("[DONE]");
  return FakeEndpoint::Events(events);
}

void BM_CompleteStream(benchmark::State& state) {
  FakeEndpoint fake;
  FakeEndpoint::Script script = TenThousandChunks();
  tavry::assist::Client client(fake.URL(), "", "m");
  for (auto _ : state) {
    fake.Push(script);
    auto stream = client.Complete({}, {.messages = {{"user", "hi"}}});
    size_t bytes = 0;
    while (auto d = stream->Next()) bytes += d->text.size();
    benchmark::DoNotOptimize(bytes);
    if (client.Err()) state.SkipWithError(client.Err()->Text().c_str());
  }
}
BENCHMARK(BM_CompleteStream)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_CurlDiscardBaseline(benchmark::State& state) {
  FakeEndpoint fake;
  FakeEndpoint::Script script = TenThousandChunks();
  std::string url = fake.URL() + "/chat/completions";
  std::string body = R"({"messages":[{"content":"hi","role":"user"}],"model":"m","stream":true})";
  for (auto _ : state) {
    fake.Push(script);
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
  }
}
BENCHMARK(BM_CurlDiscardBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

tavry::assist::Device HundredEndpoints() {
  tavry::assist::Device d;
  for (int i = 0; i < 100; ++i) {
    tavry::assist::Endpoint e;
    e.id = tavry::assist::NewEndpointID();
    e.name = "endpoint " + std::to_string(i);
    e.kind = i % 2 ? "ollama" : "openai";
    e.base_url = "http://localhost:" + std::to_string(11000 + i) + "/v1";
    e.model = "model-" + std::to_string(i);
    e.key = "sk-" + std::to_string(i);
    d.endpoints.push_back(e);
  }
  return d;
}

void BM_LoadSaveDevice(benchmark::State& state) {
  BenchDir dir("/dev/shm");
  (void)tavry::assist::SaveDevice(dir.path(), HundredEndpoints());
  for (auto _ : state) {
    tavry::assist::Loaded loaded = tavry::assist::LoadDevice(dir.path());
    if (!tavry::assist::SaveDevice(dir.path(), loaded.device).ok()) state.SkipWithError("save");
  }
}
BENCHMARK(BM_LoadSaveDevice)->Unit(benchmark::kMicrosecond);

void BM_NlohmannLoadSaveBaseline(benchmark::State& state) {
  BenchDir dir("/dev/shm");
  (void)tavry::assist::SaveDevice(dir.path(), HundredEndpoints());
  std::string device = dir.path() + "/assist.json", keys = dir.path() + "/assist-keys.json";
  for (auto _ : state) {
    nlohmann::json d = nlohmann::json::parse(tavry::base::ReadFile(device).value());
    nlohmann::json k = nlohmann::json::parse(tavry::base::ReadFile(keys).value());
    (void)tavry::atomicfile::WriteFile(device, d.dump(2), 0600);
    (void)tavry::atomicfile::WriteFile(keys, k.dump(2), 0600);
  }
}
BENCHMARK(BM_NlohmannLoadSaveBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
