/*
 * Turns chunk, listing, drop, move and forget calls for one bucket into exchanges with a relay
 * node, and the answers back into vsync types. A request starts in Request with its kind, gets its
 * fields in wire form and leaves through Ask, or through RoundtripAs or Roundtrip where the proof
 * kind or a destination is given apart. The Own methods speak to this bucket alone, while Keys,
 * Put and Drop build on other public methods and follow their path. The state changed here is the
 * no-pieces flag, set by PutInPieces and read by OwnPutMany to choose how a chunk travels.
 */
#include "reconcile/bucketpeer/cloud_blob_peer.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/crypto.h"
#include "cloudproto/service_codes.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::reconcile {

namespace {

cp::ChunkKey ToWire(const vsync::ChunkKey& key) {
  return cp::ChunkKey{cp::NoteID{key.note}, key.hash};
}
vsync::ChunkKey FromWire(const cp::ChunkKey& key) { return vsync::ChunkKey{key.note, key.hash}; }

// Order and duplicates are kept, so position i on the wire is position i in `keys`; OwnGetMany
// relies on this to map the node's `large` positions back to keys.
std::vector<cp::ChunkKey> ToWire(const std::vector<vsync::ChunkKey>& keys) {
  std::vector<cp::ChunkKey> out;
  out.reserve(keys.size());
  for (const vsync::ChunkKey& key : keys) out.push_back(ToWire(key));
  return out;
}

std::vector<vsync::ChunkKey> FromWire(const std::vector<cp::ChunkKey>& keys) {
  std::vector<vsync::ChunkKey> out;
  out.reserve(keys.size());
  for (const cp::ChunkKey& key : keys) out.push_back(FromWire(key));
  return out;
}

// The kind set here also picks the proofs, since Ask passes it on as the proof kind; only
// PutInPieces names a different one.
cp::BlobReq Request(std::string kind) {
  cp::BlobReq req;
  req.kind = std::move(kind);
  return req;
}

}  // namespace

base::Result<std::unique_ptr<CloudBlobPeer>> CloudBlobPeer::Dial(const std::string& address,
                                                                 BucketId bucket) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<BlobLink> link, BlobLink::Dial(address));
  return std::make_unique<CloudBlobPeer>(std::move(link), std::move(bucket));
}

base::Result<vsync::ChunkBytes> CloudBlobPeer::OwnGet(const vsync::ChunkKey& key) {
  cp::BlobReq req = Request("get");
  req.key = ToWire(key);
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(std::move(req)));
  // Three answers are told apart: bytes inline, no bytes but a size (too large to come inline),
  // and neither, which means the node lacks the chunk. An empty chunk therefore reads as not
  // found.
  if (!resp.chunk.empty()) return std::move(resp.chunk);
  if (resp.size > 0) return FetchInPieces(key, resp.size);
  return vsync::ErrChunkNotFound;
}

base::Result<std::vector<vsync::ChunkKey>> CloudBlobPeer::Keys(const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(Headed listed, KeysHeaded(note));
  return std::move(listed.keys);
}

base::Result<vsync::HeadedKeysPeer::Headed> CloudBlobPeer::OwnKeysHeaded(
    const vsync::NoteID& note) {
  cp::BlobReq req = Request("keys");
  req.note = cp::NoteID{note};
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(std::move(req)));
  Headed out{FromWire(resp.keys), {}};
  // Only the entry for the note asked about is used. Without one the keys are still returned, with
  // `heads` left empty.
  auto heads = resp.heads.find(cp::NoteID{note});
  if (heads != resp.heads.end()) {
    for (const cp::ChunkHead& head : heads->second) {
      out.heads.push_back(vsync::ChunkHead{head.kind, head.scope_gen, head.note_gen});
    }
  }
  return out;
}

base::Result<std::vector<vsync::NoteID>> CloudBlobPeer::OwnNotes() {
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(Request("notes")));
  return std::vector<vsync::NoteID>(resp.notes.begin(), resp.notes.end());
}

// Goes up as a batch of one, so the choice between whole and in pieces is made in a single place.
base::Result<void> CloudBlobPeer::Put(const vsync::ChunkKey& key, base::ByteSpan chunk) {
  return PutMany({key}, {vsync::ChunkBytes(chunk.begin(), chunk.end())});
}

