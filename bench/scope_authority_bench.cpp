// The scope authoriser against a home membership document of 1,000 members and 3,000 devices,
// once its reading of that document is warm: its verdict on a writer's change of a note beside
// one Ed25519 verification; on a writer's change of the membership document with 50 of theirs
// held before it beside one fork of the document with those 50 applied; on a base of the
// document beside loading that base.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/authority/authority_test_util.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/chunk_graph.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::LabPerson;

constexpr int kMembers = 1000;
// Gives 3,000 device records for the writers; the founder is a member on top of the 1,000 and gets
// no device record here.
constexpr int kDevicesPerMember = 3;
constexpr int kPending = 50;

// Builds an independent document by replaying the whole history of `doc`, so edits to the copy
// leave `doc` as it was.
crdt::Doc Copy(const crdt::Doc& doc) {
  crdt::Doc copy = crdt::Doc::New();
  (void)copy.ApplyChangesOrdered(doc.Changes());
  return copy;
}

// `count` changes of the membership document `doc` in a row, each on the one before.
std::vector<crdt::Bytes> ChangesInARow(const crdt::Doc& doc, int count) {
  crdt::Doc copy = Copy(doc);
  std::vector<crdt::Bytes> out;
  for (int i = 0; i < count; ++i) {
    // Taken before the edit, so that ChangesSince returns just the commit made in this round.
    const auto heads = copy.Heads();
    // A different note each round gives each commit an edit of its own; the 51 rounds used here
    // fit the one byte.
    vsync::NoteID n{0x71, static_cast<uint8_t>(i)};
    (void)notedoc::SetNoteSignedElsewhere(copy, vsync::NoteHex(n), true);
    copy.Commit("scope.membership", 4000 + i);
    out.push_back(copy.ChangesSince(heads).front());
  }
  return out;
}

struct Manifested {
  Manifested() {
    // Drops log output for the whole process, so that writing it does not enter the timings.
    base::SetLogSink([](std::string_view) {});
    const std::string scope = base::Hex(ring->HomeScope());
    crdt::Doc doc = crdt::Doc::New();
    founder = testing::NewPerson();
    (void)notedoc::SetFounder(doc, {founder.keys.pub.begin(), founder.keys.pub.end()});
    (void)notedoc::SetScopeID(doc, scope);
    (void)notedoc::PutMember(doc, testing::Certified(scope, founder, founder, "owner", 1000));
    for (int i = 0; i < kMembers; ++i) {
      LabPerson p = testing::NewPerson();
      (void)notedoc::PutMember(doc, testing::Certified(scope, p, founder, "writer", 2000));
      for (int d = 0; d < kDevicesPerMember; ++d) {
        // The first device is the one the person came with; the second and third replace it in
        // `p`. After the loop `p.device` is the third, and all three are recorded.
        if (d > 0) p.device = testing::NewDevice();
        (void)notedoc::PutDevice(doc, testing::DeviceRecord(scope, p.device, p));
      }
      // Copied after the device loop, so the author signs with a device the document lists. With
      // 1,000 members this is the writer at i = 500.
      if (i == kMembers / 2) author = p;
    }
    doc.Commit("scope.membership", 3000);
    // Makes 51 changes on a copy: the first 50 are held, and the last, which builds on them, is
    // the one judged. `doc` itself never receives them.
    in_a_row = ChangesInARow(doc, kPending + 1);
    for (int i = 0; i < kPending; ++i) {
      held[vsync::ChangeKeyHash(in_a_row[i])] = in_a_row[i];
    }
    membership_key = vsync::ChunkKey{vsync::kHomeManifestID, vsync::ChangeKeyHash(in_a_row.back())};
    // Needs `author` to be set already, since Sign uses that person's device key.
    membership_sig = Sign(membership_key);
    base_record =
        vsync::EncodeSnapshotClock(doc.ChangeMetadata(), *doc.Save(), false, std::nullopt);
    // A base is keyed by the SHA-256 of its encoded record, where a change is keyed by
    // ChangeKeyHash. Both kinds of key are signed the same way.
    base_key = vsync::ChunkKey{vsync::kHomeManifestID, base::Sha256Parts({base_record})};
    base_sig = Sign(base_key);
    // Kept without the 50 held changes, so that the fork baseline has them still to apply.
    manifest = Copy(doc);
    testing::LabContext cx;
    cx.home = ring->HomeScope();
    base::RandomBytes(cx.shared);
    // The document is committed to the judge's own store, so the judge has to exist first. Its
    // context names the same home scope that the certificates and device records above were made
    // for.
    judge = std::make_unique<testing::LabJudge>(ring, std::move(cx));
    (void)judge->store().Commit(doc, vsync::kHomeManifestID);
    crdt::Doc body = crdt::Doc::New();
    body.Put(crdt::kRootObjId, "title", crdt::NewInt(1));
    body.Commit("first", 1000);
    // Heads between the two commits, so that `change` holds only the second one, the edit.
    const auto heads = body.Heads();
    body.Put(crdt::kRootObjId, "next", crdt::NewInt(2));
    body.Commit("edit", 2000);
    change = body.ChangesSince(heads).front();
    key = vsync::ChunkKey{note, vsync::ChangeKeyHash(change)};
    // Must equal the attribution that Sign builds, because the signature covers it together with
    // the key.
    who = vsync::Attribution{author.device.id, author.user, {}, false, {}};
    sig = Sign(key);
  }
  vsync::Signature Sign(const vsync::ChunkKey& k) const {
    const vsync::Attribution as{author.device.id, author.user, {}, false, {}};
    return base::Ed25519Sign(author.device.keys.priv.span(), vsync::EnvelopeMessage(k, as));
  }
  // Initialised before the constructor body runs, which reads the home scope from it at once.
  vsync::KeyringPtr ring = vsync::testing::OwnerRing().ring;
  LabPerson founder, author;
  std::unique_ptr<testing::LabJudge> judge;
  const vsync::NoteID note{0x70, 9};
  crdt::Bytes change;
  vsync::ChunkKey key;
  vsync::Attribution who;
  vsync::Signature sig{};
  crdt::Doc manifest = crdt::Doc::New();
  std::vector<crdt::Bytes> in_a_row;  // the held ones, then the one judged
  vsync::HeldChanges held;
  vsync::ChunkKey membership_key;
  vsync::Signature membership_sig{};
  std::vector<uint8_t> base_record;
  vsync::ChunkKey base_key;
  vsync::Signature base_sig{};
};

