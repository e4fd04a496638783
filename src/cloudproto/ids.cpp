/*
 * Builds the gob field tables of ChunkKey and ChunkHead, once each on first use. The byte-array
 * ids need none here, as their Go names sit in constants on the types themselves.
 */
#include "cloudproto/ids.h"

namespace tavry::cloudproto {

using gob::Bind;

const gob::Record<ChunkKey>& ChunkKey::Gob() {
  static const gob::Record<ChunkKey> record("ChunkKey", "cloudproto.ChunkKey",
                                            Bind("Note", &ChunkKey::note),
                                            Bind("Hash", &ChunkKey::hash));
  return record;
}

const gob::Record<ChunkHead>& ChunkHead::Gob() {
  static const gob::Record<ChunkHead> record(
      "ChunkHead", "cloudproto.ChunkHead", Bind("Kind", &ChunkHead::kind),
      Bind("ScopeGen", &ChunkHead::scope_gen), Bind("NoteGen", &ChunkHead::note_gen));
  return record;
}

}  // namespace tavry::cloudproto