base::Result<std::vector<vsync::ChunkBytes>> CloudBlobPeer::OwnGetMany(
    const std::vector<vsync::ChunkKey>& keys) {
  cp::BlobReq req = Request("getmany");
  req.keys = ToWire(keys);
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(std::move(req)));
  std::vector<vsync::ChunkBytes> chunks = std::move(resp.chunks);
  // After the cut each index into `chunks` is also a valid index into `keys`, which the loop below
  // needs. A shorter reply is not padded, so callers must check the size of the result.
  if (chunks.size() > keys.size()) chunks.resize(keys.size());
  std::set<int64_t> fetched;
  for (int64_t at : resp.large) {
    // Positions come from the node, so they are checked before use, and a repeated one is fetched
    // once. With two entries and `large` {-1, 7, 1, 1}, only position 1 is fetched, one time.
    if (at < 0 || at >= static_cast<int64_t>(chunks.size()) || !fetched.insert(at).second) {
      continue;
    }
    // The size is passed as 0, unknown, because `large` gives positions only. One failed fetch
    // fails the whole call, and the chunks already received are not returned.
    TAVRY_ASSIGN_OR_RETURN(chunks[static_cast<size_t>(at)],
                           FetchInPieces(keys[static_cast<size_t>(at)], 0));
  }
  return chunks;
}

void CloudBlobPeer::SetNoPieces() {
  // Must pick the same flag as NoPieces does; otherwise a refusal would be recorded where it is
  // never read.
  if (links_ != nullptr) {
    links_->SetNoPieces();
  } else {
    no_pieces_ = true;
  }
}

// The node's `Size` is checked before anything is reserved, and every piece must add to it
// exactly: the node's number alone never sizes a buffer nor keeps the loop going.
base::Result<vsync::ChunkBytes> CloudBlobPeer::FetchInPieces(const vsync::ChunkKey& key,
                                                             int64_t known_size) {
  cp::BlobReq req = Request("getpart");
  req.key = ToWire(key);
  vsync::ChunkBytes chunk;
  int64_t size = known_size;
  // A size of 0 means not known yet and lets the first request out. Each accepted piece adds at
  // least one byte and never passes `size`, so the loop ends.
  while (size == 0 || static_cast<int64_t>(chunk.size()) < size) {
    req.offset = static_cast<int64_t>(chunk.size());
    TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(req));
    // Runs on each reply, before the comparison with the agreed size, so a later piece claiming an
    // out-of-range size also gives ErrPieceSize rather than ErrPiecesShort.
    if (resp.size < 1 || resp.size > kPiecedChunkLimit) {
      return base::Error::WrapText(fmt::format("{} {} bytes", ErrPieceSize.Text(), resp.size),
                                   ErrPieceSize);
    }
    if (size == 0) {
      size = resp.size;
      chunk.reserve(static_cast<size_t>(size));
    }
    const int64_t room = size - static_cast<int64_t>(chunk.size());
    // With a size of 100 and 60 bytes held, `room` is 40: a next piece of 40 completes the chunk,
    // while one of 60, an empty one, or one that states a size of 200 ends the fetch.
    if (resp.size != size || resp.chunk.empty() || static_cast<int64_t>(resp.chunk.size()) > room) {
      return ErrPiecesShort;
    }
    chunk.insert(chunk.end(), resp.chunk.begin(), resp.chunk.end());
  }
  return chunk;
}

base::Result<void> CloudBlobPeer::PutInPieces(const vsync::ChunkKey& key, base::ByteSpan chunk) {
  const int64_t size = static_cast<int64_t>(chunk.size());
  if (size > kPiecedChunkLimit) {
    return base::Error::New(
        fmt::format("a chunk of {} bytes is past the {} the node takes", size, kPiecedChunkLimit));
  }
  cp::BlobReq req = Request("putpart");
  req.key = ToWire(key);
  req.size = size;
  // A chunk of 6291457 bytes takes two rounds: 4194304 bytes at offset 0, then 2097153 at offset
  // 4194304. `req.size` stays the full size in both, and `req` is copied into each exchange so it
  // can be reused.
  for (int64_t at = 0; at < size; at += kPutPiece) {
    const int64_t end = std::min(size, at + kPutPiece);
    req.offset = at;
    req.chunk.assign(chunk.begin() + at, chunk.begin() + end);
    // Only the piece that completes the chunk is signed, as the put it completes.
    base::Result<cp::BlobResp> resp = RoundtripAs(end == size ? "put" : "putpart", req);
    if (resp.ok()) continue;
    // Matched as a substring because the node may put its own prefix before the words. The put in
    // hand still fails with ErrNoPieces; the flag only changes how later puts are sent.
    if (resp.error().Text().find("unknown blob request") != std::string::npos) {
      SetNoPieces();
      return ErrNoPieces;
    }
    return resp.error();
  }
  return base::Ok();
}

