// Joining a scope by its invitation code over a pipe between two tasks, against an inviter that
// hands over a fixed grant: the whole join on a device of an open vault (the joiner's record
// made and certified, the keys stored, the scopes refreshed); beside the exchange alone with a
// record made beforehand, and the one refresh of the scopes the join ends with.
#include <benchmark/benchmark.h>

#include "base/crypto.h"
#include "people/invites/scope_invitation.h"
#include "sharing/sharing_vault_test_util.h"
#include "vsync/pairing/pairing_test_util.h"

namespace {

namespace membership = tavry::membership;
namespace vsync = tavry::vsync;
namespace base = tavry::base;
using vsync::testing::RunPair;

constexpr std::string_view kCode = "7QX-4K9M2T";

vsync::ScopeGrant Grant() {
  vsync::ScopeGrant g;
  vsync::VaultID vault;
  base::RandomBytes(vault);
  base::RandomBytes(g.scope);
  g.gen = 1;
  base::RandomBytes(g.keys[0]);
  base::RandomBytes(g.keys[1]);
  g.name = "Trip";
  g.vault = vault;
  g.founder = vsync::testing::JoiningPerson(vault).Record().sign_pub;
  return g;
}

struct Fixture {
  tavry::sharing::SharingDevice bea;
  const vsync::ScopeGrant grant = Grant();
};

Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_JoinScope(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    auto [accepted, joined] =
        RunPair([&](base::NetConn& c) { return vsync::InviteAccept(c, kCode, f.grant); },
                [&](base::NetConn& c) { return membership::JoinScope(*f.bea.vault, c, kCode); });
    if (!accepted.ok() || !joined.ok()) state.SkipWithError("join failed");
  }
}
BENCHMARK(BM_JoinScope)->Unit(benchmark::kMicrosecond);

void BM_JoinScope_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  const vsync::ScopeJoiner joiner = vsync::testing::JoiningPerson(f.grant.vault).Record();
  for (auto _ : state) {
    auto [accepted, joined] =
        RunPair([&](base::NetConn& c) { return vsync::InviteAccept(c, kCode, f.grant); },
                [&](base::NetConn& c) {
                  return vsync::InviteJoin(c, kCode, [&](const vsync::ScopeGrant&) {
                    return base::Result<vsync::ScopeJoiner>(joiner);
                  });
                });
    if (!accepted.ok() || !joined.ok()) state.SkipWithError("exchange failed");
  }
}
BENCHMARK(BM_JoinScope_Baseline)->Unit(benchmark::kMicrosecond);

// The refresh a join ends with, on the same device holding the joined scope.
void BM_JoinScope_Refresh(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) f.bea.registry->RefreshScopes();
}
BENCHMARK(BM_JoinScope_Refresh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
