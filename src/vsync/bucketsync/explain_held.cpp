// Why a note's held changes still wait, as the round sees the bucket: debug lines only.
#include <fmt/format.h>

#include "vlog/vlog.h"
#include "vsync/bucketsync/bucket_sync.h"

namespace tavry::vsync {

namespace {

// The checks run in order and the first match is the one told, so a change that is both thinned
// away and marked unopenable reads as thinned. The key check needs both a head and a keyring;
// without either, the text falls through to the last line.
std::string Reason(DocStore& store, const NoteID& note, const Hash32& on,
                   const std::set<Hash32>& thinned, const std::set<Hash32>& gone,
                   const ChunkHead* head, const Keyring* ring) {
  if (thinned.contains(on)) return "but it is thinned away here";
  if (gone.contains(on)) return "but it was let go behind a cut here";
  if (store.unopenable().KnownUnopenable({note, on}))
    return "but it was marked unopenable this session";
  if (head != nullptr && ring != nullptr && CannotOpenNow(*ring, *head, note)) {
    return fmt::format(
        "but no key here opens its head (kind {}, scope generation {}, note generation {})",
        head->kind, head->scope_gen, head->note_gen);
  }
  return "and the pull wants it";
}

}  // namespace

// Returns before building any set when the note has no waits, so a note with nothing held costs
// one quarantine lookup.
void BucketSync::ExplainHeld(const NoteID& note, const std::vector<ChunkKey>& there,
                             const std::vector<ChunkHead>* heads, const Keyring* ring) {
  const std::vector<std::pair<Hash32, Heads>> waits = store_.ingest().quarantine().WaitsOf(note);
  if (waits.empty()) return;
  // Maps a hash to its position in `there`, the same position that indexes `heads`. If a hash is
  // listed twice, emplace keeps the first.
  std::map<Hash32, size_t> listed;
  for (size_t i = 0; i < there.size(); ++i) listed.emplace(there[i].hash, i);
  const std::set<Hash32> thinned = store_.thinning().CoveredAway(note);
  const std::set<Hash32> gone = store_.let_go().LetGone(note).value_or(std::set<Hash32>{});
  for (const auto& [held, awaits] : waits) {
    for (const Hash32& on : awaits) {
      auto at = listed.find(on);
      if (at == listed.end()) {
        vlog::Debugf("vsync: held {} of {} waits on {}, which the bucket does not list",
                     ShortHex(held), DescribeNote(note), ShortHex(on));
        continue;
      }
      // `heads` must be at least as long as `there` and in the same order, since the index is not
      // checked.
      const ChunkHead* head = heads ? &(*heads)[at->second] : nullptr;
      vlog::Debugf("vsync: held {} of {} waits on {}, which the bucket lists, {}", ShortHex(held),
                   DescribeNote(note), ShortHex(on),
                   Reason(store_, note, on, thinned, gone, head, ring));
    }
  }
}

}  // namespace tavry::vsync