base::Result<void> CloudBlobPeer::OwnPutMany(const std::vector<vsync::ChunkKey>& keys,
                                             const std::vector<vsync::ChunkBytes>& chunks) {
  const size_t pairs = std::min(keys.size(), chunks.size());
  cp::BlobReq req = Request("putmany");
  for (size_t i = 0; i < pairs; ++i) {
    const int64_t size = static_cast<int64_t>(chunks[i].size());
    // A chunk of 7000000 bytes goes in pieces at first and whole once the flag is set; one of
    // 9000000 is past kWholeChunkLimit and is tried in pieces either way.
    const bool whole = size <= kPutWhole || (NoPieces() && size <= kWholeChunkLimit);
    if (!whole) {
      // Pieces are sent during the loop and the batch only after it, so an error here returns with
      // the whole chunks collected so far unsent.
      TAVRY_RETURN_IF_ERROR(PutInPieces(keys[i], chunks[i]));
      continue;
    }
    req.keys.push_back(ToWire(keys[i]));
    req.chunks.push_back(chunks[i]);
  }
  // Reached with no keys when there were no pairs or each chunk went in pieces.
  if (req.keys.empty()) return base::Ok();
  TAVRY_RETURN_IF_ERROR(Ask(std::move(req)));
  return base::Ok();
}

base::Result<vsync::BucketManifest> CloudBlobPeer::OwnManifest() {
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(Request("manifest")));
  vsync::BucketManifest out;
  for (auto& [note, keys] : resp.manifest) out.keys.emplace(note, FromWire(keys));
  for (auto& [note, heads] : resp.heads) {
    std::vector<vsync::ChunkHead>& into = out.heads[note];
    into.reserve(heads.size());
    for (const cp::ChunkHead& head : heads) {
      into.push_back(vsync::ChunkHead{head.kind, head.scope_gen, head.note_gen});
    }
  }
  // Taken as the node states it, not computed from the keys above.
  out.digest = resp.digest;
  return out;
}

base::Result<void> CloudBlobPeer::Drop(const vsync::NoteID& note) {
  bool attachment = false;
  // A failed listing does not stop the drop: the reason then falls back to "purged", as it does
  // when the node gives no heads.
  if (base::Result<Headed> listed = KeysHeaded(note); listed.ok()) {
    for (const vsync::ChunkHead& head : listed->heads) {
      attachment |= head.kind == vsync::kKindAssetPiece || head.kind == vsync::kKindAssetManifest;
    }
  }
  return DropBecause(attachment ? "released" : "purged", note);
}

base::Result<void> CloudBlobPeer::OwnDropBecause(const std::string& reason,
                                                 const vsync::NoteID& note) {
  if (!MayManage()) return base::Ok();
  cp::BlobReq drop = Request("drop");
  drop.note = cp::NoteID{note};
  drop.why = reason;
  TAVRY_RETURN_IF_ERROR(Ask(std::move(drop)));
  return base::Ok();
}

base::Result<void> CloudBlobPeer::MoveNote(const vsync::NoteID& note, const MoveDest& dest) {
  if (!MayManage()) return base::Ok();
  cp::BlobReq move = Request("move");
  move.note = cp::NoteID{note};
  move.dest = cp::Rendezvous{dest.key.ID()};
  TAVRY_RETURN_IF_ERROR(Roundtrip("move", std::move(move), &dest));
  return base::Ok();
}

base::Result<void> CloudBlobPeer::SendForget(const std::vector<vsync::ChunkKey>& keys,
                                             bool for_good) {
  // Stricter than MayManage: a client with neither a rendezvous key nor an admin key may send a
  // drop, but not a forget.
  if (!bucket_.admin || keys.empty()) return base::Ok();
  cp::BlobReq req = Request("forget");
  req.keys = ToWire(keys);
  req.tombstone = for_good;
  TAVRY_RETURN_IF_ERROR(Ask(std::move(req)));
  return base::Ok();
}

base::Result<void> CloudBlobPeer::Forget(const std::vector<vsync::ChunkKey>& keys) {
  return SendForget(keys, false);
}

base::Result<void> CloudBlobPeer::ForgetForGood(const std::vector<vsync::ChunkKey>& keys) {
  return SendForget(keys, true);
}

std::string CloudBlobPeer::BucketKey() const {
  std::string key = base::Hex(bucket_.rendezvous) + "/" + base::Hex(bucket_.admin_pub);
  // Clients that differ only in segment count get different names, such as "ab/cd" and "ab/cd#3",
  // so a map keyed by this string holds them apart.
  if (bucket_.segments > 0) key += "#" + std::to_string(bucket_.segments);
  return key;
}

base::Result<vsync::Hash32> CloudBlobPeer::OwnDigest() {
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(Request("digest")));
  return resp.digest;
}

}  // namespace tavry::reconcile
