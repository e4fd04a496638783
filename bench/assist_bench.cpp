// The chat-completions client's stream reading against libcurl reading the same body into
// nothing, the settings' load and save against nlohmann reading and writing the same JSON, and
// probing for local servers where none answers against waiting out the probe's own limit.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "assist/answer.h"
#include "assist/client.h"
#include "assist/fake_endpoint_test_util.h"
#include "assist/probe.h"
#include "assist/question.h"
#include "assist/settings.h"
#include "atomicfile/atomicfile.h"
#include "base/context.h"
#include "base/fs.h"
#include "base/trim_space.h"
#include "bench_dir.h"

namespace {

using tavry::assist::FakeEndpoint;

// The reply is 10,002 payloads: 10,000 text pieces, "word 0" to "word 9999", which come to 88,890
// bytes of text, then a stop chunk and the [DONE] marker.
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

// The script is built once, but pushed again in each round because a round makes one request. The
// push is timed here and in the curl baseline alike, so it weighs equally on both sides.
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
    // Next() only tells that no more pieces will come. Whether the stream ended well or broke off
    // is read from Err(), and so only after the loop has run dry.
    if (client.Err()) state.SkipWithError(client.Err()->Text().c_str());
  }
}
// Wall time is used because much of a round is spent waiting on the socket, which this thread's
// CPU time would leave out.
BENCHMARK(BM_CompleteStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl takes any return value other than the number of bytes handed over as a write error and
// aborts the transfer, so the full product has to be returned.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_CurlDiscardBaseline(benchmark::State& state) {
  FakeEndpoint fake;
  FakeEndpoint::Script script = TenThousandChunks();
  std::string url = fake.URL() + "/chat/completions";
  // Written out by hand, so the baseline pays for no JSON encoding, with the same message and
  // model as BM_CompleteStream sends.
  std::string body = R"({"messages":[{"content":"hi","role":"user"}],"model":"m","stream":true})";
  for (auto _ : state) {
    fake.Push(script);
    // An easy handle keeps its connections for reuse. A fresh handle per round therefore means a
    // fresh connection per round.
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // libcurl keeps only this pointer and does not copy the body, so the string must outlive
    // curl_easy_perform. Setting it also turns the request into a POST.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
  }
}
BENCHMARK(BM_CurlDiscardBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every entry differs in name, port, model and key. Number 7, for instance, is an "ollama"
// endpoint at port 11007 with model "model-7" and key "sk-7"; even numbers are "openai".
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
  // /dev/shm is held in memory on Linux, which keeps disk latency out of the figures.
  BenchDir dir("/dev/shm");
  (void)tavry::assist::SaveDevice(dir.path(), HundredEndpoints());
  for (auto _ : state) {
    tavry::assist::Loaded loaded = tavry::assist::LoadDevice(dir.path());
    // What was just loaded is what gets saved, so the settings keep their size from round to
    // round.
    if (!tavry::assist::SaveDevice(dir.path(), loaded.device).ok()) state.SkipWithError("save");
  }
}
BENCHMARK(BM_LoadSaveDevice)->Unit(benchmark::kMicrosecond);

void BM_NlohmannLoadSaveBaseline(benchmark::State& state) {
  BenchDir dir("/dev/shm");
  (void)tavry::assist::SaveDevice(dir.path(), HundredEndpoints());
  // SaveDevice spreads the settings over these two files, the keys apart from the rest. The
  // baseline has to read and write both to do the same amount of work.
  std::string device = dir.path() + "/assist.json", keys = dir.path() + "/assist-keys.json";
  for (auto _ : state) {
    nlohmann::json d = nlohmann::json::parse(tavry::base::ReadFile(device).value());
    nlohmann::json k = nlohmann::json::parse(tavry::base::ReadFile(keys).value());
    (void)tavry::atomicfile::WriteFile(device, d.dump(2), 0600);
    (void)tavry::atomicfile::WriteFile(keys, k.dump(2), 0600);
  }
}
BENCHMARK(BM_NlohmannLoadSaveBaseline)->Unit(benchmark::kMicrosecond);

