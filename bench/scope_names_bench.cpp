// A name looked up in the name cache once it is there, beside the bare map find under a mutex
// that the cache stands on, over 10,000 names in 40 scopes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/crypto.h"
#include "base/mutex.h"
#include "membership/name_cache.h"
#include "vsync/ids/ids.h"

namespace {

using tavry::membership::NameCache;
using tavry::membership::ResolvedName;

constexpr int kScopes = 40;
constexpr int kNames = 10'000;

struct Keys {
  std::vector<std::pair<tavry::vsync::ScopeID, std::string>> keys;
  Keys() {
    for (int i = 0; i < kNames; ++i) {
      tavry::vsync::ScopeID scope{};
      // Pair i takes scope i % 40 and a member id whose first two bytes hold i, high byte first,
      // so the 10,000 pairs are distinct: i = 300 gives scope 20 and a member starting 01 2c. Two
      // bytes keep ids distinct up to 65,536 names.
      scope[15] = static_cast<uint8_t>(i % kScopes);
      std::array<uint8_t, 16> member{};
      member[0] = static_cast<uint8_t>(i >> 8);
      member[1] = static_cast<uint8_t>(i);
      keys.emplace_back(scope, tavry::base::Hex(member));
    }
  }
};

const Keys& TheKeys() {
  static const Keys k;
  return k;
}

void BM_CachedName(benchmark::State& state) {
  NameCache cache;
  const Keys& k = TheKeys();
  for (const auto& [scope, subject] : k.keys) {
    // Asks for each key once before timing, so the loop below repeats lookups the cache has
    // already been given.
    cache.Get(scope, subject, [] { return ResolvedName{"Ann", true}; });
  }
  size_t i = 0;
  for (auto _ : state) {
    // Walks the keys in order and wraps after the last, so successive lookups hit different
    // entries.
    const auto& [scope, subject] = k.keys[i++ % k.keys.size()];
    benchmark::DoNotOptimize(cache.Get(scope, subject, [] {
      return ResolvedName{"missed", false};
    }));
  }
}
BENCHMARK(BM_CachedName);

void BM_CachedName_Baseline(benchmark::State& state) {
  tavry::base::Mutex mu;
  absl::flat_hash_map<std::pair<tavry::vsync::ScopeID, std::string>, ResolvedName> by;
  const Keys& k = TheKeys();
  for (const auto& key : k.keys) by[key] = ResolvedName{"Ann", true};
  size_t i = 0;
  for (auto _ : state) {
    const auto& key = k.keys[i++ % k.keys.size()];
    ResolvedName copy;
    {
      tavry::base::MutexLock lock(mu);
      // The iterator is dereferenced without an end check; this holds because the map was filled
      // from the same key list. The value is copied while the lock is held.
      copy = by.find(key)->second;
    }
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CachedName_Baseline);

}  // namespace

BENCHMARK_MAIN();
