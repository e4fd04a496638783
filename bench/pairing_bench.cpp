// One device pairing (CPace exchange, hello, grant with a sealed person set) and one keyring
// fetch, each between two tasks over an in-memory pipe, beside a baseline in the same run: the
// same frames of the same sizes written and read in the clear, in the same order, over the same
// pipe and tasks.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vsync/pairing/frames.h"
#include "vsync/pairing/keyring_fetch.h"
#include "vsync/pairing/pairing.h"
#include "vsync/pairing/pairing_test_util.h"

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

}  // namespace

BENCHMARK_MAIN();
