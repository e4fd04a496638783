// Recovery's two hot paths, each beside its baseline in the same run: publishing this device's
// recovery data when nothing moved (no request goes out) against one RecoveryFingerprint of the
// same set (at most 2x), and opening 16 parts of 200 KiB against 16 sealed-box openings of the
// same sizes (at most 1.2x).
#include <benchmark/benchmark.h>

#include "base/crypto.h"
#include "bench_dir.h"
#include "identity/person_file.h"
#include "identity/recovering.h"
#include "identity/recovery_publish.h"
#include "identity/recovery_requests.h"
#include "vsync/person/person_set_test_util.h"
#include "vsync/person/recovery_keys.h"
#include "vsync/person/recovery_words.h"

namespace {

using namespace tavry;
namespace cp = tavry::cloudproto;

constexpr char kNode[] = "tcp://127.0.0.1:9";  // never dialled: nothing moved

const vsync::PhraseKeys& Keys() {
  static const vsync::PhraseKeys keys = *vsync::PhraseKeysFromPhrase(vsync::NewPhrase());
  return keys;
}

// A person of 50 vaults whose one live phrase was stored at the node in this run.
struct Published {
  BenchDir dir{"/dev/shm"};
  reconcile::PersonContext person{dir.path()};
  vsync::PersonSet set;
  vsync::RecoveryPhrase phrase;

  Published() {
    person.SetDefaultNode([] { return reconcile::DefaultNode{kNode, 0}; });
    const vsync::DeviceFile self = *identity::LoadOrInitPersonDevice(dir.path());
    set = vsync::testing::LargePersonSet(50, 2, 2, 7);
    vsync::PersonDevice d;
    d.id = cloudproto::DeviceID{self.device_id};
    d.name = "laptop";
    set.devices.push_back(d);
    phrase = *Keys().NewRecord(1, d.id);
    set.PutPhrase(phrase);
    (void)identity::SavePersonSet(dir.path(), set);
    set = *identity::LoadPersonSet(dir.path());
    person.recovery_book().NotePublished(identity::PublishedKey(kNode, phrase.address),
                                         vsync::RecoveryFingerprint(phrase, set));
  }
};

void BM_RecoveryFingerprint(benchmark::State& state) {
  Published p;
  for (auto _ : state) benchmark::DoNotOptimize(vsync::RecoveryFingerprint(p.phrase, p.set));
}
BENCHMARK(BM_RecoveryFingerprint)->Unit(benchmark::kMicrosecond);

void BM_PublishRecoveryUnchanged(benchmark::State& state) {
  Published p;
  for (auto _ : state) identity::PublishRecovery(p.person, p.dir.path());
}
BENCHMARK(BM_PublishRecoveryUnchanged)->Unit(benchmark::kMicrosecond);

// 16 devices' parts, each holding a set whose part seals to about 200 KiB.
struct Parts {
  cp::RecoveryResp resp;
  std::vector<std::vector<uint8_t>> sealed;

  Parts() {
    const vsync::RecoveryPhrase record = *Keys().NewRecord(1, {});
    const vsync::PubKey writer = record.WriterPub();
    resp.writer.assign(writer.begin(), writer.end());
    resp.gen = 1;
    for (uint8_t i = 0; i < 16; ++i) {
      vsync::PersonSet set;
      vsync::PersonDevice d;
      d.id = {i, 1};
      d.name = "device";
      set.devices.push_back(d);
      vsync::VaultEntry v;
      v.vault_id = {i};
      v.name = std::string(200 * 1024, static_cast<char>('a' + i));
      set.vaults.push_back(v);
      cp::RecoveryPart part{.part = d.id, .at = 100 + i, .gen = 1};
      part.blob = *vsync::SealRecoveryPart(record, d.id, set);
      part.sig = gob::Bytes(64);
      const vsync::Signature64 sig = vsync::SignPutPart(record.WriterKey(), 1, part.at, part.blob,
                                                        record.address, d.id, part.fp);
      std::copy(sig.begin(), sig.end(), part.sig.begin());
      sealed.push_back(part.blob);
      resp.parts.push_back(std::move(part));
    }
  }
};

void BM_SealedBoxOpen16(benchmark::State& state) {
  Parts parts;
  const base::X25519Pair box = Keys().Box();
  for (auto _ : state) {
    for (const std::vector<uint8_t>& s : parts.sealed) {
      benchmark::DoNotOptimize(base::SealedBoxOpen(s, box.pub, box.priv.span()));
    }
  }
}
BENCHMARK(BM_SealedBoxOpen16)->Unit(benchmark::kMillisecond);

void BM_OpenParts16(benchmark::State& state) {
  Parts parts;
  for (auto _ : state) benchmark::DoNotOptimize(identity::OpenParts(Keys(), parts.resp));
}
BENCHMARK(BM_OpenParts16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
