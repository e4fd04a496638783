// A history cut as another device makes one, for the tests of taking cuts up.
#ifndef TAVRY_VSYNC_DOCSTORE_CUT_TEST_UTIL_H_
#define TAVRY_VSYNC_DOCSTORE_CUT_TEST_UTIL_H_

#include <functional>
#include <vector>

#include "base/crypto.h"
#include "crdt/doc.h"
#include "vsync/changes/envelope.h"
#include "vsync/docstore/snapshot_record.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync::testing {

struct ArrivedCut {
  std::vector<uint8_t> chunk;
  ChunkKey key;
};

// The base chunk of a cut of `note` to `fresh` (a document without the note's history), made by
// the device whose copy was `behind`: the fresh changes hang from `behind`'s heads and the op
// clock is `behind`'s. Signed as `who` through `sign`, sealed under `ring`.
inline ArrivedCut CutChunk(const crdt::Doc& behind, crdt::Doc fresh, Attribution who,
                           const std::function<Signature(base::ByteSpan)>& sign,
                           const ChunkSealer& ring, const NoteID& note) {
  std::vector<crdt::ChangeMeta> clock = fresh.ChangeMetadata();
  for (auto& m : clock) {
    m.deps = behind.Heads();
    m.message = "history cut here";
  }
  SnapshotClock ops;
  for (const auto& [actor, counter] : behind.OpClock()) ops[actor] = counter;
  std::vector<uint8_t> record = EncodeSnapshotClock(clock, *fresh.Save(), true, ops);
  ChunkKey key{note, base::Sha256Parts({record})};
  who.prov = {};
  Signature sig = sign(EnvelopeMessage(key, who));
  return {*ring.Seal(kKindSnapshot, EncodeEnvelope(sig, record, who), key), key};
}

// The base chunk of a cut that keeps its history (a whiteboard's): `copy` as it stands, its
// clock the changes themselves.
inline ArrivedCut KeptHistoryCut(crdt::Doc copy, Attribution who,
                                 const std::function<Signature(base::ByteSpan)>& sign,
                                 const ChunkSealer& ring, const NoteID& note) {
  std::vector<uint8_t> record =
      EncodeSnapshotClock(copy.ChangeMetadata(), *copy.Save(), true, std::nullopt);
  ChunkKey key{note, base::Sha256Parts({record})};
  who.prov = {};
  Signature sig = sign(EnvelopeMessage(key, who));
  return {*ring.Seal(kKindSnapshot, EncodeEnvelope(sig, record, who), key), key};
}

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_DOCSTORE_CUT_TEST_UTIL_H_
