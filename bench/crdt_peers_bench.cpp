// Long histories beside Yjs and Loro in the same run: an editing trace typed with a commit per
// transaction, then loaded and read whole (beside Loro's snapshot import and read), saved
// (beside Yjs's update encoding), and the saved size, raw and compressed (beside Loro's snapshot),
// with what the op columns would take if a run of deletes were written as one row; and the same
// sizes for a note saved from its file revision by revision.
//
// Beside them, the trace's replay itself beside Loro's, one commit per transaction alike.
//
// The peers run through shared/peers/crdt-peers.js, one child process per iteration. Install
// them outside the repository and name the folder:
//   mkdir -p /tmp/peers && cd /tmp/peers && npm init -y && npm install yjs loro-crdt
//   TAVRY_CRDT_PEERS=/tmp/peers bench_crdt_peers
// Loro's snapshot itself, which the compressed sizes need, comes from crdt_peer_snapshot.js here.
// Without it, or without node, the benchmarks beside the peers skip. Both sides are timed on the
// wall clock, as the script times the peers.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "crdt/columnar/doc_ops.h"
#include "crdt/columnar/op_writer.h"
#include "crdt/storage/chunk.h"
#include "crdt/storage/load.h"
#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "peer_timing.h"
#include "replayed_trace.h"

namespace {

using tavry::bench::EditingTrace;
using tavry::bench::Median;
using tavry::bench::Quote;
using tavry::bench::ReplayCommitted;
using tavry::bench::TextOf;
using tavry::crdt::Bytes;
using tavry::crdt::Doc;
using Clock = std::chrono::steady_clock;
namespace columnar = tavry::crdt::columnar;
namespace opset = tavry::crdt::opset;

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What one run of a peer over a trace reported: its encoded size and the milliseconds of its
// encode and of its load with the read of the whole text.
struct PeerRun {
  double bytes = 0, encode_ms = 0, load_ms = 0, apply_ms = 0;
};

// Runs `lib` ("yjs" or "loro") over the trace `name` in a child process; nothing when the peers
// are not installed or the run failed.
std::optional<PeerRun> RunPeer(const std::string& lib, const std::string& name) {
  const char* peers = std::getenv("TAVRY_CRDT_PEERS");
  if (peers == nullptr || std::system("command -v node >/dev/null") != 0) return std::nullopt;
  const std::string shared = TAVRY_SHARED_DIR;
  const std::string command = "NODE_PATH=" + Quote(std::string(peers) + "/node_modules") +
                              " node " + Quote(shared + "/peers/crdt-peers.js") + " child " + lib +
                              " " +
                              Quote(shared + "/bench-data/editing-traces/" + name + ".json.gz");
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return std::nullopt;
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  if (pclose(out) != 0) return std::nullopt;
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object() || !json.value("ok", false)) return std::nullopt;
  return PeerRun{json["bytes"], json["encode"], json["load"], json["apply"]};
}

const Bytes& Saved(const std::string& name) {
  static std::map<std::string, Bytes> saved;
  Bytes& bytes = saved[name];
  if (bytes.empty()) bytes = ReplayCommitted(EditingTrace(name)).Save().value();
  return bytes;
}

// Medians, and the fastest runs, which a loaded machine disturbs least.
void ReportAgainst(benchmark::State& state, const char* peer, const std::vector<double>& ours,
                   const std::vector<double>& theirs) {
  const std::string name = peer;
  const double least = *std::min_element(ours.begin(), ours.end());
  const double their_least = *std::min_element(theirs.begin(), theirs.end());
  state.counters["ours_ms"] = Median(ours);
  state.counters[name + "_ms"] = Median(theirs);
  state.counters["ours_over_" + name] = Median(ours) / Median(theirs);
  state.counters["ours_min_ms"] = least;
  state.counters[name + "_min_ms"] = their_least;
  state.counters["ours_over_" + name + "_min"] = least / their_least;
}

