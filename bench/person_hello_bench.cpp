// The person hello's two costs, each beside its baseline in the same run: SealPerson to 255
// unknown-peer candidates of a 100 KiB set (the frame holds as many as fit under the session's
// 8 MiB) against SealPersonSet and crypto_box_easy of the same bytes for 255 recipients and for
// as many as the frame holds (at most 1.1x), and OpenPerson of a 255-entry frame whose own entry
// is last against one crypto_box_open_easy of that entry (at most 1.5x).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <memory>

#include "base/log.h"
#include "bench_dir.h"
#include "identity/person_hello.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/person/person_seal.h"
#include "vsync/person/person_set_test_util.h"

namespace {

using namespace tavry;

constexpr vsync::DeviceID kPeer{7};

// One vault of a person whose set lists 255 other devices, one of them carrying 100 KiB.
struct Person {
  BenchDir identity_dir, vault_dir;
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(identity_dir.path());
  std::unique_ptr<reconcile::Coordinator> vault;
  identity::PersonVault* pv = nullptr;
  std::vector<vsync::DeviceFile> others;

  Person() {
    base::SetLogSink([](std::string_view) {});
    reconcile::OpenOptions o;
    o.person = person;
    o.attach = [p = person](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      identity::PersonInVault::AttachTo(v, seams);
      identity::PersonVault::AttachTo(v, p);
    };
    vault = std::move(*reconcile::Coordinator::Open(vault_dir.path(), std::move(o)));
    vault->WaitSettled();
    pv = identity::PersonVault::Of(*vault);
    others.resize(255);
    (void)identity::UpdatePersonSet(*person, identity_dir.path(), [&](vsync::PersonSet& set) {
      for (vsync::DeviceFile& d : others) {
        d = *vsync::NewDeviceFile();
        set.devices.push_back(vsync::testing::RecordOf(d));
      }
      set.devices.front().name = std::string(100 << 10, 'n');
      return true;
    });
  }
  ~Person() { (void)vault->Close(); }
};

Person& Shared() {
  static Person* p = new Person();
  return *p;
}

void SealBaseline(benchmark::State& state, size_t recipients) {
  Person& p = Shared();
  const vsync::PersonSet set = *identity::LoadPersonSetLocked(*p.person, p.identity_dir.path());
  const vsync::DeviceFile& own = *p.pv->device();
  for (auto _ : state) {
    for (size_t i = 0; i < recipients; ++i) {
      auto sealed = vsync::SealPersonSet(set, own, p.others[i].pub);
      std::vector<uint8_t> box(sealed->size() + crypto_box_MACBYTES);
      std::array<uint8_t, 24> nonce;
      base::RandomBytes(nonce);
      benchmark::DoNotOptimize(crypto_box_easy(box.data(), sealed->data(), sealed->size(),
                                               nonce.data(), p.others[i].pub.data(),
                                               own.priv.data()));
      benchmark::DoNotOptimize(box);
    }
  }
}

void BM_SealPerson(benchmark::State& state) {
  Person& p = Shared();
  size_t entries = 0;
  for (auto _ : state) {
    std::vector<uint8_t> frame = identity::SealPerson(*p.pv, kPeer);
    entries = frame[17];
    benchmark::DoNotOptimize(frame);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_SealPerson)->Unit(benchmark::kMillisecond);

void BM_SealBaseline255(benchmark::State& state) { SealBaseline(state, 255); }
BENCHMARK(BM_SealBaseline255)->Unit(benchmark::kMillisecond);

void BM_SealBaselineAsManyAsFit(benchmark::State& state) {
  Person& p = Shared();
  SealBaseline(state, identity::SealPerson(*p.pv, kPeer)[17]);
}
BENCHMARK(BM_SealBaselineAsManyAsFit)->Unit(benchmark::kMillisecond);

// A frame from the first other device to 255 devices, this one last, each of a 30 KiB hello.
struct Incoming {
  std::vector<uint8_t> frame;
  base::ByteSpan own_box;  // the last entry's box
  std::array<uint8_t, 24> nonce{};

  Incoming() {
    Person& p = Shared();
    const vsync::DeviceFile& from = p.others[0];
    vsync::PersonHello hello;
    hello.device.id = cloudproto::DeviceID{from.device_id};
    hello.set.assign(30 << 10, 's');
    const std::string plain = *gob::EncodeRecord(hello);
    vsync::HelloFrameWriter out(from.device_id, identity::kMaxHelloFrame);
    for (size_t i = 1; i < 255; ++i) {
      (void)out.Add(p.others[i].device_id, p.others[i].pub, base::Bytes(plain), from.priv);
    }
    (void)out.Add(p.pv->device()->device_id, p.pv->device()->pub, base::Bytes(plain), from.priv);
    frame = out.Take();
    auto entry = vsync::FindHelloEntry(frame, p.pv->device()->device_id);
    std::copy_n(entry->begin(), 24, nonce.begin());
    own_box = entry->subspan(28);
  }
};

void BM_OpenPerson(benchmark::State& state) {
  Person& p = Shared();
  static const Incoming in;
  for (auto _ : state) {
    auto hello = identity::OpenPerson(*p.pv, in.frame, kPeer);
    if (!hello) return state.SkipWithError("the frame did not open");
    benchmark::DoNotOptimize(hello);
  }
}
BENCHMARK(BM_OpenPerson)->Unit(benchmark::kMicrosecond);

void BM_OpenOneBox(benchmark::State& state) {
  Person& p = Shared();
  static const Incoming in;
  std::vector<uint8_t> plain(in.own_box.size() - crypto_box_MACBYTES);
  for (auto _ : state) {
    int r =
        crypto_box_open_easy(plain.data(), in.own_box.data(), in.own_box.size(), in.nonce.data(),
                             p.others[0].pub.data(), p.pv->device()->priv.data());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OpenOneBox)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
