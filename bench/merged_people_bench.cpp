// Merged people over a 1,000-member scope whose members form 500 mutual pairs, beside its two
// parts done bare: a plain loop of the same 1,000 Ed25519 verifications, and a union-find over
// the 500 pairs' ids.
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/merged_people.h"
#include "notedoc/manifest/profiles.h"

namespace tavry::notedoc {
namespace {

// Must stay even, since each index is paired with its neighbour, and at most 65,536, since only
// two seed bytes carry the index.
constexpr int kMembers = 1000;
const std::string kScope = "00112233445566778899aabbccddeeff";

// Filled once by Built() and shared by the three benchmarks. Entry i of keys, bindings and sigs
// belongs to member i, so the three must grow together; pairs holds each couple once.
struct Scope {
  Doc profiles = Doc::New();
  MemberMap members;
  std::vector<std::pair<std::string, std::string>> pairs;
  // The plain-loop baseline: each declaration's key, binding and signature.
  std::vector<ByteString> keys, bindings, sigs;
};

// Member 2k and 2k+1 declare each other the same person.
Scope& Built() {
  static Scope* scope = [] {
    auto* s = new Scope;
    std::vector<base::Ed25519Pair> keys;
    std::vector<std::string> ids;
    for (int i = 0; i < kMembers; ++i) {
      std::array<uint8_t, 32> seed{};
      // The index goes in low byte first, so member 259 gets bytes 3 and 1. Distinct seeds give
      // distinct keys, and the same ones on every run.
      seed[0] = static_cast<uint8_t>(i);
      seed[1] = static_cast<uint8_t>(i >> 8);
      keys.push_back(base::Ed25519FromSeed(seed));
      ByteString pub(keys[i].pub.begin(), keys[i].pub.end());
      ids.push_back(UserIDHex(pub));
      s->members[ids[i]] = Member{.id = ids[i], .sign_pub = pub, .role = "writer"};
    }
    // A second pass, because member 6 names member 7, whose id must already exist: i ^ 1 turns 6
    // into 7 and 7 into 6.
    for (int i = 0; i < kMembers; ++i) {
      const std::string& other = ids[i ^ 1];
      ProfileField f{.person = ids[i],
                     .field = std::string(kSameAsPrefix) + other,
                     .value = other,
                     .at = 1000};
      f = SignSelfField(kScope, keys[i].priv.span(), f);
      (void)PutSelfField(s->profiles, f);
      s->keys.push_back(s->members[ids[i]].sign_pub);
      s->bindings.push_back(FieldBinding(kSelfFieldLabel, kScope, f));
      s->sigs.push_back(f.sig);
      if (i % 2 == 0) s->pairs.emplace_back(ids[i], other);
    }
    return s;
  }();
  return *scope;
}

void BM_Merged(benchmark::State& state) {
  Scope& s = Built();
  for (auto _ : state) {
    MergedPeople merged = Merged(s.profiles, kScope, s.members);
    // Without this check, a run in which declarations were refused would still report a time, for
    // less work.
    if (merged.size() != kMembers) state.SkipWithError("not every member merged");
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BM_Merged)->Unit(benchmark::kMillisecond);

void BM_PlainVerifications(benchmark::State& state) {
  Scope& s = Built();
  for (auto _ : state) {
    int ok = 0;
    for (size_t i = 0; i < s.sigs.size(); ++i) {
      ok += base::Ed25519Verify(s.keys[i], s.bindings[i], s.sigs[i]);
    }
    if (ok != kMembers) state.SkipWithError("a declaration did not verify");
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_PlainVerifications)->Unit(benchmark::kMillisecond);

void BM_BareUnionFind(benchmark::State& state) {
  Scope& s = Built();
  for (auto _ : state) {
    std::map<std::string, std::string> parent;
    auto find = [&](const std::string& a) {
      // An id met for the first time becomes its own root; a known one keeps its parent. The walk
      // ends at the entry that is its own parent, here at most one step away, since no two pairs
      // share an id.
      std::string r = parent.try_emplace(a, a).first->first;
      while (parent[r] != r) r = parent[r];
      return r;
    };
    for (const auto& [a, b] : s.pairs) {
      std::string ra = find(a), rb = find(b);
      if (ra != rb) parent[ra] = rb;
    }
    std::map<std::string, std::vector<std::string>> groups;
    // Each id is already in parent, so find adds nothing during this walk; the result is 500
    // groups of two.
    for (const auto& entry : parent) groups[find(entry.first)].push_back(entry.first);
    benchmark::DoNotOptimize(groups);
  }
}
BENCHMARK(BM_BareUnionFind)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavry::notedoc

BENCHMARK_MAIN();