// Load of the saved note and a read of its whole text, beside Loro's import of its snapshot and
// the same read. Beside them, in the same iterations, what the load's parts take: the chunk read
// (the column blocks, which any load of the format does), its checksum (which a load works out
// beside the decode), the ops decoded into the op set, and the first read of the text (the
// sequence walk): a load that left the op set for later would still read the chunk and walk the
// sequence.
void BM_LoadThenTextVsLoro(benchmark::State& state, const char* name) {
  const Bytes& saved = Saved(name);
  const std::string& end = EditingTrace(name).end;
  std::vector<double> ours, loro, parse, checksum, decode, walk;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    auto doc = Doc::Load(saved);
    const double loaded = MillisSince(start);
    std::string text = doc->Text(TextOf(*doc)).value();
    ours.push_back(MillisSince(start));
    walk.push_back(ours.back() - loaded);
    if (text != end) return state.SkipWithError("the loaded text differs from the trace's end");
    state.PauseTiming();
    start = Clock::now();
    tavry::crdt::budget::InputBudget budget(saved.size());
    tavry::crdt::storage::LateHash late;
    benchmark::DoNotOptimize(tavry::crdt::storage::Load(saved, budget, late).value());
    parse.push_back(MillisSince(start));
    start = Clock::now();
    if (late.Started()) benchmark::DoNotOptimize(tavry::crdt::storage::LateChecked(late).value());
    checksum.push_back(MillisSince(start));
    decode.push_back(loaded - parse.back());
    std::optional<PeerRun> peer = RunPeer("loro", name);
    state.ResumeTiming();
    if (!peer) return state.SkipWithError("no peers: set TAVRY_CRDT_PEERS (see the file's top)");
    loro.push_back(peer->load_ms);
  }
  ReportAgainst(state, "loro", ours, loro);
  state.counters["ours_chunk_read_ms"] = Median(parse);
  state.counters["ours_checksum_ms"] = Median(checksum);
  state.counters["ours_decode_ms"] = Median(decode);
  state.counters["ours_walk_ms"] = Median(walk);
  state.counters["chunk_read_and_walk_over_loro"] = (Median(parse) + Median(walk)) / Median(loro);
}

// Save of the replayed note (after a first save, as an autosave finds it) and the first save of
// a note just replayed, beside Yjs's encoding of its whole state; and, in the same iterations, the
// chunk's checksum alone (a SHA-256 of the saved bytes), which every save of the format computes.
void BM_SaveVsYjs(benchmark::State& state, const char* name) {
  Doc doc = ReplayCommitted(EditingTrace(name));
  benchmark::DoNotOptimize(doc.Save().value());
  std::vector<double> ours, first, yjs, checksum;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(doc.Save().value());
    ours.push_back(MillisSince(start));
    state.PauseTiming();
    start = Clock::now();
    benchmark::DoNotOptimize(
        tavry::crdt::storage::ComputeHash(tavry::crdt::storage::ChunkType::kDocument, Saved(name)));
    checksum.push_back(MillisSince(start));
    Doc fresh = ReplayCommitted(EditingTrace(name));
    start = Clock::now();
    benchmark::DoNotOptimize(fresh.Save().value());
    first.push_back(MillisSince(start));
    std::optional<PeerRun> peer = RunPeer("yjs", name);
    state.ResumeTiming();
    if (!peer) return state.SkipWithError("no peers: set TAVRY_CRDT_PEERS (see the file's top)");
    yjs.push_back(peer->encode_ms);
  }
  ReportAgainst(state, "yjs", ours, yjs);
  state.counters["ours_checksum_ms"] = Median(checksum);
  state.counters["ours_first_ms"] = Median(first);
  state.counters["ours_first_min_ms"] = *std::min_element(first.begin(), first.end());
}

