// The vault check of a generated vault of 10,000 notes with plain files, beside loading every
// note's document through a store and reading every note file (the least a check must do); the
// repair of 100 note files edited while the vault was closed, beside opening and closing the vault
// and checking it twice (the least a repair must do); and the report of 10,000 findings written as
// JSON; the heading-link check over 10,000 notes' projections with 50,000 links, beside reading
// those projections alone; and the offline compaction of 200 MB of packs, half of it superseded,
// beside copying the pack files (and, for a fair peer, copying them durably); the in-app check of
// the vault open in the program, beside the offline check of a copy of its folder; the node audit
// with every note at the dev node, beside dialling the node and asking its manifest alone; and
// `tavry doctor` run on the vault, beside the check alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/fs.h"
#include "bench_dir.h"
#include "cli/child_test_util.h"
#include "doctor/check.h"
#include "doctor/compact.h"
#include "doctor/heading_links.h"
#include "doctor/in_app.h"
#include "doctor/node_audit.h"
#include "doctor/repair.h"
#include "doctor/report.h"
#include "reconcile/bucketpeer/cloud_bucket_link.h"
#include "reconcile/coordinator/check_door.h"
#include "reconcile/coordinator/sync/node_buckets.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/index/index.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/projection/projection.h"
#include "tavry/host/sample_vault.h"
#include "tls_node.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/fsys/fsys.h"

namespace {

namespace fs = std::filesystem;
using namespace tavry;

constexpr int kNotes = 10000;

struct SampleVault {
  BenchDir config, dir;
  std::string root;
  SampleVault() : root(dir.path() + "/vault") {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("HOME", config.path().c_str(), 1);
    if (!samplevault::MakeSampleVault(root, kNotes).ok()) std::abort();
  }
};

SampleVault& Vault() {
  static SampleVault v;
  return v;
}

// The offline check of the vault at `root`, once per iteration.
void CheckOffline(benchmark::State& state, const std::string& root) {
  for (auto _ : state) {
    doctor::Report r = doctor::Check(root);
    if (!r.checked || r.notes < kNotes) std::abort();
    benchmark::DoNotOptimize(r);
  }
}

void BM_Check(benchmark::State& state) { CheckOffline(state, Vault().root); }

// The baseline: every stored note loaded, every note file read.
void BM_LoadEveryNoteAndFile(benchmark::State& state) {
  const std::string& root = Vault().root;
  for (auto _ : state) {
    auto ring = doctor::ReadKeyringOnly(root + "/.tavry");
    if (!ring.ok()) std::abort();
    vsync::FSBlobStore blobs(root + "/.tavry/sync");
    vsync::DocStore store(blobs, vsync::OsFs(), **ring, nullptr, nullptr);
    int64_t loaded = 0, bytes = 0;
    for (const vsync::NoteID& note : store.Notes().value()) loaded += store.Load(note).ok();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->path().filename().string().starts_with(".")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (it->path().extension() == ".md") bytes += base::ReadFile(it->path()).value().size();
    }
    if (loaded < kNotes) std::abort();
    benchmark::DoNotOptimize(bytes);
  }
}

// The first 100 note files in byte order, each given a line while the vault is closed.
void EditHundredFiles(const std::string& root, int round) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename().string().starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() == ".md") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  files.resize(std::min<size_t>(files.size(), 100));
  for (const std::string& f : files) {
    std::ofstream(f, std::ios::app) << "\nedited in round " << round << "\n";
  }
}

void BM_Repair100Mismatched(benchmark::State& state) {
  const std::string& root = Vault().root;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EditHundredFiles(root, ++round);
    const doctor::Report r = doctor::Check(root);
    if (r.Repairable() < 100) std::abort();
    state.ResumeTiming();
    auto repaired = doctor::Repair(root, r);
    if (!repaired.ok() || repaired->repaired.size() < 100) std::abort();
  }
}

// The baseline: the vault opened, settled and closed, then checked twice.
void BM_OpenCloseTwoChecks(benchmark::State& state) {
  const std::string& root = Vault().root;
  for (auto _ : state) {
    auto vault = reconcile::Coordinator::Open(root, {});
    if (!vault.ok() || !(*vault)->WaitSettled() || !(*vault)->Close().ok()) std::abort();
    for (int i = 0; i < 2; ++i) benchmark::DoNotOptimize(doctor::Check(root));
  }
}

void BM_ReportJson10000(benchmark::State& state) {
  doctor::Report r;
  r.root = "/home/me/Notes";
  r.checked = true;
  for (int i = 0; i < 10000; ++i) {
    r.findings.push_back({"body-mismatch", "Projects/Note " + std::to_string(i) + ".md",
                          "0123456789abcdef0123456789abcdef",
                          "the document is 12 bytes behind the file", true, false});
  }
  for (auto _ : state) benchmark::DoNotOptimize(doctor::ReportJson(r));
}

