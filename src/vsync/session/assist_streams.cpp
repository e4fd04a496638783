/*
 * Keeps served streams in a multimap under one mutex; Done takes out a single finished stream,
 * while Stop leaves its entries in place.
 */
#include "vsync/session/assist_streams.h"

#include <vector>

#include "base/mutex.h"

namespace tavry::vsync {

void AssistStreams::Start(uint64_t ask, std::stop_source cancel) {
  base::MutexLock lock(mu_);
  on_.emplace(ask, std::move(cancel));
}

void AssistStreams::Done(uint64_t ask, const std::stop_source& cancel) {
  base::MutexLock lock(mu_);
  auto [first, last] = on_.equal_range(ask);
  for (auto it = first; it != last; ++it) {
    // Stop sources are equal when they share one stop state, so a second stream under the same
    // number stays registered.
    if (it->second == cancel) {
      on_.erase(it);
      return;
    }
  }
}

void AssistStreams::Stop(uint64_t ask) {
  std::vector<std::stop_source> stopping;
  {
    base::MutexLock lock(mu_);
    auto [first, last] = on_.equal_range(ask);
    for (auto it = first; it != last; ++it) stopping.push_back(it->second);
  }
  // Stop callbacks run on this thread inside request_stop, and one that calls Done needs mu_.
  for (std::stop_source& source : stopping) source.request_stop();
}

void AssistStreams::StopAll() {
  base::MutexLock lock(mu_);
  for (auto& [ask, source] : on_) source.request_stop();
  on_.clear();
}

}  // namespace tavry::vsync