// The trace typed into a new note, a commit per transaction, beside Loro's replay of it.
void BM_ReplayVsLoro(benchmark::State& state, const char* name) {
  const tavry::bench::Trace& trace = EditingTrace(name);
  std::vector<double> ours, loro;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Doc doc = ReplayCommitted(trace);
    ours.push_back(MillisSince(start));
    state.PauseTiming();
    const bool same = doc.Text(TextOf(doc)).value() == trace.end;
    std::optional<PeerRun> peer = RunPeer("loro", name);
    state.ResumeTiming();
    if (!same) return state.SkipWithError("the replayed text differs from the trace's end");
    if (!peer) return state.SkipWithError("no peers: set TAVRY_CRDT_PEERS (see the file's top)");
    loro.push_back(peer->apply_ms);
  }
  ReportAgainst(state, "loro", ours, loro);
}

// One delete of a sequence element: what a run of them is made from.
struct ElemDelete {
  tavry::crdt::OpId obj, id, elem;
};

// The op columns of `ops` with every delete of a sequence element taken out of the rows, and
// the deletes written instead as runs: one row for deletes whose ids and deleted elements both
// step by one (forwards, or backwards as backspace deletes), with the run's first id, first
// element and signed length. Successors stay as they are. The data of every column, back to
// back; `counts` gets the rows as saved, the deletes among them, the runs they make and the
// milliseconds the runs took to sort and write.
struct RowCounts {
  double rows = 0, deletes = 0, runs = 0, runs_ms = 0;
};

Bytes OpColumnsWithDeleteRuns(const opset::OpSet& ops, RowCounts& counts) {
  columnar::OpColumnWriter rows(/*with_succ=*/true);
  std::vector<ElemDelete> deletes;
  ops.ForEachOpSorted([&](const opset::Op& op) {
    counts.rows++;
    if (op.action == opset::Action::kDelete && !op.insert && op.key.IsSeq() &&
        !op.key.ElemId().IsZero()) {
      deletes.push_back(ElemDelete{op.obj.op_id, op.id, op.key.ElemId()});
    } else {
      rows.Add(op);
    }
  });
  const Clock::time_point start = Clock::now();
  std::sort(deletes.begin(), deletes.end(),
            [](const ElemDelete& a, const ElemDelete& b) { return a.id < b.id; });
  tavry::crdt::encoding::RLEEncoder<uint64_t> obj_actor, obj_ctr, id_actor, elem_actor;
  tavry::crdt::encoding::DeltaEncoder id_ctr, elem_ctr;
  tavry::crdt::encoding::RLEEncoder<int64_t> length;
  for (size_t i = 0; i < deletes.size();) {
    const ElemDelete& first = deletes[i];
    int64_t step = 0;
    size_t j = i + 1;
    for (; j < deletes.size(); j++) {
      const ElemDelete &d = deletes[j], &last = deletes[j - 1];
      const int64_t moved = static_cast<int64_t>(d.elem.counter - last.elem.counter);
      if (d.obj != first.obj || d.id.actor_idx != first.id.actor_idx ||
          d.id.counter != last.id.counter + 1 || d.elem.actor_idx != first.elem.actor_idx ||
          (moved != 1 && moved != -1) || (step != 0 && moved != step)) {
        break;
      }
      step = moved;
    }
    obj_actor.AppendValue(first.obj.actor_idx);
    obj_ctr.AppendValue(first.obj.counter);
    id_actor.AppendValue(first.id.actor_idx);
    id_ctr.AppendValue(static_cast<int64_t>(first.id.counter));
    elem_actor.AppendValue(first.elem.actor_idx);
    elem_ctr.AppendValue(static_cast<int64_t>(first.elem.counter));
    const auto count = static_cast<int64_t>(j - i);
    length.AppendValue(step < 0 ? -count : count);
    counts.runs++;
    i = j;
  }
  counts.deletes = static_cast<double>(deletes.size());
  counts.runs_ms = MillisSince(start);
  Bytes out;
  columnar::AppendColumnData(out, std::move(rows).Finish());
  for (const Bytes& col : {obj_actor.Finish(), obj_ctr.Finish(), id_actor.Finish(), id_ctr.Finish(),
                           elem_actor.Finish(), elem_ctr.Finish(), length.Finish()}) {
    out.insert(out.end(), col.begin(), col.end());
  }
  return out;
}

