// The assistant through the page's methods on an open vault, each beside its baseline in the same
// run: from the endpoint's first chunk to the first "assist:sentence" event against the client's
// first piece of the same stream, and the assistant's state of 50 own endpoints and 50 shared
// records against reading the settings and the vault's offer alone, and an agent's question against
// the passage search and the same answer task run straight on the endpoint.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "assist/answer.h"
#include "assist/client.h"
#include "assist/endpoint_client.h"
#include "assist/fake_endpoint_test_util.h"
#include "assistvault/assist_vault.h"
#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "service_vault.h"
#include "tavry/config/app_config.h"
#include "tavry/host/assist_agent.h"
#include "tavry/host/assist_targets.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/method_table.h"

namespace {

using tavry::appshell::Json;
using tavry::assist::FakeEndpoint;
using Clock = std::chrono::steady_clock;

// A whole cited sentence in a single chunk, so the first chunk is already enough for a sentence
// event. The marker [c1] points at the first passage found.
const std::string kSentence =
    nlohmann::json{{"choices", {{{"delta", {{"content", "The hotel is near Termini. [c1]"}}}}}}}
        .dump();

struct Fixture {
  BenchDir config, dir;
  FakeEndpoint fake;
  std::unique_ptr<tavry::VaultService> svc;
  tavry::appshell::Bindings bindings;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;
  std::string endpoint_id;

  std::mutex mu;
  std::condition_variable changed;
  // Written by the emitter and read by the waiting benchmark, both under mu.
  uint64_t sentence_of = 0;  // the task id of the latest "assist:sentence"

