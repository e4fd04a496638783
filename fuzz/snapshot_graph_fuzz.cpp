// Snapshot records and graph files from arbitrary bytes: decoding fails cleanly or gives a value
// that encodes back to bytes decoding to the same value (for a snapshot record whose entries are
// in causal order), and a graph file re-encodes to a fixed point.
#include <cstdint>
#include <cstdlib>
#include <set>

#include "vsync/docstore/graph_file.h"
#include "vsync/docstore/snapshot_record.h"

namespace {

using namespace tavry::vsync;  // NOLINT

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameMetas(const std::vector<tavry::crdt::ChangeMeta>& a,
               const std::vector<tavry::crdt::ChangeMeta>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].hash != b[i].hash || a[i].time != b[i].time || a[i].message != b[i].message ||
        a[i].deps != b[i].deps) {
      return false;
    }
  }
  return true;
}

// Entries re-encode faithfully only when no hash repeats and no dependency names an entry at or
// after its own place (the writer refers to listed changes by index).
bool Causal(const std::vector<tavry::crdt::ChangeMeta>& metas) {
  std::set<tavry::crdt::ChangeHash> all, seen;
  for (const auto& m : metas) {
    if (!all.insert(m.hash).second) return false;
  }
  for (const auto& m : metas) {
    for (const auto& d : m.deps) {
      if (all.count(d) && !seen.count(d)) return false;
    }
    seen.insert(m.hash);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tavry::base::ByteSpan in(data + 1, size - 1);
  if (data[0] & 1) {
    auto graph = DecodeGraph(in);
    if (!graph.ok()) return 0;
    std::string once = EncodeGraph(*graph);
    auto again = DecodeGraph(tavry::base::Bytes(once));
    Check(again.ok() && EncodeGraph(*again) == once);
    return 0;
  }
  auto rec = DecodeSnapshotClock(in);
  if (!rec.ok() || !Causal(rec->metas)) return 0;
  auto bytes = EncodeSnapshotClock(rec->metas, rec->document, rec->cut, rec->clock);
  auto again = DecodeSnapshotClock(bytes);
  Check(again.ok() && SameMetas(again->metas, rec->metas) && again->document == rec->document &&
        again->cut == rec->cut);
  // A clock survives only on a cut with entries; its keys are already 8-byte prefixes.
  if (rec->cut && rec->clock && !rec->clock->empty()) Check(again->clock == rec->clock);
  return 0;
}