// At the level the sync chunks are compressed with.
size_t ZstdSize(tavry::crdt::ByteView bytes) {
  Bytes frame(ZSTD_compressBound(bytes.size()));
  const size_t n = ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), 3);
  if (ZSTD_isError(n) != 0) throw std::runtime_error("zstd");
  return n;
}

// A saved note's size, raw and compressed, as it is and with its deletes written as runs (a
// measurement of the format as it might be; nothing writes it).
struct SavedSizes {
  double raw = 0, zstd = 0, runs = 0, runs_zstd = 0;
  RowCounts rows;
};

// The op set of a saved note, and its op columns as saved.
struct Decoded {
  tavry::crdt::storage::LoadedDocument loaded;
  opset::OpSet ops;
};

Decoded DecodedOps(const Bytes& saved) {
  tavry::crdt::budget::InputBudget budget(saved.size());
  auto loaded = tavry::crdt::storage::Load(saved, budget).value();
  std::vector<tavry::crdt::ActorId> actors;
  for (const Bytes& a : loaded.document->actors) actors.emplace_back(a);
  opset::OpSet ops = columnar::DecodeOps(loaded.document->op_columns, actors).value();
  return Decoded{std::move(loaded), std::move(ops)};
}

SavedSizes SizesOf(const Bytes& saved) {
  const Decoded decoded = DecodedOps(saved);
  const columnar::RawColumns& columns = decoded.loaded.document->op_columns;
  const opset::OpSet& ops = decoded.ops;
  // A writer never compresses, so the op columns are one stretch of the saved bytes: the runs
  // take its place, the rest stays as saved.
  const uint8_t* begin = columns.front().data.data();
  const uint8_t* end = columns.back().data.data() + columns.back().data.size();
  if (begin < saved.data() || end > saved.data() + saved.size() ||
      static_cast<size_t>(end - begin) != columnar::ColumnBytes(columns)) {
    throw std::runtime_error("the op columns are not one stretch of the saved bytes");
  }
  SavedSizes sizes;
  const Bytes runs = OpColumnsWithDeleteRuns(ops, sizes.rows);
  Bytes with_runs(saved.data(), begin);
  with_runs.insert(with_runs.end(), runs.begin(), runs.end());
  with_runs.insert(with_runs.end(), end, saved.data() + saved.size());
  sizes.raw = static_cast<double>(saved.size());
  sizes.zstd = static_cast<double>(ZstdSize(saved));
  sizes.runs = static_cast<double>(with_runs.size());
  sizes.runs_zstd = static_cast<double>(ZstdSize(with_runs));
  return sizes;
}

// The op columns of `ops` one row an op, as saved, written the way the prototype above writes
// them: the same writer, op by op.
Bytes OpColumnsAsSaved(const opset::OpSet& ops) {
  columnar::OpColumnWriter rows(/*with_succ=*/true);
  ops.ForEachOpSorted([&](const opset::Op& op) { rows.Add(op); });
  Bytes out;
  columnar::AppendColumnData(out, std::move(rows).Finish());
  return out;
}

// What writing deletes as runs would save of a save's time: the op columns written both ways by
// one writer, op by op (slower than a save's own writer, alike for both), each with the checksum
// of what it wrote, taking turns; and of the second, the part that sorts the deletes by id and
// writes the runs, which an op set holding its deletes as runs would not sort.
void BM_DeleteRunsWriteTime(benchmark::State& state, const char* name) {
  const Decoded decoded = DecodedOps(Saved(name));
  std::vector<double> rows, runs, building;
  const auto checksum = [](const Bytes& bytes) {
    return tavry::crdt::storage::ComputeHash(tavry::crdt::storage::ChunkType::kDocument, bytes);
  };
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(checksum(OpColumnsAsSaved(decoded.ops)));
    rows.push_back(MillisSince(start));
    start = Clock::now();
    RowCounts counts;
    benchmark::DoNotOptimize(checksum(OpColumnsWithDeleteRuns(decoded.ops, counts)));
    runs.push_back(MillisSince(start));
    building.push_back(counts.runs_ms);
  }
  state.counters["rows_ms"] = Median(rows);
  state.counters["delete_runs_sort_and_write_ms"] = Median(building);
  state.counters["delete_runs_ms"] = Median(runs);
  state.counters["delete_runs_over_rows"] = Median(runs) / Median(rows);
}

