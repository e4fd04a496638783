// Rights over a vault's membership: building the rule table of 500 members, 2,000 rules and 50
// groups, beside verifying the same signatures in a loop; the change authority's write question
// in a vault without rules, beside one hash-map find; the rights along 8 folders of 500 members,
// beside copying the seven maps of the rights 8 times; the agent ceiling along the same 8
// folders among 1,000 ceilings, beside the rights along them.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/crypto.h"
#include "made_ids.h"
#include "membership/rights/agent_ceiling.h"
#include "membership/rights/bindings.h"
#include "membership/rights/folder_role.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/rights.h"
#include "membership/rights/rule_table.h"
#include "notedoc/manifest/member_cert.h"

namespace {

using namespace tavry::membership::rights;  // NOLINT: a benchmark of this one package

struct Signer {
  std::string id;
  tavry::base::Ed25519Pair keys;
  Bytes Pub() const { return Bytes(keys.pub.begin(), keys.pub.end()); }
};

// One membership; every signed message is also kept for the baseline.
struct Lab {
  Membership doc;
  Signer owner;
  std::vector<std::string> ids;
  std::vector<Bytes> messages, pubs, sigs;

  void Keep(const Bytes& msg, const Bytes& pub, const Bytes& sig) {
    messages.push_back(msg);
    pubs.push_back(pub);
    sigs.push_back(sig);
  }
};

const char* const kRoles[] = {"reader", "commenter", "writer", "admin"};

Lab MakeLab(int members, int folders, int rules_per_folder, int groups) {
  Lab lab;
  lab.doc.scope_hex = Hex16(0, 's');
  const auto owner_keys = tavry::base::Ed25519Random();
  // The founder's id is its key's user id: the chain walk finds the founder by it.
  const Signer owner{tavry::notedoc::UserIDHex(owner_keys.pub), owner_keys};
  lab.owner = owner;
  lab.doc.founder = owner.Pub();
  for (int i = 0; i < members; ++i) {
    const Signer s = i == 0 ? owner : Signer{Hex16(i, 'm'), tavry::base::Ed25519Random()};
    Member m;
    m.id = s.id;
    m.sign_pub = s.Pub();
    m.role = i == 0 ? "owner" : kRoles[i % 4];
    m.added_by = owner.id;
    m.added_at = 1 + i;
    const Bytes msg = MemberBinding(lab.doc.scope_hex, m);
    m.cert = SignBinding(owner.keys.priv.span(), msg);
    lab.Keep(msg, owner.Pub(), m.cert);
    lab.doc.members[m.id] = m;
    lab.ids.push_back(m.id);
  }
  for (int f = 0; f < folders; ++f) {
    for (int r = 0; r < rules_per_folder; ++r) {
      FolderRule rule;
      rule.folder = Hex16(f, 'f');
      rule.member = lab.ids[(f * rules_per_folder + r) % members];
      rule.allow = r % 3 != 0;
      rule.role = kRoles[r % 3];
      rule.set_by = owner.id;
      rule.at = 100 + r;
      const Bytes msg = FolderRuleBinding(kFolderRuleLabel, lab.doc.scope_hex, rule);
      rule.sig = SignBinding(owner.keys.priv.span(), msg);
      lab.Keep(msg, owner.Pub(), rule.sig);
      lab.doc.rules[rule.folder].push_back(rule);
    }
  }
  for (int g = 0; g < groups; ++g) {
    Group group;
    group.id = Hex16(g, 'g');
    group.name = "group";
    group.by = owner.id;
    group.at = 50;
    Bytes msg = GroupBinding(lab.doc.scope_hex, group);
    group.sig = SignBinding(owner.keys.priv.span(), msg);
    lab.Keep(msg, owner.Pub(), group.sig);
    lab.doc.groups.push_back(group);
    for (int p = 0; p < 10; ++p) {
      GroupMember gm;
      gm.group = group.id;
      gm.person = lab.ids[(g * 10 + p) % members];
      gm.by = owner.id;
      gm.at = 60;
      msg = GroupMemberBinding(lab.doc.scope_hex, gm);
      gm.sig = SignBinding(owner.keys.priv.span(), msg);
      lab.Keep(msg, owner.Pub(), gm.sig);
      lab.doc.group_members.push_back(gm);
    }
  }
  return lab;
}

const Lab& BigLab() {
  static const Lab lab = MakeLab(500, 200, 10, 50);
  return lab;
}

void BM_RuleTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RuleTableOf(BigLab().doc, {}));
}
BENCHMARK(BM_RuleTable)->Unit(benchmark::kMillisecond);