// About 1,500 tokens of cited answer: sentences that pass, sentences that are dropped.
std::string LongReply() {
  std::string reply;
  // The size is tested only between rounds of 163 bytes (74 + 53 + 36, with "ü" taking two), so
  // the reply always ends on a whole sentence: 37 rounds, 6,031 bytes.
  while (reply.size() < 6000) {
    reply += "The hotel near Termini station was booked for three nights in April. [c1] ";
    reply += "Das Treffen findet jeden Montag im Büro statt. [c2] ";
    reply += "Something nobody wrote down at all. ";
  }
  return reply;
}

// The passages are numbered 1 and 2 to match the markers [c1] and [c2] in the replies, and they
// hold the words of the sentences that cite them. Changing one side without the other changes
// which sentences pass.
tavry::assist::AnswerTask BenchAnswerTask() {
  return tavry::assist::AnswerTask(
      "where", {{1, "a.md", "Rome", 0, 1,
                 "We booked the hotel near Termini station for three "
                 "nights in April."},
                {2, "b.md", "Berlin", 0, 1, "Das Treffen findet jeden Montag im Büro statt."}});
}

void ParseAnswer(benchmark::State& state, size_t piece) {
  std::string reply = LongReply();
  tavry::assist::AnswerTask task = BenchAnswerTask();
  for (auto _ : state) {
    // A parser carries the state of one reply from Feed to Feed, so each round needs a new one.
    auto parser = task.NewParser();
    size_t results = 0;
    for (size_t at = 0; at < reply.size(); at += piece) {
      // substr clamps the length, so the last piece may be shorter. With a piece of one byte, the
      // two bytes of "ü" arrive in separate calls.
      results += parser->Feed(std::string_view(reply).substr(at, piece)).size();
    }
    // Finish gives out what the parser was still holding when the text ran out; without it those
    // results would be missing from the count.
    results += parser->Finish().size();
    benchmark::DoNotOptimize(results);
  }
}
void BM_AnswerParserBytewise(benchmark::State& state) { ParseAnswer(state, 1); }
// A piece of 1,048,576 bytes is larger than the 6,031-byte reply, so the whole text goes in with
// one Feed, against 6,031 calls in the bytewise run.
void BM_AnswerParserWholeBaseline(benchmark::State& state) { ParseAnswer(state, 1 << 20); }
BENCHMARK(BM_AnswerParserBytewise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerParserWholeBaseline)->Unit(benchmark::kMicrosecond);

// A reply that keeps its last sentence open with 64 KiB of "[" and no "]": each byte must be
// looked at a bounded number of times, however the reply is cut.
void ParseOpenBracket(benchmark::State& state, size_t piece) {
  std::string reply = "The hotel near Termini station was booked. [c1] Yes. ";
  // With the 53 bytes before it the reply is 65,589 bytes long. A parser that went back to the
  // first "[" on every byte would look at about 2.1 billion bytes here, so rescanning shows up at
  // once as a gap between the bytewise and the whole run.
  reply.append(64 << 10, '[');
  tavry::assist::AnswerTask task = BenchAnswerTask();
  for (auto _ : state) {
    auto parser = task.NewParser();
    size_t results = 0;
    for (size_t at = 0; at < reply.size(); at += piece) {
      results += parser->Feed(std::string_view(reply).substr(at, piece)).size();
    }
    results += parser->Finish().size();
    benchmark::DoNotOptimize(results);
  }
}
void BM_AnswerParserOpenBracketBytewise(benchmark::State& state) { ParseOpenBracket(state, 1); }
void BM_AnswerParserOpenBracketWholeBaseline(benchmark::State& state) {
  ParseOpenBracket(state, 1 << 20);
}
BENCHMARK(BM_AnswerParserOpenBracketBytewise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerParserOpenBracketWholeBaseline)->Unit(benchmark::kMicrosecond);