// Loro's snapshot of the trace `name`, made by bench/crdt_peer_snapshot.js; nothing when the
// peers are not installed.
std::optional<Bytes> LoroSnapshot(const std::string& name) {
  const char* peers = std::getenv("TAVRY_CRDT_PEERS");
  if (peers == nullptr || std::system("command -v node >/dev/null") != 0) return std::nullopt;
  const std::string command =
      "NODE_PATH=" + Quote(std::string(peers) + "/node_modules") + " node " +
      Quote(std::string(TAVRY_BENCH_DIR) + "/crdt_peer_snapshot.js") + " " +
      Quote(std::string(TAVRY_SHARED_DIR) + "/bench-data/editing-traces/" + name + ".json.gz");
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return std::nullopt;
  Bytes bytes;
  uint8_t buf[1 << 16];
  for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  if (pclose(out) != 0 || bytes.empty()) return std::nullopt;
  return bytes;
}

void ReportSizes(benchmark::State& state, const SavedSizes& ours) {
  state.counters["ours_bytes"] = ours.raw;
  state.counters["ours_zstd_bytes"] = ours.zstd;
  state.counters["delete_runs_bytes"] = ours.runs;
  state.counters["delete_runs_zstd_bytes"] = ours.runs_zstd;
  state.counters["op_rows"] = ours.rows.rows;
  state.counters["delete_rows"] = ours.rows.deletes;
  state.counters["delete_runs"] = ours.rows.runs;
}

// The saved size beside Loro's snapshot and Yjs's update, raw and compressed alike, and the same
// document with its deletes written as runs.
void BM_SavedSizeVsLoro(benchmark::State& state, const char* name) {
  const Bytes& saved = Saved(name);
  SavedSizes ours;
  std::optional<PeerRun> loro, yjs;
  std::optional<Bytes> snapshot;
  for (auto _ : state) {
    ours = SizesOf(saved);
    state.PauseTiming();
    loro = RunPeer("loro", name);
    yjs = RunPeer("yjs", name);
    snapshot = LoroSnapshot(name);
    state.ResumeTiming();
    if (!loro || !yjs || !snapshot) {
      return state.SkipWithError("no peers: set TAVRY_CRDT_PEERS (see the file's top)");
    }
  }
  ReportSizes(state, ours);
  const double loro_zstd = static_cast<double>(ZstdSize(*snapshot));
  state.counters["loro_bytes"] = loro->bytes;
  state.counters["loro_zstd_bytes"] = loro_zstd;
  state.counters["yjs_bytes"] = yjs->bytes;
  state.counters["ours_over_loro"] = ours.raw / loro->bytes;
  state.counters["ours_zstd_over_loro_zstd"] = ours.zstd / loro_zstd;
  state.counters["delete_runs_over_loro"] = ours.runs / loro->bytes;
  state.counters["delete_runs_zstd_over_loro_zstd"] = ours.runs_zstd / loro_zstd;
}

// The texts of a note saved from its file after each of `revisions` revisions, as a note edited in
// another program is: the trace cut into that many stretches of transactions.
std::vector<std::string> RevisionTexts(const tavry::bench::Trace& trace, size_t revisions) {
  std::vector<std::string> texts;
  std::string file = trace.start;
  for (size_t r = 1; r <= revisions; r++) {
    const size_t until = trace.txns.size() * r / revisions;
    for (size_t t = trace.txns.size() * (r - 1) / revisions; t < until; t++) {
      for (const auto& p : trace.txns[t]) file.replace(p.pos, p.del, p.ins);
    }
    texts.push_back(file);
  }
  return texts;
}

