// Handing 5,000 notes to a scope in one call, beside 5,000 bare puts into one map and one commit
// and beside the same entries put bare (every map and value PutScopeNotes writes, no reading);
// and reading the notes of a manifest whose 10,000 entries sit in two concurrent copies, beside a
// bare walk of the same keys with Keys and GetAll. Arg 0: the same 10,000 notes handed over on
// two devices at once (20,000 entry copies to fold); arg 1: 5,000 different notes on each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "notedoc/manifest/put_scope_notes.h"
#include "notedoc/manifest/scope_notes.h"

namespace tavry::notedoc {
namespace {

constexpr int kPut = 5000;
constexpr int kRead = 10000;

std::string Hex(int i) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", i);
  return buf;
}

// What sharing a folder hands over per note: its reason, owner tag, starting point and key.
std::vector<ScopeNoteEntry> Entries(int n, int from = 0) {
  std::vector<ScopeNoteEntry> out;
  for (int i = from; i < from + n; ++i) {
    out.push_back({Hex(i),
                   "folder:" + Hex(1 << 30),
                   ByteString(16, 1),
                   ScopeBase{std::string(64, 'b'), std::string(64, 'f')},
                   {{65536, ByteString(72, 2)}}});
  }
  return out;
}

void BM_BarePuts(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int i = 0; i < kPut; ++i) keys.push_back(Hex(i));
  for (auto _ : state) {
    Doc doc = Doc::New();
    ObjId m = doc.PutObject(kRootObjId, "notes", crdt::ObjType::kMap).value();
    for (const std::string& k : keys) doc.Put(m, k, crdt::NewInt(1));
    doc.Commit("scope.membership", 1);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_BarePuts)->Unit(benchmark::kMillisecond);

void BM_BareEntryPuts(benchmark::State& state) {
  const std::vector<ScopeNoteEntry> entries = Entries(kPut);
  for (auto _ : state) {
    Doc doc = Doc::New();
    ObjId notes = doc.PutObject(kRootObjId, "notes", crdt::ObjType::kMap).value();
    ObjId keys = doc.PutObject(kRootObjId, "noteKeys", crdt::ObjType::kMap).value();
    for (const ScopeNoteEntry& e : entries) {
      ObjId entry = doc.PutObject(notes, e.note_hex, crdt::ObjType::kMap).value();
      doc.Put(entry, "addedAt", crdt::NewInt(1000));
      doc.Put(entry, "removedAt", crdt::NewInt(0));
      ObjId via = doc.PutObject(entry, "via", crdt::ObjType::kMap).value();
      doc.Put(via, e.reason, crdt::NewInt(0));
      doc.Put(entry, "owner", crdt::NewBytes(e.owner));
      doc.Put(entry, "base", crdt::NewStr(e.base.base));
      doc.Put(entry, "frontier", crdt::NewStr(e.base.frontier));
      ObjId k = doc.PutObject(keys, e.note_hex, crdt::ObjType::kMap).value();
      for (const auto& [gen, sealed] : e.keys)
        doc.Put(k, std::to_string(gen), crdt::NewBytes(sealed));
    }
    doc.Commit("scope.membership", 1);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_BareEntryPuts)->Unit(benchmark::kMillisecond);

void BM_PutScopeNotes(benchmark::State& state) {
  const std::vector<ScopeNoteEntry> entries = Entries(kPut);
  for (auto _ : state) {
    Doc doc = Doc::New();
    benchmark::DoNotOptimize(PutScopeNotes(doc, entries, 1000).value());
  }
}
BENCHMARK(BM_PutScopeNotes)->Unit(benchmark::kMillisecond);

const Doc& TwoCopies(bool split) {
  static const Doc* docs[2] = {};
  const Doc*& doc = docs[split ? 1 : 0];
  if (!doc) {
    Doc base = Doc::New();
    Doc a = base.Fork();
    Doc b = base.Fork();
    const int each = split ? kRead / 2 : kRead;
    (void)PutScopeNotes(a, Entries(each), 1000);
    (void)PutScopeNotes(b, Entries(each, split ? each : 0), 2000);
    (void)a.Merge(b);
    doc = new Doc(std::move(a));
  }
  return *doc;
}

void BM_BareWalk(benchmark::State& state) {
  const Doc& doc = TwoCopies(state.range(0) == 1);
  for (auto _ : state) {
    size_t values = 0;
    for (const crdt::ValueWithId& notes : doc.GetAll(kRootObjId, crdt::MapProp("notes"))) {
      const ObjId copy = ObjOf(notes.id);
      for (const std::string& note : doc.Keys(copy)) {
        for (const crdt::ValueWithId& entry : doc.GetAll(copy, crdt::MapProp(note))) {
          const ObjId e = ObjOf(entry.id);
          for (const std::string& field : doc.Keys(e)) {
            values += doc.GetAll(e, crdt::MapProp(field)).size();
          }
        }
      }
    }
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_BareWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScopeNotes(benchmark::State& state) {
  const Doc& doc = TwoCopies(state.range(0) == 1);
  for (auto _ : state) {
    std::map<std::string, ScopeNote> notes = ScopeNotes(doc);
    if (notes.size() != kRead) state.SkipWithError("notes lost");
    benchmark::DoNotOptimize(notes);
  }
}
BENCHMARK(BM_ScopeNotes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavry::notedoc

BENCHMARK_MAIN();
