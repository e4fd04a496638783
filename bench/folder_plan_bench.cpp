// The vault's folder plan and a group change's preview over 2,000 folders, 300 members and 40
// groups: the plan beside the bare loop of one rights step per folder it stands on, and the
// preview of a group of 50 beside the two plans it compares.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/crypto.h"
#include "made_ids.h"
#include "membership/rights/bindings.h"
#include "membership/rights/folder_plan.h"
#include "membership/rights/group_plans.h"
#include "membership/rights/group_sentences.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/rights.h"
#include "membership/rights/rule_table.h"
#include "notedoc/manifest/member_cert.h"

namespace {

using namespace tavry::membership::rights;  // NOLINT: a benchmark of this one package

// Times the rights plan of a made vault and a group change's preview, pairing both with a cheaper
// baseline. A function-local static builds the signed document, the folder registry and the rule
// table once, and the four benchmarks then read it as const. They fetch it before their timing
// loops, so the 1,540 signatures made in setup stay out of the figures. Both sides of a pair must
// keep using the same table and registry for their times to be comparable.
const char* const kRoles[] = {"reader", "commenter", "writer", "admin"};

// Answers with constants, so a plan's time holds no scope lookup. No folder counts as already
// scoped.
class NoScopes final : public FoundedScopes {
 public:
  bool AlreadyScoped(const FolderAudience&) const override { return false; }
  std::string ScopeCarrying(std::string_view) const override { return "home"; }
};

// 20 top-level folders, each with 9 children of 10 children: 2,000 folders. Every tenth folder
// holds three person rules and a rule of one of the 40 groups; group 0 has rules at 50 folders.
struct Vault {
  Membership doc;
  FolderMap registry;
  std::vector<std::string> people;
  RuleTable table;

  Vault() {
    doc.scope_hex = Hex16(0, 's');
    // The pair is random, so the owner's id differs from run to run, while the other members' ids
    // depend on their index alone.
    const tavry::base::Ed25519Pair owner = tavry::base::Ed25519Random();
    const std::string owner_id = tavry::notedoc::UserIDHex(owner.pub);
    doc.founder = Bytes(owner.pub.begin(), owner.pub.end());
    for (int i = 0; i < 300; ++i) {
      Member m;
      m.id = i == 0 ? owner_id : Hex16(i, 'm');
      m.sign_pub = i == 0 ? doc.founder : Bytes(32, static_cast<uint8_t>(i));
      m.role = i == 0 ? "owner" : kRoles[i % 4];
      m.added_by = owner_id;
      m.added_at = 1 + i;
      // Signed last, since the binding is taken from the member as filled in so far, together with
      // the scope set above.
      m.cert = SignBinding(owner.priv.span(), MemberBinding(doc.scope_hex, m));
      doc.members[m.id] = m;
      // Keeps people[i] equal to member i, which the rules, the groups and the preview rely on to
      // pick people by index.
      people.push_back(m.id);
    }
    int n = 0;
    // Folders are numbered parent first: t0 is 0, t0/c0 is 1, its children are 2 to 11 and t0/c1
    // is 12. A top-level folder and its descendants make 100, so t1 is 100 and every top-level
    // folder holds rules.
    auto add = [&](const std::string& path) {
      const std::string id = Hex16(n, 'f');
      registry[id] = FolderEntry{path, 0, 1};
      if (n % 10 == 0) {
        // Folder 10 gets rules for people 10, 17 and 24, as reader, commenter and writer.
        for (int r = 0; r < 3; ++r) Rule(owner, owner_id, id, people[(n + r * 7) % 300], r, false);
        // Folders 0 to 490 take group 0; after that the tens wrap at 40, so folder 500 takes group
        // 10 and folder 800 comes back to group 0.
        const int group = n / 10 < 50 ? 0 : (n / 10) % 40;
        Rule(owner, owner_id, id, Hex16(group, 'g'), n, true);
      }
      ++n;
    };
    for (int t = 0; t < 20; ++t) {
      const std::string top = "t" + std::to_string(t);
      add(top);
      for (int c = 0; c < 9; ++c) {
        const std::string child = top + "/c" + std::to_string(c);
        add(child);
        for (int g = 0; g < 10; ++g) add(child + "/g" + std::to_string(g));
      }
    }
    for (int g = 0; g < 40; ++g) {
      Group group{Hex16(g, 'g'), "group " + std::to_string(g), owner_id, 50, {}, {}};
      group.sig = SignBinding(owner.priv.span(), GroupBinding(doc.scope_hex, group));
      doc.groups.push_back(group);
      for (int p = 0; p < 10; ++p) {
        // Group 0 holds people 0 to 9, the owner among them. Group 30 wraps round to person 0
        // again, so groups 30 to 39 overlap with 0 to 9.
        GroupMember gm{group.id, people[(g * 10 + p) % 300], owner_id, 60, {}, {}};
        gm.sig = SignBinding(owner.priv.span(), GroupMemberBinding(doc.scope_hex, gm));
        doc.group_members.push_back(gm);
      }
    }
    // Must come last: the table is derived from the members, rules and groups filled in above.
    table = RuleTableOf(doc, {});
  }