// The saved size of a note that took in `texts` one after the other, beside the bytes of all of
// them together.
void ReportRevisionsSize(benchmark::State& state, const Bytes& saved,
                         const std::vector<std::string>& texts) {
  double all_revisions = 0;
  for (const std::string& text : texts) all_revisions += static_cast<double>(text.size());
  SavedSizes ours;
  for (auto _ : state) ours = SizesOf(saved);
  ReportSizes(state, ours);
  state.counters["revisions_bytes"] = all_revisions;
  state.counters["ours_over_revisions"] = ours.raw / all_revisions;
  state.counters["delete_runs_over_revisions"] = ours.runs / all_revisions;
}

// Each revision's text put in by one splice of what differs from the last (same start, same
// end), then committed: the most a revision can change.
void BM_RevisionsNoteSize(benchmark::State& state, const char* name) {
  const tavry::bench::Trace& trace = EditingTrace(name);
  const std::vector<std::string> texts = RevisionTexts(trace, static_cast<size_t>(state.range(0)));
  Doc doc = Doc::New();
  const tavry::crdt::ObjId text =
      doc.PutObject(tavry::crdt::kRootObjId, "text", tavry::crdt::ObjType::kText).value();
  std::string shown;
  int64_t time = 0;
  for (const std::string& file : texts) {
    size_t same_start = 0;
    while (same_start < shown.size() && same_start < file.size() &&
           shown[same_start] == file[same_start]) {
      same_start++;
    }
    size_t same_end = 0;
    while (same_end < shown.size() - same_start && same_end < file.size() - same_start &&
           shown[shown.size() - 1 - same_end] == file[file.size() - 1 - same_end]) {
      same_end++;
    }
    const size_t removed = shown.size() - same_start - same_end;
    const std::string added = file.substr(same_start, file.size() - same_start - same_end);
    if (!doc.SpliceText(text, same_start, removed, added).ok()) {
      return state.SkipWithError("splice");
    }
    doc.Commit("", ++time);
    shown = file;
  }
  if (doc.Text(text).value() != trace.end) return state.SkipWithError("the note's text differs");
  ReportRevisionsSize(state, doc.Save().value(), texts);
}

// The same revisions taken in as the program takes in a note's file edited elsewhere: each
// absorbed through the diff of what it changed.
void BM_AbsorbedRevisionsNoteSize(benchmark::State& state, const char* name) {
  const tavry::bench::Trace& trace = EditingTrace(name);
  const std::vector<std::string> texts = RevisionTexts(trace, static_cast<size_t>(state.range(0)));
  Doc doc = tavry::notedoc::New(tavry::notedoc::RandomActor(), "", "n.md", "").value();
  for (const std::string& file : texts) {
    if (!tavry::notedoc::Absorb(doc, file).ok()) return state.SkipWithError("absorb");
  }
  if (tavry::notedoc::Body(doc).value() != trace.end) {
    return state.SkipWithError("the note's text differs");
  }
  ReportRevisionsSize(state, doc.Save().value(), texts);
}

BENCHMARK_CAPTURE(BM_LoadThenTextVsLoro, seph_blog1, "seph-blog1")
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadThenTextVsLoro, rustcode, "rustcode")
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveVsYjs, seph_blog1, "seph-blog1")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveVsYjs, rustcode, "rustcode")->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayVsLoro, seph_blog1, "seph-blog1")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayVsLoro, rustcode, "rustcode")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayVsLoro, sveltecomponent, "sveltecomponent")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeleteRunsWriteTime, rustcode, "rustcode")
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SavedSizeVsLoro, rustcode, "rustcode")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RevisionsNoteSize, seph_blog1, "seph-blog1")
    ->Arg(92)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AbsorbedRevisionsNoteSize, seph_blog1, "seph-blog1")
    ->Arg(92)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