void BM_RuleTable_Baseline(benchmark::State& state) {
  const Lab& lab = BigLab();
  for (auto _ : state) {
    int ok = 0;
    for (size_t i = 0; i < lab.messages.size(); ++i)
      ok += tavry::base::Ed25519Verify(lab.pubs[i], lab.messages[i], lab.sigs[i]);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_RuleTable_Baseline)->Unit(benchmark::kMillisecond);

std::optional<Chain> NoChain() { return std::nullopt; }

void BM_AllowsWriteNoRules(benchmark::State& state) {
  static const RuleTable table = RuleTableOf(MakeLab(500, 0, 0, 0).doc, {});
  const std::string author = Hex16(7, 'm');
  for (auto _ : state) benchmark::DoNotOptimize(FolderAllowsWrite(table, author, NoChain));
}
BENCHMARK(BM_AllowsWriteNoRules);

void BM_AllowsWriteNoRules_Baseline(benchmark::State& state) {
  absl::flat_hash_map<std::string, int> map;
  for (int i = 0; i < 500; ++i) map[Hex16(i, 'm')] = i;
  const std::string author = Hex16(7, 'm');
  for (auto _ : state) benchmark::DoNotOptimize(map.find(author));
}
BENCHMARK(BM_AllowsWriteNoRules_Baseline);

// Eight nested folders, each with its ten rules.
std::vector<FolderStep> EightLevels() {
  std::vector<FolderStep> chain;
  std::string path;
  for (int f = 0; f < 8; ++f) {
    path += (f ? "/" : "") + std::string("d") + std::to_string(f);
    chain.push_back({Hex16(f, 'f'), path});
  }
  return chain;
}

void BM_RightsAlong(benchmark::State& state) {
  static const RuleTable table = RuleTableOf(MakeLab(500, 8, 10, 0).doc, {});
  const auto chain = EightLevels();
  for (auto _ : state) benchmark::DoNotOptimize(RightsAlong(table, chain));
}
BENCHMARK(BM_RightsAlong)->Unit(benchmark::kMicrosecond);

void BM_RightsAlong_Baseline(benchmark::State& state) {
  static const RuleTable table = RuleTableOf(MakeLab(500, 8, 10, 0).doc, {});
  const FolderRights root = RootRights(table);
  for (auto _ : state) {
    FolderRights r = root;
    for (int i = 0; i < 8; ++i) {
      FolderRights next = r;
      r = std::move(next);
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RightsAlong_Baseline)->Unit(benchmark::kMicrosecond);

// The rights lab of BM_RightsAlong with 1,000 agent ceilings signed by its owner: one on each of
// the 8 folders of the chain, the rest on folders beside it.
const RuleTable& CeilingTable() {
  static const RuleTable table = [] {
    Lab lab = MakeLab(500, 8, 10, 0);
    for (int f = 0; f < 1000; ++f) {
      FolderRule c;
      c.folder = Hex16(f, 'f');
      c.member = std::string(kAgentsMember);
      c.allow = f % 2 == 0;
      c.role = c.allow ? "reader" : "";
      c.set_by = lab.owner.id;
      c.at = 500;
      c.sig = SignBinding(lab.owner.keys.priv.span(),
                          FolderRuleBinding(kAgentCeilingLabel, lab.doc.scope_hex, c));
      lab.doc.agent_rules[c.folder].push_back(c);
    }
    return RuleTableOf(lab.doc, {});
  }();
  return table;
}

void BM_CeilingAlong(benchmark::State& state) {
  const RuleTable& table = CeilingTable();
  const auto chain = EightLevels();
  for (auto _ : state) benchmark::DoNotOptimize(AgentCeilingAlong(table, chain));
}
BENCHMARK(BM_CeilingAlong)->Unit(benchmark::kMicrosecond);

void BM_CeilingAlong_Baseline(benchmark::State& state) {
  const RuleTable& table = CeilingTable();
  const auto chain = EightLevels();
  for (auto _ : state) benchmark::DoNotOptimize(RightsAlong(table, chain));
}
BENCHMARK(BM_CeilingAlong_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