  // The label signed differs between group and person rules, and must match the map the rule is
  // put in. Taking r modulo 3 means that no rule grants admin.
  void Rule(const tavry::base::Ed25519Pair& owner, const std::string& owner_id,
            const std::string& folder, const std::string& member, int r, bool group) {
    FolderRule rule{folder, member, r % 3 != 0, kRoles[r % 3], owner_id, 100 + r, {}, {}};
    rule.sig = SignBinding(
        owner.priv.span(),
        FolderRuleBinding(group ? kFolderGroupRuleLabel : kFolderRuleLabel, doc.scope_hex, rule));
    (group ? doc.group_rules : doc.rules)[folder].push_back(rule);
  }
};

const Vault& TheVault() {
  static const Vault v;
  return v;
}

void BM_Plan(benchmark::State& state) {
  const Vault& v = TheVault();
  for (auto _ : state) benchmark::DoNotOptimize(PlanWith(v.table, v.registry, NoScopes()));
}
BENCHMARK(BM_Plan)->Unit(benchmark::kMillisecond);

// One rights step per folder, from its parent's rights, in the plan's order.
void BM_Plan_Baseline(benchmark::State& state) {
  const Vault& v = TheVault();
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& [id, e] : v.registry) order.emplace_back(id, e.path);
  // Parents have to come before their children, or the lookup below would miss them and start from
  // the root's rights. Sorting stays untimed.
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return ShallowerFirst(a.second, b.second); });
  for (auto _ : state) {
    const FolderRights root = RootRights(v.table);
    absl::flat_hash_map<std::string, FolderRights> by_path;
    for (const auto& [id, path] : order) {
      auto parent = by_path.find(std::string(FolderPart(path)));
      // The step is worked out before emplace can rehash the map, so the reference to the parent's
      // rights is still valid when read.
      by_path.emplace(
          path, RightsStep(v.table, parent == by_path.end() ? root : parent->second, {id, path}));
    }
    benchmark::DoNotOptimize(by_path);
  }
}
BENCHMARK(BM_Plan_Baseline)->Unit(benchmark::kMillisecond);

// Group 0 grows from 10 people to 50: the table with the group changed, both plans, and every
// step of the preview.
void BM_GroupPreview(benchmark::State& state) {
  const Vault& v = TheVault();
  const GroupSet& now = v.table.groups.at(Hex16(0, 'g'));
  std::map<std::string, int> wanted = now.people;
  // Emplace ignores a key already present, so the loop counts distinct people: from 10 members it
  // adds people 100 to 139.
  for (int p = 100; wanted.size() < 50; ++p) wanted.emplace(v.people[p], 6);
  GroupStepInputs in;
  in.kind = GroupChangeKind::kNone;
  in.old_name = in.new_name = now.name;
  for (const auto& [key, cap] : wanted) {
    if (!now.people.count(key)) in.joining.push_back(key);
  }
  for (auto _ : state) {
    const FolderPlan before = PlanWith(v.table, v.registry, NoScopes());
    const FolderPlan after = PlanWith(WithGroup(v.table, Hex16(0, 'g'), now.name, wanted, false),
                                      v.registry, NoScopes());
    // The plans live for one iteration, so both pointers are set anew before GroupSteps reads
    // them.
    in.before = &before;
    in.after = &after;
    benchmark::DoNotOptimize(GroupSteps(in, [](const std::string& key) { return key; }));
  }
}
BENCHMARK(BM_GroupPreview)->Unit(benchmark::kMillisecond);

// Plans the unchanged table twice, leaving out the changed table and the steps that the preview
// adds.
void BM_GroupPreview_Baseline(benchmark::State& state) {
  const Vault& v = TheVault();
  for (auto _ : state) {
    benchmark::DoNotOptimize(PlanWith(v.table, v.registry, NoScopes()));
    benchmark::DoNotOptimize(PlanWith(v.table, v.registry, NoScopes()));
  }
}
BENCHMARK(BM_GroupPreview_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