// A store of 10,000 notes' projections, each note with two headings and a block id and five links
// into others: one without a fragment, one to a heading and one to a block the target has, one to
// a heading and one to a block it lacks.
struct LinkedStore {
  BenchDir dir;
  vsync::KeyringPtr ring;
  vsync::FSBlobStore blobs;
  vsync::DocStore store;
  reconcile::Index index;
  std::map<std::string, std::vector<vsync::NoteID>> notes_at;

  LinkedStore()
      : ring(doctor::ReadKeyringOnly(Vault().root + "/.tavry").value()),
        blobs(dir.path() + "/sync"),
        store(blobs, vsync::OsFs(), *ring, nullptr, nullptr) {
    std::vector<vsync::NoteID> ids(kNotes);
    for (int i = 0; i < kNotes; ++i) {
      ids[i][0] = static_cast<uint8_t>(i >> 8);
      ids[i][1] = static_cast<uint8_t>(i);
      ids[i][15] = 1;
      const std::string path = "Notes/Note " + std::to_string(i) + ".md";
      index.Set(ids[i], path);
      notes_at[path].push_back(ids[i]);
    }
    for (int i = 0; i < kNotes; ++i) {
      const auto name = [](int n) { return "Note " + std::to_string(n % kNotes); };
      reconcile::Projection p;
      p.record.path = "Notes/" + name(i) + ".md";
      p.record.title = name(i);
      p.body = "# " + name(i) + "\n\n## Plans\n\nA line to link to ^line" + std::to_string(i) +
               "\n\nSee [[" + name(i + 1) + "]], [[" + name(i + 7) + "#Plans]], [[" + name(i + 13) +
               "#^line" + std::to_string((i + 13) % kNotes) + "]], [[" + name(i + 29) +
               "#Gone]] and [[" + name(i + 31) + "#^nowhere]].\n";
      if (!reconcile::WriteProjection(store, p, ids[i]).ok()) std::abort();
    }
  }
};

LinkedStore& Linked() {
  static LinkedStore s;
  return s;
}

// 50,000 links, 40,000 with a fragment, half of those naming nothing.
void BM_CheckHeadingLinks(benchmark::State& state) {
  LinkedStore& s = Linked();
  size_t found = 0;
  for (auto _ : state) {
    found = doctor::CheckHeadingLinks(doctor::ProjectionText(s.store), s.index, s.notes_at).size();
    benchmark::DoNotOptimize(found);
  }
  if (found != 2 * kNotes) std::abort();
}

// The baseline: every note's projection read, once.
void BM_CheckHeadingLinks_Baseline(benchmark::State& state) {
  LinkedStore& s = Linked();
  const doctor::NoteText text_of = doctor::ProjectionText(s.store);
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& [path, notes] : s.notes_at) {
      if (auto text = text_of(notes.front())) bytes += text->size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

constexpr int kPackNotes = 400;
constexpr int kChunkBytes = 256 * 1024;  // 400 notes x 2 records x 256 kB: 200 MB of packs

// A store of 200 MB of packs, half of it superseded records, beside the vault's keys.
struct PackedVault {
  BenchDir dir;
  std::string root, pristine;
  PackedVault() : root(dir.path() + "/vault"), pristine(dir.path() + "/pristine") {
    fs::create_directories(root + "/.tavry");
    for (const char* name : {"keyring.json", "device.json"}) {
      fs::copy_file(Vault().root + "/.tavry/" + name, root + "/.tavry/" + name);
    }
    vsync::FSBlobStore blobs(root + "/.tavry/sync");
    std::vector<uint8_t> bytes(kChunkBytes);
    for (int n = 0; n < kPackNotes; ++n) {
      vsync::ChunkKey key;
      key.note[0] = static_cast<uint8_t>(n >> 8);
      key.note[1] = static_cast<uint8_t>(n);
      key.hash[0] = 1;
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + n);
      // Two records under the key: the first superseded by the second.
      for (int copy = 0; copy < 2; ++copy) {
        bytes[0] = static_cast<uint8_t>(copy);
        if (!blobs.Put(key, bytes).ok()) std::abort();
      }
      if (!blobs.SyncPack(key.note).ok()) std::abort();
    }
    fs::copy(root + "/.tavry/sync", pristine, fs::copy_options::recursive);
  }
  void Restore() {
    fs::remove_all(root + "/.tavry/sync");
    fs::copy(pristine, root + "/.tavry/sync", fs::copy_options::recursive);
  }
};

PackedVault& Packed() {
  static PackedVault v;
  return v;
}

void BM_Compact200MB(benchmark::State& state) {
  PackedVault& v = Packed();
  for (auto _ : state) {
    state.PauseTiming();
    v.Restore();
    state.ResumeTiming();
    auto done = doctor::Compact(v.root);
    if (!done.ok() || done->notes != kPackNotes) std::abort();
  }
}

// The baseline: the pack files copied once.
void BM_Compact200MB_Baseline(benchmark::State& state) {
  PackedVault& v = Packed();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(v.dir.path() + "/copy");
    state.ResumeTiming();
    fs::copy(v.pristine, v.dir.path() + "/copy", fs::copy_options::recursive);
  }
}

