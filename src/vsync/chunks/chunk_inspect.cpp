/*
 * Reads and opens sealed chunks without writing to any store. ReadChunkHead needs no key and feeds
 * UnderRetiredGen, while CannotOpenNow takes a header already read and asks the ring for its note
 * key. InspectChunk goes further: it opens the chunk, then decodes the envelope and the change
 * header in turn, and keeps what it had when a later step fails. NoteHeavyCommit stands apart,
 * with a process-wide set of the notes already reported.
 */
#include "vsync/chunks/chunk_inspect.h"

#include <mutex>
#include <set>

#include "base/log.h"
#include "crdt/changes.h"
#include "vsync/chunks/chunk_format.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

std::optional<ChunkHead> ReadChunkHead(base::ByteSpan b) {
  if (b.size() < chunk::kNonceOffset) return std::nullopt;
  std::string_view magic(reinterpret_cast<const char*>(b.data()), chunk::kMagicSize);
  if (magic != chunk::kMagicPlain && magic != chunk::kMagicZstd) return std::nullopt;
  // The generations are big-endian: bytes 01 02 give 0x0102, or 258. The size check above covers
  // index 8, the last byte read here.
  return ChunkHead{b[chunk::kKindOffset], uint16_t(b[5] << 8 | b[6]), uint16_t(b[7] << 8 | b[8])};
}

bool CannotOpenNow(const Keyring& ring, const ChunkHead& head, const NoteID& note) {
  // The scope keys reached through parents and the per-note keys; none for a reserved document
  // of a scope not held here, though ScopeOf routes it to the home scope.
  return !ring.NoteKeyAt(head.scope_gen, head.note_gen, note).has_value();
}

bool InHomeScope(const Keyring& ring, const NoteID& note) {
  const ScopeID home = ring.HomeScope();
  const ScopeID scope =
      IsReserved(note) ? ring.ScopeOfDoc(note).value_or(home) : ring.ScopeOf(note);
  return scope == home;
}

bool UnderRetiredGen(const Keyring& ring, base::ByteSpan chunk, const NoteID& note) {
  std::optional<ChunkHead> head = ReadChunkHead(chunk);
  return head && ring.RetiredHomeGen(head->scope_gen) && InHomeScope(ring, note);
}

Inspected InspectChunk(const ChunkSealer& ring, base::ByteSpan chunk, const ChunkKey& key) {
  Inspected out;
  auto opened = ring.Open(chunk, key);
  if (!opened.ok()) {
    out.error = opened.error();
    return out;
  }
  ChunkInspection& r = out.result;
  r.kind = opened->kind;
  if (r.kind != kKindChange && r.kind != kKindChangeOld && r.kind != kKindSnapshot) return out;
  auto env = DecodeEnvelope(opened->payload);
  if (!env.ok()) {
    // A snapshot without a readable envelope is reported as unsigned, with no error; a change must
    // have one.
    if (r.kind != kKindSnapshot) out.error = env.error();
    return out;
  }
  r.is_signed = true;
  r.author = env->attribution;
  r.sig.assign(env->signature.begin(), env->signature.end());
  if (r.kind == kKindSnapshot) return out;
  r.change.assign(env->change.begin(), env->change.end());
  // A header that does not parse sets no error: the author, signature and change bytes are already
  // in the result.
  if (auto meta = crdt::ParseChangeHeader(r.change); meta.ok()) {
    for (const auto& dep : meta->deps) r.deps.push_back(dep.bytes);
  }
  return out;
}

bool NoteHeavyCommit(size_t size, const ChunkKey& key) {
  if (size <= kHeavyChange) return false;
  static std::mutex mu;
  static std::set<NoteID>* reported = new std::set<NoteID>;
  {
    // The lock covers only the insert; logging runs after it is released.
    std::lock_guard lock(mu);
    if (!reported->insert(key.note).second) return false;
  }
  base::Logf(
      "vsync: a change to {} is {} bytes, past the {} a change is expected to stay under — "
      "something is committing far more at once than an edit",
      DescribeNote(key.note), size, kHeavyChange);
  return true;
}

}  // namespace tavry::vsync
