/*
 * Explains where changes stand by combining the note graph, the quarantine of held chunks, the
 * blob store and the key ring, and records nothing itself. The yes-or-no questions walk a graph
 * that includes what the snapshot covers. HeldChanges builds on the rest: it names the sealer,
 * parses the header, tests each dependency with Holds and has ExplainChange describe the first one
 * missing. The key lock is taken for reading only around the opening of a chunk.
 */
#include "vsync/docstore/change_questions.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/mutex.h"
#include "crdt/changes.h"
#include "vsync/docstore/docstore.h"

namespace tavry::vsync {
namespace {

std::string SealerText(const Attribution& who) {
  return fmt::format("user {} device {}", ShortHex(who.user), ShortHex(who.device));
}

}  // namespace

base::Result<Heads> ChangeDeps(base::ByteSpan change) {
  TAVRY_ASSIGN_OR_RETURN(crdt::ChangeMeta meta, crdt::ParseChangeHeader(change));
  return ToHashes(meta.deps);
}

bool ChangeQuestions::Holds(const NoteID& note, const std::vector<Hash32>& hashes) {
  if (hashes.empty()) return true;
  auto graph = docs_.GraphWithCovered(note);
  // A graph that cannot be built gives the same false as a missing hash, so false means "not known
  // to be held" rather than "absent".
  if (!graph.ok()) return false;
  for (const Hash32& h : hashes) {
    if (!graph->deps.count(h) && !graph->covered.count(h)) return false;
  }
  return true;
}

std::pair<bool, bool> ChangeQuestions::CoversWith(
    const NoteID& note, const Hash32& change, const Heads& heads,
    const std::map<Hash32, std::vector<Hash32>>& extra) {
  if (heads.empty()) return {false, false};
  // The frontier's own head covers itself, whether or not it is stored here yet: the change
  // that reached the node last is judged as it arrives, before anything records it.
  if (std::find(heads.begin(), heads.end(), change) != heads.end()) return {true, true};
  auto graph = docs_.GraphWithCovered(note);
  if (!graph.ok()) return {false, false};
  for (const Hash32& h : heads) {
    // One unknown head voids the whole answer, even where another head would reach the change. A
    // head found only in the covered set, with no entry in the graph or in `extra`, counts as
    // unknown here.
    if (!graph->deps.count(h) && !extra.count(h)) return {false, false};
  }
  const NoteGraph::Coverage c = graph->CoversWith(heads, extra, change);
  // Finding the change is proof whatever gaps the walk met, while a "no" needs every dead end
  // covered. With head C on B, B without an entry, and A asked for: a covered B gives (false,
  // true), an uncovered B gives (false, false).
  return {c.found, c.found || c.covered};
}

bool ChangeQuestions::StoredHistoryBuildsOn(const ChunkKey& key) {
  if (IsSnapshot(key) || docs_.snapshots().SnapshotIsCut(key.note)) return false;
  auto graph = docs_.GraphWithCovered(key.note);
  if (!graph.ok()) return false;
  if (graph->covered.count(key.hash)) return true;
  const Heads heads = graph->CurrentHeads();
  // Only `found` is read, so an uncertain "no" is false just like a certain one.
  return !heads.empty() && graph->CoversWith(heads, {}, key.hash).found;
}

// The recorded author is preferred, as it needs neither the key lock nor an opening. Otherwise the
// chunk is opened and its envelope read; a failure of either step ends as "unsigned", which
// therefore does not prove that a signature is absent.
std::string ChangeQuestions::SealerOf(const ChunkKey& key, base::ByteSpan sealed) {
  if (auto who = core_.authors.Get(key)) return SealerText(*who);
  base::ReaderLock keys_lock(core_.keys_mu);
  auto opened = core_.Keys().Open(sealed, key);
  if (!opened.ok()) return "unsigned";
  auto env = DecodeEnvelope(opened->payload);
  return env.ok() ? SealerText(env->attribution) : "unsigned";
}

std::vector<HeldChange> ChangeQuestions::HeldChanges() {
  // The loop works on one snapshot of the quarantine, so the hash set and the list it is tested
  // against agree even if chunks are held or released meanwhile.
  const std::vector<HeldChunk> held = core_.quarantine.Snapshot();
  std::set<Hash32> held_hashes;
  for (const HeldChunk& h : held) held_hashes.insert(h.key.hash);
  std::vector<HeldChange> out;
  out.reserve(held.size());
  for (const HeldChunk& h : held) {
    HeldChange c{h.key, SealerOf(h.key, h.chunk), {}, ""};
    if (!h.change) {
      c.why = "sealed under a key this device does not hold";
    } else if (auto deps = ChangeDeps(*h.change); !deps.ok()) {
      c.why = "its header does not parse: " + deps.error().Text();
    } else {
      for (const Hash32& d : *deps) {
        // A dependency that is itself held is left out of the list, so what remains is what this
        // device has yet to receive.
        if (!held_hashes.count(d) && !Holds(h.key.note, {d})) c.waits_on.push_back(d);
      }
      // Only the first missing dependency is explained in the text; the full list is in
      // `waits_on`. ExplainChange takes the key lock itself, and SealerOf has released it by now.
      c.why = c.waits_on.empty()
                  ? "its author is not a published, active member in the manifest this device "
                    "holds"
                  : fmt::format("it builds on {}, which is {}", ShortHex(c.waits_on.front()),
                                ExplainChange({h.key.note, c.waits_on.front()}));
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::map<Hash32, Heads> ChangeQuestions::HeldEdges(const NoteID& note) const {
  std::map<Hash32, Heads> out;
  for (const auto& [h, change] : core_.quarantine.ChangesOf(note)) {
    if (auto deps = ChangeDeps(change); deps.ok()) out.emplace(h, *std::move(deps));
  }
  return out;
}

// Each source adds its own part and a failed read becomes text, so an error in one does not hide
// what the others know.
std::string ChangeQuestions::ExplainChange(const ChunkKey& key) {
  std::vector<std::string> parts;
  if (auto has = core_.blobs.Has(key); !has.ok()) {
    parts.push_back("stored? " + has.error().Text());
  } else if (!*has) {
    parts.push_back("not stored");
  } else if (auto bytes = core_.blobs.Get(key); !bytes.ok()) {
    parts.push_back("stored, unreadable: " + bytes.error().Text());
  } else {
    // The lock ends with this block, before the graph is asked for below.
    base::ReaderLock keys_lock(core_.keys_mu);
    auto opened = OpenChange(core_.sealing(), *bytes, key);
    parts.push_back(opened.ok() ? fmt::format("stored, opens as kind {} ({} bytes)",
                                              int(opened->kind), opened->payload.size())
                                : "stored, does not open: " + opened.error().Text());
  }
  if (auto graph = docs_.GraphWithCovered(key.note); !graph.ok()) {
    parts.push_back("graph: " + graph.error().Text());
  } else {
    // An entry in the graph is tested first, so a change that has one and is also covered reads
    // "in the graph".
    parts.push_back(graph->deps.count(key.hash)      ? "in the graph"
                    : graph->covered.count(key.hash) ? "covered by the snapshot"
                                                     : "not in the graph");
  }
  if (docs_.unopenable().KnownUnopenable(key)) parts.push_back("marked unopenable this session");
  if (auto gone = docs_.let_go().LetGone(key.note); gone && gone->count(key.hash)) {
    parts.push_back("let go behind a cut");
  }
  if (docs_.thinning().CoveredAway(key.note).count(key.hash)) parts.push_back("thinned away");
  return fmt::format("{}", fmt::join(parts, "; "));
}

}  // namespace tavry::vsync