// Beside the baseline, a copy as durable as compaction: each file synced, then each folder.
void BM_CopyPacksSynced200MB(benchmark::State& state) {
  PackedVault& v = Packed();
  const std::string copy = v.dir.path() + "/copy";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(copy);
    state.ResumeTiming();
    fs::copy(v.pristine, copy, fs::copy_options::recursive);
    std::vector<std::string> dirs{copy};
    for (const auto& e : fs::recursive_directory_iterator(copy)) {
      if (e.is_directory()) {
        dirs.push_back(e.path().string());
        continue;
      }
      const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0) std::abort();
      ::close(fd);
    }
    for (const std::string& dir : dirs) {
      if (!base::SyncDir(dir).ok()) std::abort();
    }
  }
}

// The sample vault open in the program, beside a copy of its folder made while it was closed.
struct OpenSample {
  std::string copy;
  std::unique_ptr<reconcile::Coordinator> vault;
  OpenSample() : copy(Vault().dir.path() + "/copy") {
    fs::copy(Vault().root, copy, fs::copy_options::recursive);
    auto opened = reconcile::Coordinator::Open(Vault().root, {});
    if (!opened.ok() || !(*opened)->WaitSettled()) std::abort();
    vault = *std::move(opened);
  }
  ~OpenSample() { (void)vault->Close(); }
};

OpenSample& Open() {
  static OpenSample v;
  return v;
}

void BM_CheckVaultOpen(benchmark::State& state) {
  reconcile::Coordinator& vault = *Open().vault;
  for (auto _ : state) {
    auto r = doctor::CheckVault(vault);
    if (!r.ok() || !r->checked || r->notes < kNotes) std::abort();
    benchmark::DoNotOptimize(r);
  }
}

// The baseline: the offline check of the copy.
void BM_CheckCopy(benchmark::State& state) { CheckOffline(state, Open().copy); }

// The open sample vault with the dev node of this process as its node, every note pushed there.
struct SampleAtNode {
  round_bench::TlsNode node;
  reconcile::Coordinator& vault = *Open().vault;
  SampleAtNode() {
    vault.sync().SetBucketLinks(reconcile::CloudBucketLinks::ForVault(vault, nullptr));
    vault.sync().cloud().SetCloudURL(node.address);
    auto link = reconcile::CheckDoor::Links(vault).DialHomeBucket();
    if (!link.ok()) std::abort();
    vsync::BucketSync sync(reconcile::CheckDoor::Docs(vault));
    if (!sync.SyncBlobs((*link)->Home()).ok()) std::abort();
  }
  // The vault outlives the node: it is told it has no node before the node stops.
  ~SampleAtNode() { vault.sync().cloud().SetCloudURL(""); }
};

SampleAtNode& AtNode() {
  static SampleAtNode v;
  return v;
}

void BM_AuditNode(benchmark::State& state) {
  reconcile::Coordinator& vault = AtNode().vault;
  // Every note older than the grace, so that each one is compared with the manifest.
  const int64_t later = base::NowUnixMillis() + 2 * doctor::kNotAtNodeGraceMs;
  for (auto _ : state) {
    doctor::Report r;
    doctor::AuditNode(r, vault, later, std::chrono::seconds(30));
    if (!r.node_audited) std::abort();
    benchmark::DoNotOptimize(r);
  }
}

// The baseline: a link of its own dialled and the manifest asked, as the audit must.
void BM_DialAndManifestHeaded(benchmark::State& state) {
  reconcile::Coordinator& vault = AtNode().vault;
  size_t notes = 0;
  for (auto _ : state) {
    auto link = reconcile::CheckDoor::Links(vault).DialHomeBucket();
    if (!link.ok()) std::abort();
    auto* headed = dynamic_cast<vsync::HeadedManifestPeer*>(&(*link)->Home());
    if (headed == nullptr) std::abort();
    auto manifest = headed->ManifestHeaded();
    if (!manifest.ok()) std::abort();
    notes = manifest->keys.size();
  }
  if (notes < kNotes) std::abort();
  state.counters["notes"] = double(notes);
}

// The built program's check of the vault, start-up and printing included.
void BM_DoctorCommand(benchmark::State& state) {
  const std::vector<std::string> env = {"HOME=" + Vault().config.path(),
                                        "XDG_CONFIG_HOME=" + Vault().config.path(), "TZ=UTC"};
  for (auto _ : state) {
    cli::Ran ran = cli::RunTavry({"doctor", Vault().root}, env);
    if (ran.code != 0 && ran.code != 1) std::abort();
    benchmark::DoNotOptimize(ran);
  }
}

BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DoctorCommand)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadEveryNoteAndFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenCloseTwoChecks)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Repair100Mismatched)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReportJson10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckHeadingLinks)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CheckHeadingLinks_Baseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Compact200MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Compact200MB_Baseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyPacksSynced200MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckVaultOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AuditNode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DialAndManifestHeaded)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
