// The serving device's check of a relayed ask against the least such a check can do (compare the
// prompt, add up the lengths), and the relay's answer parts written and read against nlohmann
// writing and reading the same object.
#include <benchmark/benchmark.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "assist/prompts.h"
#include "assist/relay.h"

namespace {

using tavry::assist::RelayAsk;
using tavry::assist::RelayDelta;

// The system message is the exact text of Prompt("cleanup"), since the prompt is what the check
// compares. Dictated text is added 14 bytes at a time until both together come to about 128 KiB.
RelayAsk CleanupAsk() {
  RelayAsk ask;
  ask.endpoint = "0123456789abcdef";
  ask.kind = "complete";
  std::string prompt(tavry::assist::Prompt("cleanup"));
  std::string text;
  while (text.size() + prompt.size() + 12 < 128 * 1024) text += "dictated word ";
  ask.messages = {{"system", prompt}, {"user", text}};
  return ask;
}

void BM_PinRelay128K(benchmark::State& state) {
  RelayAsk ask = CleanupAsk();
  for (auto _ : state) {
    // The ask is moved in and its messages are moved back below, so the caller's side adds no copy
    // of 128 KiB to the timing.
    auto r = tavry::assist::PinRelay(std::move(ask));
    benchmark::DoNotOptimize(r->max_tokens);
    ask.messages = std::move(r->messages);  // handed back for the next round
  }
}
BENCHMARK(BM_PinRelay128K);

void BM_PinRelay128KMemcmpBaseline(benchmark::State& state) {
  RelayAsk ask = CleanupAsk();
  std::string_view prompt = tavry::assist::Prompt("cleanup");
  for (auto _ : state) {
    // CleanupAsk puts the system prompt first, so index 0 is the message to compare.
    const std::string& first = ask.messages[0].content;
    // The sizes are compared first, so memcmp never reads past the end of a shorter message.
    bool same = first.size() == prompt.size() &&
                std::memcmp(first.data(), prompt.data(), prompt.size()) == 0;
    size_t total = 0;
    for (const auto& m : ask.messages) total += m.content.size();
    benchmark::DoNotOptimize(same);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PinRelay128KMemcmpBaseline);

// The parts of one reply: short text pieces, then the last part with usage.
std::vector<RelayDelta> ReplyParts() {
  std::vector<RelayDelta> parts;
  for (int i = 0; i < 64; ++i) {
    RelayDelta d;
    d.text = "word " + std::to_string(i) + " of the answer, ";
    parts.push_back(d);
  }
  RelayDelta last;
  last.done = true;
  // The values are given by position, so a change in the order of Usage's fields would shift them.
  last.usage = tavry::assist::Usage{812, 64, 31.5, 402.25, 0, "stop"};
  parts.push_back(last);
  return parts;
}

// Empty fields are left out: a text piece becomes {"text":"word 0 of the answer, "}, and the last
// part holds only "done" and "usage".
nlohmann::json AsJson(const RelayDelta& d) {
  nlohmann::json o = nlohmann::json::object();
  if (!d.text.empty()) o["text"] = d.text;
  if (d.done) o["done"] = true;
  if (d.usage) {
    o["usage"] = {{"PromptTokens", d.usage->prompt_tokens},
                  {"CompletionTokens", d.usage->completion_tokens},
                  {"PromptMS", d.usage->prompt_ms},
                  {"CompletionMS", d.usage->completion_ms},
                  {"ReasoningChars", d.usage->reasoning_chars},
                  {"Finish", d.usage->finish}};
  }
  return o;
}

void BM_RelayDeltaRoundTrip(benchmark::State& state) {
  std::vector<RelayDelta> parts = ReplyParts();
  for (auto _ : state) {
    for (const RelayDelta& d : parts) {
      auto back = tavry::assist::DecodeRelayDelta(tavry::assist::EncodeRelayDelta(d));
      benchmark::DoNotOptimize(back->text.size());
    }
  }
  // One round handles 65 parts, 64 with text and the closing one, so the rate reads as parts per
  // second and compares directly with the baseline's.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parts.size()));
}
BENCHMARK(BM_RelayDeltaRoundTrip);

void BM_RelayDeltaNlohmannBaseline(benchmark::State& state) {
  std::vector<nlohmann::json> parts;
  // The objects are built before the loop, so only dump and parse are timed, not the filling of
  // the fields.
  for (const RelayDelta& d : ReplyParts()) parts.push_back(AsJson(d));
  for (auto _ : state) {
    for (const nlohmann::json& o : parts) {
      nlohmann::json back = nlohmann::json::parse(o.dump());
      benchmark::DoNotOptimize(back.size());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parts.size()));
}
BENCHMARK(BM_RelayDeltaNlohmannBaseline);

}  // namespace

BENCHMARK_MAIN();
