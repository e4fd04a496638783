#include "reconcile/bucketpeer/cloud_blob_peer.h"

#include <fmt/format.h>

#include <set>

#include "base/crypto.h"
#include "cloudproto/service_codes.h"
#include "vsync/blobstore/blobstore.h"
#include "wsconn/dial.h"

namespace tavry::reconcile {

namespace {

cp::ChunkKey ToWire(const vsync::ChunkKey& key) {
  return cp::ChunkKey{cp::NoteID{key.note}, key.hash};
}
vsync::ChunkKey FromWire(const cp::ChunkKey& key) { return vsync::ChunkKey{key.note, key.hash}; }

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

cp::BlobReq Request(std::string kind) {
  cp::BlobReq req;
  req.kind = std::move(kind);
  return req;
}

constexpr std::string_view kUnknownRequest = "unknown blob request";

}  // namespace

base::Result<std::unique_ptr<CloudBlobPeer>> CloudBlobPeer::Dial(std::string_view address,
                                                                 BucketId bucket) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<base::NetConn> conn,
                         wsconn::DialCloudMode(address, static_cast<char>(cp::Service::kBucket)));
  return std::make_unique<CloudBlobPeer>(std::move(conn), std::move(bucket));
}

base::Result<cp::BlobResp> CloudBlobPeer::Ask(cp::BlobReq req) {
  req.rendezvous = bucket_.rendezvous;
  return conn_.Exchange(req);
}

base::Error CloudBlobPeer::PieceError(base::Error err) {
  if (err.Text().find(kUnknownRequest) != std::string::npos) pieces_refused_ = true;
  return err;
}

base::Result<vsync::ChunkBytes> CloudBlobPeer::FetchInPieces(const vsync::ChunkKey& key) {
  cp::BlobReq req = Request("getpart");
  req.key = ToWire(key);
  vsync::ChunkBytes chunk;
  int64_t size = -1;
  do {
    req.offset = static_cast<int64_t>(chunk.size());
    base::Result<cp::BlobResp> resp = Ask(req);
    if (!resp.ok()) return PieceError(resp.error());
    if (size < 0) {
      // Checked before any buffer is made: the node's number alone sizes nothing.
      if (resp->size <= 0 || resp->size > kPiecedChunkLimit) {
        return base::Error::WrapText(
            fmt::format("{}: {} bytes for chunk {}", ErrPieceSize.Text(), resp->size,
                        base::Hex(std::span(key.hash).first(4))),
            ErrPieceSize);
      }
      size = resp->size;
      chunk.reserve(static_cast<size_t>(size));
    }
    const int64_t room = size - static_cast<int64_t>(chunk.size());
    if (resp->size != size || resp->chunk.empty() ||
        static_cast<int64_t>(resp->chunk.size()) > room) {
      return base::Error::WrapText(
          fmt::format("{}: {} of {} bytes, then a piece of {}", ErrPiecesShort.Text(), chunk.size(),
                      size, resp->chunk.size()),
          ErrPiecesShort);
    }
    chunk.insert(chunk.end(), resp->chunk.begin(), resp->chunk.end());
  } while (static_cast<int64_t>(chunk.size()) < size);
  return chunk;
}

base::Result<vsync::ChunkBytes> CloudBlobPeer::Get(const vsync::ChunkKey& key) {
  cp::BlobReq req = Request("get");
  req.key = ToWire(key);
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(std::move(req)));
  if (!resp.chunk.empty()) return std::move(resp.chunk);
  if (resp.size > 0) return FetchInPieces(key);
  return vsync::ErrChunkNotFound;
}

base::Result<std::vector<vsync::ChunkKey>> CloudBlobPeer::Keys(const vsync::NoteID& note) {
  cp::BlobReq req = Request("keys");
  req.note = cp::NoteID{note};
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(std::move(req)));
  return FromWire(resp.keys);
}

base::Result<vsync::HeadedKeysPeer::Headed> CloudBlobPeer::KeysHeaded(const vsync::NoteID& note) {
  cp::BlobReq req = Request("keys");
  req.note = cp::NoteID{note};
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(std::move(req)));
  Headed out{FromWire(resp.keys), {}};
  auto heads = resp.heads.find(cp::NoteID{note});
  if (heads != resp.heads.end()) {
    for (const cp::ChunkHead& head : heads->second) {
      out.heads.push_back(vsync::ChunkHead{head.kind, head.scope_gen, head.note_gen});
    }
  }
  return out;
}