std::vector<std::string> SearchTexts() {
  const char* samples[] = {"budget 2024 plan",     "how do I export a vault",
                           "in:Projects review",   "wie viel kostet das",
                           "rome trip hotel",      "pourquoi pas",
                           "meeting notes monday", "bu doğru mu",
                           "grocery list",         "onko valmis huomenna"};
  std::vector<std::string> texts;
  for (int i = 0; i < 10000; ++i)
    texts.push_back(samples[i % 10] + std::string(" ") + std::to_string(i));
  return texts;
}

void BM_IsQuestion(benchmark::State& state) {
  std::vector<std::string> texts = SearchTexts();
  for (auto _ : state) {
    size_t n = 0;
    // The bool adds 0 or 1, so n is the number of texts taken for questions.
    for (const std::string& t : texts) n += tavry::assist::IsQuestion(t);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_IsQuestion)->Unit(benchmark::kMicrosecond);

void BM_FirstWordLookupBaseline(benchmark::State& state) {
  std::vector<std::string> texts = SearchTexts();
  // The views point at string literals, which live as long as the program. Four of the ten samples
  // begin with one of these words, so a round counts 4,000; "bu doğru mu" is not caught by its
  // first word.
  std::unordered_set<std::string_view> words = {"how", "what", "wie", "pourquoi", "onko"};
  for (auto _ : state) {
    size_t n = 0;
    for (const std::string& t : texts) {
      std::string_view s = t;
      // Every text has a space before its number, so the cut is always at the first word. Being a
      // view, the lookup key needs no allocation.
      n += words.count(s.substr(0, s.find(' ')));
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_FirstWordLookupBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

// Loopback addresses where nothing listens.
std::vector<tavry::assist::Candidate> NothingListening() {
  std::vector<tavry::assist::Candidate> out;
  for (int i = 0; i < 3; ++i) {
    // The fake lives just long enough to be given a port. It is destroyed at the end of each pass,
    // and its address is kept with nobody behind it.
    auto fake = std::make_unique<FakeEndpoint>();
    out.push_back({"gone", fake->URL() + "/v1"});
  }
  return out;
}

// A port that takes connections into its backlog and never answers: a server that hangs.
class SilentPort {
 public:
  // The port is left at zero, so the kernel picks a free one at bind and getsockname reads it
  // back. After listen the kernel completes handshakes by itself; as accept is never called, a
  // client connects and then hears nothing.
  SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    (void)bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    (void)listen(fd_, 64);
    (void)getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentPort() { close(fd_); }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

 private:
  int fd_;
  int port_ = 0;
};

void WaitOutProbeLimit(benchmark::State& state) {
  for (auto _ : state) {
    // Sleeps for the probe's own constant, so the baselines follow when the limit is changed.
    tavry::base::SleepCtx({}, tavry::assist::kProbeWait);
  }
}

void BM_ProbeNothingListening(benchmark::State& state) {
  const std::vector<tavry::assist::Candidate> candidates = NothingListening();
  for (auto _ : state) {
    auto found = tavry::assist::Probe(candidates);
    if (!found.empty()) state.SkipWithError("something answered");
  }
}
BENCHMARK(BM_ProbeNothingListening)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProbeNothingListening_Baseline(benchmark::State& state) { WaitOutProbeLimit(state); }
BENCHMARK(BM_ProbeNothingListening_Baseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProbeSilentServers(benchmark::State& state) {
  // The sockets must stay open through the loop. Once closed, the ports would refuse connections,
  // and this would measure the same case as BM_ProbeNothingListening.
  SilentPort a, b, c;
  const std::vector<tavry::assist::Candidate> candidates = {
      {"a", a.URL()}, {"b", b.URL()}, {"c", c.URL()}};
  for (auto _ : state) {
    auto found = tavry::assist::Probe(candidates);
    if (!found.empty()) state.SkipWithError("something answered");
  }
}
// A round may last as long as the probe's limit, so the count is fixed at five and not left to the
// library, which would repeat until its minimum time is reached.
BENCHMARK(BM_ProbeSilentServers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProbeSilentServers_Baseline(benchmark::State& state) { WaitOutProbeLimit(state); }
BENCHMARK(BM_ProbeSilentServers_Baseline)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
