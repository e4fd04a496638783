// Finding the chat-completions servers that commonly run on the user's own machine, so the
// preferences page can offer them before the user types an address.
//
//   std::vector<Discovered> found = Probe(LocalCandidates());   // at most about a second
//
// A server that does not list its models in time is simply not found.
//
// Thread safety: any thread; each call makes its own clients.
#ifndef TAVRY_ASSIST_PROBE_H_
#define TAVRY_ASSIST_PROBE_H_

#include <chrono>
#include <string>
#include <vector>

#include "assist/http_limits.h"
#include "base/json_writer.h"

namespace tavry::assist {

struct Candidate {
  std::string name;
  std::string base_url;
};

// Ollama, LM Studio and llama-server on their usual loopback ports, in that order.
const std::vector<Candidate>& LocalCandidates();

// How long one probe may take: its context and its whole HTTP exchange.
inline constexpr std::chrono::milliseconds kProbeWait{800};
inline constexpr HttpLimits kProbeLimits{.whole = std::chrono::seconds(1)};

struct Discovered {
  std::string name;
  std::string base_url;
  std::vector<std::string> models;
};
void WriteJson(base::JsonWriter& w, const Discovered& d);

// Asks every candidate for its models at once, with no key; the ones that answered, in the order
// they answered.
std::vector<Discovered> Probe(const std::vector<Candidate>& candidates);

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_PROBE_H_
