// A directory plan over 5,000 people of an organisation and 5,000 directory people, against the
// same matching written plainly in the loop (both sides sorted by folded name, the keys in a hash
// map): at most 2x.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "directory/snapshot.h"
#include "orgs/directory_plan.h"

namespace {

using namespace tavry;

// Both sides have this many people. It must share no factor with 7919 or 104729, or the ids and
// names in World would repeat, and must stay above 4500 to leave anyone unbound. The int product i
// * 104729 fits only up to i = 20505.
constexpr int kPeople = 5000;

// 4,500 of the organisation's people bound (a tenth of those renamed in the directory, every
// twentieth disabled there), 500 unbound whose e-mail the directory holds; three groups.
struct World {
  directory::Snapshot snap{"csv", {}, {}};
  std::vector<orgs::DirPerson> table;
  orgs::DirectoryRules rules{"", {{"g0", "Zero"}, {"g1", "One"}, {"g2", "Two"}}, true};
  std::map<std::string, vsync::RealmGroup> groups;

  World() {
    for (int i = 0; i < kPeople; ++i) {
      // Multiplying modulo kPeople visits every number once in scattered order, so neither ids nor
      // names arrive sorted: i = 1 gives u02919 and "Person 04729".
      std::string id = fmt::format("u{:05}", (i * 7919) % kPeople);
      std::string name = fmt::format("Person {:05}", (i * 104729) % kPeople);
      std::string email = id + "@example.org";
      snap.people.push_back({id, id, email, i % 10 == 0 ? name + " Jr" : name, i % 20 != 0});
      orgs::DirPerson p;
      // The unsigned product wraps at 32 bits, and the odd factor keeps the values distinct; i = 1
      // gives 000000009e3779b1.
      p.invite = fmt::format("{:016x}", i * 2654435761u);
      p.member = "m" + p.invite;
      p.name = name;
      p.email = email;
      if (i < 4500) p.binding = directory::Key("csv", id);
      table.push_back(std::move(p));
    }
    // Members are picked by index, so this runs once all people are in place; person i joins group
    // i % 3.
    for (int g = 0; g < 3; ++g) {
      directory::Group group{fmt::format("g{}", g), "", {}};
      for (int i = g; i < kPeople; i += 3) group.members.push_back(snap.people[i].id);
      snap.groups.push_back(std::move(group));
    }
    if (!directory::Validate(snap).ok()) std::abort();
  }
};

// Built on the first call, which both benchmarks make before their timed loop, then shared
// read-only and never destroyed.
const World& TheWorld() {
  static const World* w = new World;
  return *w;
}

void BM_PlanDirectory(benchmark::State& state) {
  const World& w = TheWorld();
  for (auto _ : state) {
    orgs::DirectoryPlan plan = orgs::PlanDirectory(w.table, {.snap = w.snap,
                                                             .rules = w.rules,
                                                             .bindings = {},
                                                             .exempt = {},
                                                             .connector = nullptr,
                                                             .groups = &w.groups});
    benchmark::DoNotOptimize(plan.outcome.rows.data());
  }
}
BENCHMARK(BM_PlanDirectory)->Unit(benchmark::kMillisecond);

// Makes keys that ignore case and outer spaces: " Person 00001 " becomes "person 00001".
std::string Fold(std::string_view s) { return base::ToLower(base::TrimSpace(s)); }

// The baseline: the same matching, plainly.
void BM_PlainMatching(benchmark::State& state) {
  const World& w = TheWorld();
  for (auto _ : state) {
    std::vector<std::pair<std::string, size_t>> people, dir;
    for (size_t i = 0; i < w.table.size(); ++i) people.emplace_back(Fold(w.table[i].name), i);
    for (size_t i = 0; i < w.snap.people.size(); ++i) {
      dir.emplace_back(Fold(w.snap.people[i].name), i);
    }
    // Pairs compare by folded name, then by index, so equal names keep a fixed order.
    std::sort(people.begin(), people.end());
    std::sort(dir.begin(), dir.end());
    absl::flat_hash_map<std::string, size_t> bound, by_email;
    absl::flat_hash_map<std::string, size_t> by_name;
    for (const auto& [folded, i] : people) {
      if (!w.table[i].binding.empty()) bound.emplace(w.table[i].binding, i);
    }
    for (const auto& [folded, i] : dir) {
      // emplace keeps the first entry for a repeated key, so the lowest in sorted order wins.
      by_name.emplace(folded, i);
      by_email.emplace(Fold(w.snap.people[i].email), i);
    }
    size_t matched = 0;
    for (const auto& [folded, i] : people) {
      if (!w.table[i].binding.empty()) continue;
      // The || adds at most one per person, and the name is looked up only when the e-mail misses.
      // Here all 500 unbound people match by e-mail.
      matched += by_email.contains(Fold(w.table[i].email)) || by_name.contains(folded);
    }
    for (const auto& [folded, i] : dir) {
      const directory::Person& d = w.snap.people[i];
      auto b = bound.find(directory::Key("csv", d.id));
      // Counts bound people whose exact, unfolded name differs: the " Jr" on every tenth of 4,500
      // gives 450, so matched ends at 950.
      if (b != bound.end()) matched += d.name != w.table[b->second].name;
    }
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_PlainMatching)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
