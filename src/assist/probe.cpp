/*
 * Asks several servers at once which models they list and gathers the answers in one vector. Each
 * candidate gets a thread and a client of its own; the threads share only the result vector,
 * guarded by a mutex, and are all joined before it is returned.
 */
#include "assist/probe.h"

#include <thread>

#include "assist/client.h"
#include "base/mutex.h"

namespace tavry::assist {

const std::vector<Candidate>& LocalCandidates() {
  // Never deleted, so the returned reference stays valid even while static objects are destroyed
  // at exit.
  static const auto* candidates = new std::vector<Candidate>{
      {"Ollama on this machine", "http://127.0.0.1:11434/v1"},
      {"LM Studio on this machine", "http://127.0.0.1:1234/v1"},
      {"llama-server on this machine", "http://127.0.0.1:8080/v1"},
  };
  return *candidates;
}

void WriteJson(base::JsonWriter& w, const Discovered& d) {
  w.BeginObject().Field("name", d.name).Field("baseURL", d.base_url);
  w.Field("models", d.models).EndObject();
}

std::vector<Discovered> Probe(const std::vector<Candidate>& candidates) {
  base::Mutex mu;
  std::vector<Discovered> found;
  {
    // Declared after the mutex and the vector they use; leaving this block joins every thread.
    std::vector<std::jthread> probes;
    probes.reserve(candidates.size());
    for (const Candidate& c : candidates) {
      probes.emplace_back([&mu, &found, &c] {
        Client client(c.base_url, "", "");
        client.SetLimits(kProbeLimits);
        const base::Context ctx{{}, base::Context::Clock::now() + kProbeWait};
        base::Result<Description> d = client.Describe(ctx);
        if (!d.ok()) return;
        base::MutexLock lock(mu);
        found.push_back({c.name, c.base_url, std::move(d->models)});
      });
    }
  }
  return found;
}

}  // namespace tavry::assist
