// One device pairing (CPace exchange, hello, grant with a sealed person set), one keyring fetch
// and one scope invitation, each between two tasks over an in-memory pipe, beside a baseline in
// the same run: for the first two the same frames of the same sizes written and read in the
// clear, in the same order, over the same pipe and tasks; for the invitation the bare CPace
// exchange and two sealed frames of the records' sizes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gob/bind.h"
#include "vsync/pairing/frames.h"
#include "vsync/pairing/keyring_fetch.h"
#include "vsync/pairing/pairing.h"
#include "vsync/pairing/pairing_test_util.h"
#include "vsync/pairing/scope_invite.h"

namespace {

using namespace tavry;
using vsync::testing::RunPair;

constexpr std::string_view kSlot = "K7Q2M9";
constexpr std::string_view kSecret = "QX4W8R2M7T";

// Writes frames of `writes` bytes and reads one after each, as the side of an exchange does.
base::Result<void> PlainSide(base::Conn& conn, const std::vector<size_t>& writes, bool first) {
  for (size_t size : writes) {
    if (!first) TAVRY_RETURN_IF_ERROR(vsync::ReadPairingFrame(conn));
    TAVRY_RETURN_IF_ERROR(vsync::WritePairingFrame(conn, std::vector<uint8_t>(size, 1)));
    if (first) TAVRY_RETURN_IF_ERROR(vsync::ReadPairingFrame(conn));
  }
  return base::Ok();
}

void BM_Pairing(benchmark::State& state) {
  vsync::testing::PersonLevelDevice joining("joining"), accepting("accepting");
  auto admit = [](const vsync::PersonDevice&) {
    return base::Result<vsync::PairAdmission>(
        vsync::PairAdmission{vsync::testing::OneRootSet(1), {}});
  };
  for (auto _ : state) {
    auto [joined, accepted] = RunPair(
        [&](base::Conn& c) { return vsync::PairDeviceJoin(c, joining.Side(kSecret, kSlot)); },
        [&](base::Conn& c) {
          return vsync::PairDeviceAccept(c, accepting.Side(kSecret, kSlot), admit);
        });
    if (!joined.ok() || !accepted.ok()) state.SkipWithError("pairing failed");
  }
}
BENCHMARK(BM_Pairing)->Unit(benchmark::kMicrosecond);

void BM_PairingFramesInTheClear(benchmark::State& state) {
  // The point each way, then a hello and a grant of about the sizes the pairing sends.
  for (auto _ : state) {
    auto [a, b] = RunPair(
        [](base::Conn& c) {
          return PlainSide(c, {32, 400}, true);
        },
        [](base::Conn& c) {
          return PlainSide(c, {32, 600}, false);
        });
    if (!a.ok() || !b.ok()) state.SkipWithError("exchange failed");
  }
}
BENCHMARK(BM_PairingFramesInTheClear)->Unit(benchmark::kMicrosecond);

void BM_KeyringFetch(benchmark::State& state) {
  vsync::testing::VaultPair v;
  for (auto _ : state) {
    auto [fetched, served] =
        RunPair([&](base::Conn& c) { return vsync::FetchKeyring(c, *v.b, v.a->device_id()); },
                [&](base::Conn& c) { return vsync::ServeKeyring(c, *v.a); });
    if (!fetched.ok() || !served.ok()) state.SkipWithError("fetch failed");
  }
}
BENCHMARK(BM_KeyringFetch)->Unit(benchmark::kMicrosecond);

void BM_KeyringFramesInTheClear(benchmark::State& state) {
  const size_t ask = 16 + vsync::kKeyringAskSize + 40, answer = vsync::kKeyringAnswerBlock + 40;
  for (auto _ : state) {
    auto [a, b] = RunPair(
        [&](base::Conn& c) -> base::Result<void> {
          TAVRY_RETURN_IF_ERROR(vsync::WritePairingFrame(c, std::vector<uint8_t>(ask, 1)));
          TAVRY_RETURN_IF_ERROR(vsync::ReadPairingFrame(c));
          return base::Ok();
        },
        [&](base::Conn& c) -> base::Result<void> {
          TAVRY_RETURN_IF_ERROR(vsync::ReadPairingFrame(c));
          return vsync::WritePairingFrame(c, std::vector<uint8_t>(answer, 1));
        });
    if (!a.ok() || !b.ok()) state.SkipWithError("exchange failed");
  }
}
BENCHMARK(BM_KeyringFramesInTheClear)->Unit(benchmark::kMicrosecond);

// A grant of three generations, as a scope a few rotations old hands over.
vsync::ScopeGrant InviteGrant() {
  vsync::ScopeGrant g;
  g.scope.fill(0x51);
  g.gen = 2;
  for (uint16_t gen = 0; gen < 3; ++gen) g.keys[gen].fill(static_cast<uint8_t>(gen + 1));
  g.name = "Trip to Oslo";
  g.vault.fill(0x7A);
  g.founder.assign(32, 0xF0);
  g.bucket_admin.assign(32, 0xBA);
  return g;
}

constexpr std::string_view kInviteCode = "K7Q2M9-QX4W8R";

void BM_Invite(benchmark::State& state) {
  const vsync::ScopeGrant grant = InviteGrant();
  const vsync::testing::JoiningPerson joining(grant.vault);
  const vsync::ScopeJoiner joiner = joining.Record();
  for (auto _ : state) {
    auto [accepted, joined] =
        RunPair([&](base::NetConn& c) { return vsync::InviteAccept(c, kInviteCode, grant); },
                [&](base::NetConn& c) {
                  return vsync::InviteJoin(c, kInviteCode, [&](const vsync::ScopeGrant&) {
                    return base::Result<vsync::ScopeJoiner>(joiner);
                  });
                });
    if (!accepted.ok() || !joined.ok()) state.SkipWithError("invitation failed");
  }
}
BENCHMARK(BM_Invite)->Unit(benchmark::kMicrosecond);

void BM_Invite_Baseline(benchmark::State& state) {
  const std::vector<uint8_t> grant(gob::EncodeRecord(InviteGrant())->size(), 1);
  const std::vector<uint8_t> joiner(
      gob::EncodeRecord(vsync::testing::JoiningPerson(InviteGrant().vault).Record())->size(), 2);
  for (auto _ : state) {
    auto [a, b] = RunPair(
        [&](base::Conn& c) -> base::Result<void> {
          TAVRY_ASSIGN_OR_RETURN(base::Key32 key,
                                 vsync::PakeExchangeOn(c, "bench", kSecret, kSlot, false));
          TAVRY_RETURN_IF_ERROR(vsync::WriteSealedFrame(c, key, grant));
          TAVRY_RETURN_IF_ERROR(vsync::ReadSealedFrame(c, key));
          return base::Ok();
        },
        [&](base::Conn& c) -> base::Result<void> {
          TAVRY_ASSIGN_OR_RETURN(base::Key32 key,
                                 vsync::PakeExchangeOn(c, "bench", kSecret, kSlot, true));
          TAVRY_RETURN_IF_ERROR(vsync::ReadSealedFrame(c, key));
          return vsync::WriteSealedFrame(c, key, joiner);
        });
    if (!a.ok() || !b.ok()) state.SkipWithError("exchange failed");
  }
}
BENCHMARK(BM_Invite_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