base::Result<std::vector<vsync::NoteID>> CloudBlobPeer::Notes() {
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(Request("notes")));
  return std::vector<vsync::NoteID>(resp.notes.begin(), resp.notes.end());
}

base::Result<void> CloudBlobPeer::Put(const vsync::ChunkKey& key, base::ByteSpan chunk) {
  return PutMany({key}, {vsync::ChunkBytes(chunk.begin(), chunk.end())});
}

base::Result<std::vector<vsync::ChunkBytes>> CloudBlobPeer::GetMany(
    const std::vector<vsync::ChunkKey>& keys) {
  cp::BlobReq req = Request("getmany");
  req.keys = ToWire(keys);
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(std::move(req)));
  std::vector<vsync::ChunkBytes> chunks = std::move(resp.chunks);
  if (chunks.size() > keys.size()) chunks.resize(keys.size());
  std::set<int64_t> fetched;
  for (int64_t at : resp.large) {
    if (at < 0 || at >= static_cast<int64_t>(chunks.size()) || !fetched.insert(at).second) {
      continue;
    }
    TAVRY_ASSIGN_OR_RETURN(chunks[static_cast<size_t>(at)],
                           FetchInPieces(keys[static_cast<size_t>(at)]));
  }
  return chunks;
}

base::Result<void> CloudBlobPeer::PutInPieces(const vsync::ChunkKey& key, base::ByteSpan chunk) {
  cp::BlobReq req;
  req.key = ToWire(key);
  req.size = static_cast<int64_t>(chunk.size());
  for (size_t at = 0; at < chunk.size(); at += kPutPiece) {
    const size_t end = std::min(chunk.size(), at + static_cast<size_t>(kPutPiece));
    req.kind = end == chunk.size() ? "put" : "putpart";
    req.offset = static_cast<int64_t>(at);
    req.chunk.assign(chunk.begin() + at, chunk.begin() + end);
    base::Result<cp::BlobResp> resp = Ask(req);
    if (!resp.ok()) return PieceError(resp.error());
  }
  return base::Ok();
}

base::Result<void> CloudBlobPeer::PutMany(const std::vector<vsync::ChunkKey>& keys,
                                          const std::vector<vsync::ChunkBytes>& chunks) {
  if (keys.size() != chunks.size()) {
    return base::Error::New(
        fmt::format("vsync: {} key(s) and {} chunk(s) to put", keys.size(), chunks.size()));
  }
  cp::BlobReq req = Request("putmany");
  for (size_t i = 0; i < keys.size(); ++i) {
    if (static_cast<int64_t>(chunks[i].size()) > kPutWhole) {
      TAVRY_RETURN_IF_ERROR(PutInPieces(keys[i], chunks[i]));
      continue;
    }
    req.keys.push_back(ToWire(keys[i]));
    req.chunks.push_back(chunks[i]);
  }
  if (req.keys.empty()) return base::Ok();
  TAVRY_RETURN_IF_ERROR(Ask(std::move(req)));
  return base::Ok();
}

base::Result<vsync::BucketManifest> CloudBlobPeer::ManifestHeaded() {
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
  out.digest = resp.digest;
  return out;
}

base::Result<void> CloudBlobPeer::Drop(const vsync::NoteID& note) {
  cp::BlobReq keys = Request("keys");
  keys.note = cp::NoteID{note};
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp listed, Ask(keys));
  bool attachment = false;
  auto heads = listed.heads.find(cp::NoteID{note});
  if (heads != listed.heads.end()) {
    for (const cp::ChunkHead& head : heads->second) {
      attachment |= head.kind == vsync::kKindAssetPiece || head.kind == vsync::kKindAssetManifest;
    }
  }
  cp::BlobReq drop = Request("drop");
  drop.note = cp::NoteID{note};
  drop.why = attachment ? "released" : "purged";
  TAVRY_RETURN_IF_ERROR(Ask(std::move(drop)));
  return base::Ok();
}

base::Result<void> CloudBlobPeer::SendForget(const std::vector<vsync::ChunkKey>& keys,
                                             bool for_good) {
  if (!bucket_.holds_admin || keys.empty()) return base::Ok();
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
  if (bucket_.segments > 0) key += "#" + std::to_string(bucket_.segments);
  return key;
}

base::Result<vsync::Hash32> CloudBlobPeer::Digest() {
  TAVRY_ASSIGN_OR_RETURN(cp::BlobResp resp, Ask(Request("digest")));
  return resp.digest;
}

}  // namespace tavry::reconcile