// Built by whichever benchmark runs first, before its timed loop, then shared by all of them and
// never deleted. The costly part, making the people and their signed records, is thus done once.
Manifested& Shared() {
  static Manifested* m = new Manifested();
  return *m;
}

void BM_WarmMayWriteNoteChange(benchmark::State& state) {
  Manifested& m = Shared();
  const ScopeAuthorizer& authority = m.judge->authorizer();
  // Asked once before timing, for two reasons: it shows that the full path to an allow is measured
  // and not an early refusal, and it leaves the authoriser's reading of the membership document
  // warm.
  if (authority.MayWriteNoteChange(m.key, m.who, m.sig, m.change) != vsync::Verdict::kAllow) {
    state.SkipWithError("the writer's change is not allowed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(authority.MayWriteNoteChange(m.key, m.who, m.sig, m.change));
  }
}
// Runs five times and prints only the aggregates, such as mean and median, so that a single noisy
// run stands out less.
BENCHMARK(BM_WarmMayWriteNoteChange)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline: the one signature check a change costs.
void BM_Ed25519Verify(benchmark::State& state) {
  Manifested& m = Shared();
  // Encoded once outside the loop, so that the baseline times the verification alone.
  const std::vector<uint8_t> message = vsync::EnvelopeMessage(m.key, m.who);
  for (auto _ : state) {
    benchmark::DoNotOptimize(base::Ed25519Verify(m.author.device.keys.pub, message, m.sig));
  }
}
BENCHMARK(BM_Ed25519Verify)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MembershipChangeWith50Pending(benchmark::State& state) {
  Manifested& m = Shared();
  const ScopeAuthorizer& authority = m.judge->authorizer();
  // Returns a copy of the map, so each call the authoriser makes to it also pays for copying 50
  // changes.
  const auto held = [&m] { return m.held; };
  auto ask = [&] {
    return authority.MayWriteChange(m.membership_key, m.who, m.membership_sig, m.in_a_row.back(),
                                    held);
  };
  if (ask() != vsync::Verdict::kAllow) {
    state.SkipWithError("the writer's membership change is not allowed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ask());
}
BENCHMARK(BM_MembershipChangeWith50Pending)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline: one fork of the document with the same 50 applied.
void BM_ForkAndApply50(benchmark::State& state) {
  Manifested& m = Shared();
  // Leaves out the last of the 51, the change under judgement. The order is kept, since each
  // change builds on the one before.
  const std::vector<crdt::Bytes> pending(m.in_a_row.begin(), m.in_a_row.end() - 1);
  for (auto _ : state) {
    // A new fork each time, as a document that already had the 50 changes would have nothing left
    // to apply.
    crdt::Doc fork = m.manifest.Fork();
    benchmark::DoNotOptimize(fork.ApplyChangesOrdered(pending).ok());
  }
}
BENCHMARK(BM_ForkAndApply50)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MayAdoptManifestBase(benchmark::State& state) {
  Manifested& m = Shared();
  const ScopeAuthorizer& authority = m.judge->authorizer();
  // Passes the encoded record, so any decoding the authoriser does is part of its time.
  auto ask = [&] { return authority.MayAdoptBase(m.base_key, m.who, m.base_sig, m.base_record); };
  if (ask() != vsync::Verdict::kAllow) {
    state.SkipWithError("the writer's base is not adopted");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(ask());
}
BENCHMARK(BM_MayAdoptManifestBase)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline: loading that base's document.
void BM_LoadManifestBase(benchmark::State& state) {
  Manifested& m = Shared();
  // Decoded once before the loop, so that only loading the document is timed.
  const vsync::SnapshotRecord record = *vsync::DecodeSnapshot(m.base_record, false);
  for (auto _ : state) benchmark::DoNotOptimize(crdt::Doc::Load(record.document).ok());
}
BENCHMARK(BM_LoadManifestBase)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tavry::reconcile

BENCHMARK_MAIN();