  Fixture() {
    // Set before anything asks for the settings folder, so that settings are read and written in
    // the temporary folder and not in the user's own.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    // Only the first note speaks of a hotel or of Termini, which gives the questions below one
    // clear passage to find.
    const char* notes[] = {"The hotel is near Termini station.", "Tomatoes want water.",
                           "The library closes at six.", "The tyres were changed."};
    // The notes are on disk before the vault is opened, so that they are there to be read when
    // OpenSettled settles.
    for (int i = 0; i < 4; ++i) {
      (void)tavry::atomicfile::WriteFile(root + "/n" + std::to_string(i) + ".md",
                                         "# Note\n\n" + std::string(notes[i]) + "\n", 0644);
    }
    svc = std::make_unique<tavry::VaultService>();
    // Registered before the vault opens, so no event can come too early to be seen. The callback
    // uses mu, changed and sentence_of of this object, so the fixture has to outlive the service's
    // last event.
    svc->SetEmitters(
        [this](const std::string& name, const Json& args) {
          if (name != "assist:sentence") return;
          std::lock_guard lock(mu);
          sentence_of = args[0]["id"].get<uint64_t>();
          changed.notify_all();
        },
        nullptr);
    coord = tavry::bench::OpenSettled(*svc, root);
    if (coord == nullptr) return;
    tavry::BindMethodTable(bindings, *svc);
    tavry::assist::Device device;
    device.endpoints.push_back(Endpoint("Home", fake.URL() + "/v1"));
    (void)tavry::assist::SaveDevice(*tavry::SettingsDir(), device);
    // The endpoint was built without an id, so the id is read back from the saved settings.
    endpoint_id = tavry::assist::LoadDevice(*tavry::SettingsDir()).device.endpoints[0].id;
  }
  ~Fixture() {
    // The fixture's own hold on the coordinator is dropped before the service shuts down. Shutdown
    // is called here because mu and changed, which the emitter uses, are destroyed before svc.
    coord.reset();
    svc->Shutdown();
  }
  static tavry::assist::Endpoint Endpoint(const std::string& name, const std::string& url) {
    tavry::assist::Endpoint e;
    e.name = name;
    e.kind = "llamacpp";
    e.base_url = url;
    e.model = "m";
    return e;
  }
  tavry::base::Result<Json> Call(const char* name, const Json& args) {
    // Some methods are bound as giving finished JSON text and others as giving a Json value. Text
    // is parsed here so that callers can treat both alike; the parse is part of the cost of a
    // Call.
    if (const auto* text = bindings.FindText(name)) {
      TAVRY_ASSIGN_OR_RETURN(std::string answer, (*text)({}, args));
      return Json::parse(answer);
    }
    return (*bindings.Find(name))({}, args);
  }
  // The answer as the shell sends it to the page.
  tavry::base::Result<std::string> Text(const char* name, const Json& args) {
    // Only for names bound as text methods, since the lookup is dereferenced straight away. The
    // answer is left unparsed, which keeps the parse out of BM_AssistState.
    return (*bindings.FindText(name))({}, args);
  }
  // A reply whose first chunk waits for the gate.
  void PushGated(int gate) {
    FakeEndpoint::Script s = FakeEndpoint::Events({kSentence, "[DONE]"});
    // The gate goes in front of every other step, so the fake can receive the request while the
    // reply is held back until Open is called with the same number.
    s.steps.insert(s.steps.begin(), FakeEndpoint::Gate(gate));
    fake.Push(s);
  }
};

using Shared = tavry::bench::Shared<Fixture>;
void CloseFixture() { Shared::Close(); }

void BM_AskFirstSentenceEvent(benchmark::State& state) {
  Fixture& f = Shared::Get();
  int gate = 0;
  for (auto _ : state) {
    f.PushGated(++gate);
    // Counted before asking, so that asked + 1 stands for this very request and not for one of an
    // earlier round.
    const size_t asked = f.fake.Requests().size();
    auto r = f.Call("Ask", {"which hotel near Termini", 1});
    // Tested before the wait below, since an ask that failed or found no passage may never reach
    // the fake.
    if (!r.ok() || (*r)["passages"] == 0) {
      state.SkipWithError(r.ok() ? "no passages" : r.error().Text().c_str());
      break;
    }
    const uint64_t id = (*r)["id"].get<uint64_t>();
    // The clock starts only once the request has arrived. Otherwise the time would also hold the
    // passage search and the connection, which the baseline does not share.
    f.fake.AwaitRequests(asked + 1);
    const Clock::time_point start = Clock::now();
    f.fake.Open(gate);
    std::unique_lock lock(f.mu);
    // The event may come before this wait begins. The stored id still shows it then, where a bare
    // notification would be lost; comparing ids also passes over sentences of earlier tasks.
    f.changed.wait(lock, [&] { return f.sentence_of == id; });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_AskFirstSentenceEvent)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AskFirstSentenceEvent_Baseline(benchmark::State& state) {
  Fixture& f = Shared::Get();
  tavry::assist::Client client(f.fake.URL() + "/v1", "", "m");
  // Both benchmarks use the same fake, so the gates here are numbered from 1001, apart from the
  // other's, which start at 1.
  int gate = 1000;
  for (auto _ : state) {
    f.PushGated(++gate);
    const size_t asked = f.fake.Requests().size();
    auto stream = client.Complete({}, {.messages = {{"user", "which hotel"}}});
    if (!stream.ok()) {
      state.SkipWithError(stream.error().Text().c_str());
      break;
    }
    f.fake.AwaitRequests(asked + 1);
    const Clock::time_point start = Clock::now();
    f.fake.Open(gate);
    auto first = stream->Next();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(first);
    // The rest of the reply is read to its end, so that the next round starts with a finished
    // stream. The time was already taken, so this does not count.
    while (stream->Next()) {
    }
  }
}
BENCHMARK(BM_AskFirstSentenceEvent_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond);

// 50 endpoints of this device and 50 records this person shared from elsewhere.
void FillState(Fixture& f) {
  // The library may call a benchmark function several times and two benchmarks fill the state, so
  // the work is done on the first call only.
  static bool filled = false;
  if (filled) return;
  filled = true;
  // Saving this device replaces the "Home" endpoint in the settings, which is why the agent
  // benchmarks call OnlyHome first.
  tavry::assist::Device device;
  for (int i = 0; i < 50; ++i) {
    device.endpoints.push_back(
        Fixture::Endpoint("Own " + std::to_string(i), "http://127.0.0.1:9/v" + std::to_string(i)));
  }
  (void)tavry::assist::SaveDevice(*tavry::SettingsDir(), device);
  auto* part = tavry::assistvault::AssistVault::Of(*f.coord);
  for (int i = 0; i < 50; ++i) {
    // Sixteen hex digits and the closing zero byte. For i = 10 the id is 000000000000a00a.
    char id[17];
    snprintf(id, sizeof id, "%016x", 0xa000 + i);
    const Json record = {{"id", id},
                         {"name", "Shared"},
                         {"baseURL", ""},
                         {"model", "m"},
                         {"sharedBy", part->SelfUserID()},
                         {"via", "device"},
                         {"device", std::string(32, 'e')}};
    (void)f.coord->records().WriteVaultSetting(std::string(tavry::assistvault::kSharedPrefix) + id,
                                               record.dump());
  }
}

void BM_AssistState(benchmark::State& state) {
  Fixture& f = Shared::Get();
  FillState(f);
  // Checks once, outside the timing, that all 50 own and 50 shared rows are there; a state with
  // fewer rows would look faster than it is.
  if (auto rows = f.Call("AssistState", Json::array());
      !rows.ok() || (*rows)["rows"].size() != 100) {
    state.SkipWithError("the state does not hold 100 rows");
    return;
  }
  for (auto _ : state) {
    auto r = f.Text("AssistState", Json::array());
    if (!r.ok()) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_AssistState)->Unit(benchmark::kMicrosecond);

void BM_AssistState_Baseline(benchmark::State& state) {
  Fixture& f = Shared::Get();
  FillState(f);
  auto* part = tavry::assistvault::AssistVault::Of(*f.coord);
  const std::string dir = *tavry::SettingsDir();
  for (auto _ : state) {
    // The settings are read from disk again in every round, so the baseline holds the file cost
    // and the offer, but no building of rows or JSON.
    auto loaded = tavry::assist::LoadDevice(dir);
    auto offer = part->AssistOffer();
    benchmark::DoNotOptimize(loaded);
    benchmark::DoNotOptimize(offer);
  }
}
BENCHMARK(BM_AssistState_Baseline)->Unit(benchmark::kMicrosecond);

const char kAgentQuestion[] = "which hotel near Termini";

tavry::assist::Endpoint HomeEndpoint() {
  // Takes the first endpoint on disk, so OnlyHome must have run before; after FillState alone it
  // would be "Own 0", which does not lead to the fake.
  return tavry::assist::LoadDevice(*tavry::SettingsDir()).device.endpoints.at(0);
}

void PushAnswer(Fixture& f) {
  // Needs no gate, since the agent benchmarks time the whole question. One push serves one
  // question.
  f.fake.Push(FakeEndpoint::Events(
      {kSentence, R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", "[DONE]"}));
}

// The device's settings as the fixture first wrote them: one endpoint at the fake.
void OnlyHome(Fixture& f) {
  // Written anew at the start of both agent benchmarks, because FillState may have overwritten the
  // settings in the same run.
  tavry::assist::Device device;
  device.endpoints.push_back(Fixture::Endpoint("Home", f.fake.URL() + "/v1"));
  (void)tavry::assist::SaveDevice(*tavry::SettingsDir(), device);
}

void BM_AskForAgent(benchmark::State& state) {
  Fixture& f = Shared::Get();
  OnlyHome(f);
  tavry::AgentAsker asker(*f.svc, f.svc->Rt({}));
  // Lets everything through, as options.keep does in the baseline, so both sides search the same
  // notes.
  const auto all = [](const std::string&) { return true; };
  for (auto _ : state) {
    PushAnswer(f);
    auto answer = asker.AskForAgent(kAgentQuestion, all);
    // An answer without sentences fails the run: it would mean that the reply was dropped and only
    // part of the work was timed.
    if (!answer.ok() || answer->sentences.empty()) {
      state.SkipWithError(answer.ok() ? "no sentence" : answer.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_AskForAgent)->Unit(benchmark::kMillisecond);

// The passage search and the answer task on a client of the same endpoint, nothing around them.
void BM_AskForAgent_Baseline(benchmark::State& state) {
  Fixture& f = Shared::Get();
  OnlyHome(f);
  auto v = f.svc->Stored({});
  if (!v.ok()) {
    state.SkipWithError(v.error().Text().c_str());
    return;
  }
  // Made once outside the loop, so the baseline's rounds do not include reading the settings.
  tavry::assist::Client client = tavry::assist::EndpointClient(HomeEndpoint());
  for (auto _ : state) {
    PushAnswer(f);
    tavry::vault::PageOptions options;
    options.keep = [](const std::string&) { return true; };
    auto found = (*v)->passages().Passages(kAgentQuestion, options);
    // The passages are numbered for the task from what the search found, and [c1] in the fake's
    // reply has to match one of them for the sentence to pass.
    const tavry::assist::AnswerTask task(kAgentQuestion, tavry::TaskPassages(*found));
    int sentences = 0;
    tavry::assist::SinkFunc sink([&](const tavry::assist::Result& r) {
      // The sink is handed results of several kinds; the test adds 1 for a sentence and 0 for
      // anything else.
      sentences += std::holds_alternative<tavry::assist::Sentence>(r);
    });
    auto ran = tavry::assist::Runner(client).Run({}, task, sink);
    if (ran.error || sentences == 0) {
      state.SkipWithError(ran.error ? ran.error->Text().c_str() : "no sentence");
      break;
    }
  }
}
BENCHMARK(BM_AskForAgent_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

// The shared fixture is closed through main and not left to static destruction, so the service is
// shut down in an orderly way.
TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
