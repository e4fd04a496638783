/*
 * Reads requests off a connection in a loop, answers them one at a time and turns failures into
 * error replies, so a refused request does not end the connection. ServeBuckets owns the
 * connection's state and passes a request to AnswerRequest, which settles challenges, lists and
 * deleted buckets before it opens a bucket and runs an Exchange on it. An Exchange lives for one
 * request, so what must outlast it sits in ConnState or in Buckets. Buckets is shared by the
 * connections and guards its maps with mu_, while the bucket pointers it hands out are used after
 * that lock is released.
 */
#include "devnode/bucket_service.h"

#include <algorithm>
#include <optional>

#include "base/clock.h"
#include "base/crypto.h"
#include "cloudproto/message.h"
#include "devnode/bucket_proofs.h"
#include "devnode/list_service.h"
#include "vsync/keys/key_rendezvous.h"

namespace tavry::devnode {

namespace {

// Prefixes the node's own refusals. kUnknownKindText, kBucketFullText and kBucketDeletedText are
// returned without this prefix, and ServeBuckets compares the first of them exactly.
base::Error Refuse(std::string why) { return base::Error::New("devnode: " + why); }

// A chunk arriving in pieces over one connection.
struct Assembly {
  cp::ChunkKey key;
  // The whole chunk's size as the first piece claimed it; later pieces must repeat it.
  int64_t size = 0;
  // The pieces so far. Its length is also the only offset the next piece may have.
  gob::Bytes bytes;
};

// What one connection holds: its challenge (the nonce every proof on it signs), the proofs that
// verified against it, and a chunk arriving in pieces.
struct ConnState {
  ListChallenge challenge;
  ProofsSeen proofs;
  std::optional<Assembly> pending;
};

// The connection's nonce, a fresh one once a list request spent the last.
base::Result<cp::BlobResp> Challenge(const Faults& faults, ConnState& conn) {
  if (!faults.challenge_error.empty()) return base::Error::New(faults.challenge_error);
  cp::BlobResp resp;
  if (faults.no_challenge) return resp;
  // Until a list request spends the nonce, asking again returns the same one, so proofs already
  // made stay usable. The verified proofs are cleared with the old nonce because they were checked
  // against it.
  if (conn.challenge.spent) {
    base::RandomBytes(conn.challenge.nonce);
    conn.challenge.spent = false;
    conn.proofs = ProofsSeen();
  }
  resp.nonce = conn.challenge.nonce;
  return resp;
}

// A granted key's own request: a "delete", or a "grant" of the key that replaces it.
base::Result<void> AdmitGrantedKey(BucketRights& rights, const cp::Rendezvous& id,
                                   const cp::BlobReq& req, base::ByteSpan nonce) {
  // The grant is looked up before the signature is checked, so a key that lost its grant is
  // refused however good its proof is.
  if (!rights.Granted(id, req.key_pub)) return Refuse("that key is not granted on this bucket");
  // The kind is part of what is signed: a proof made for "admin:grant" does not pass for a
  // "delete".
  if (!vsync::VerifyProofWith(req.key_pub, "admin:" + req.kind, nonce, req.key_proof).ok()) {
    return Refuse("the key's proof over this connection's nonce does not verify");
  }
  // A granted key may only hand its own grant on. Without this check it could add further keys, or
  // take the grant of another.
  if (req.kind == "grant" && (!req.key_grant || req.key_grant->replaces != req.key_pub)) {
    return Refuse("a granted key grants only the key that replaces it");
  }
  return base::Ok();
}

// Carries out one request on an opened bucket. It is built anew for each request and holds
// references only, so the buckets, the id and the connection's state must outlive it.
class Exchange {
 public:
  // `keyed`: a granted key's request, admitted already.
  Exchange(Buckets& buckets, const cp::Rendezvous& id, Bucket& bucket, const Faults& faults,
           ConnState& conn, bool keyed)
      : keyed_(keyed),
        buckets_(buckets),
        id_(id),
        bucket_(bucket),
        faults_(faults),
        conn_(conn),
        pending_(conn.pending) {}

  // Checks the request's proofs first, then acts by kind. A failing step returns at once, so the
  // expiry at the end is set only by a write that succeeded.
  base::Result<cp::BlobResp> Answer(const cp::BlobReq& req) {
    const std::string& kind = req.kind;
    cp::BlobResp resp;
    const bool pieces = kind == "putpart" || kind == "getpart";
    if (pieces && faults_.no_pieces) return base::Error::New(kUnknownKindText);
    if (!faults_.proofs_off && !keyed_) {
      TAVRY_RETURN_IF_ERROR(AdmitRequest(req, conn_.challenge.nonce, conn_.proofs));
    }
    if (kind == "notes") {
      resp.notes = bucket_.Notes();
    } else if (kind == "keys") {
      std::vector<cp::ChunkHead> heads;
      resp.keys = bucket_.Keys(req.note, &heads);
      // The heads entry is made only for a note that has keys, as indexing the map would otherwise
      // list a note the bucket does not hold.
      if (!resp.keys.empty()) resp.heads[req.note] = std::move(heads);
    } else if (kind == "get") {
      TAVRY_RETURN_IF_ERROR(Get(req.key, resp));
    } else if (kind == "getmany") {
      TAVRY_RETURN_IF_ERROR(GetMany(req.keys, resp));
    } else if (kind == "getpart") {
      TAVRY_RETURN_IF_ERROR(GetPart(req.key, req.offset, resp));
    } else if (kind == "manifest") {
      Bucket::Listing listing = bucket_.List();
      resp.manifest = std::move(listing.keys);
      resp.heads = std::move(listing.heads);
      resp.digest = listing.digest;
    } else if (kind == "digest") {
      resp.digest = bucket_.digest();
      // A digest the bucket does not have: a device trusting it would never see the bucket move.
      if (faults_.lie_digest) resp.digest[0] ^= 0x01;
    } else if (kind == "put") {
      TAVRY_RETURN_IF_ERROR(PutLast(req));
    } else if (kind == "putmany") {
      // Keys and chunks belong together by position, so unequal counts are refused before anything
      // is stored.
      if (req.keys.size() != req.chunks.size()) {
        return Refuse(std::to_string(req.keys.size()) + " key(s) and " +
                      std::to_string(req.chunks.size()) + " chunk(s) do not pair up");
      }
      // The batch is summed before the first Put. With a cap of 100 and 80 bytes held, new chunks
      // of 10 and 20 are refused together, though the 10 alone would fit.
      TAVRY_RETURN_IF_ERROR(Fits(bucket_, req.keys, req.chunks));
      for (size_t i = 0; i < req.keys.size(); ++i)
        TAVRY_RETURN_IF_ERROR(Put(req.keys[i], req.chunks[i]));
    } else if (kind == "putpart") {
      TAVRY_RETURN_IF_ERROR(PutPart(req));
    } else if (kind == "drop") {
      TAVRY_RETURN_IF_ERROR(bucket_.Drop(req.note));
    } else if (kind == "forget") {
      TAVRY_RETURN_IF_ERROR(bucket_.Forget(req.keys, req.tombstone));
    } else if (kind == "move") {
      TAVRY_RETURN_IF_ERROR(Move(req));
    } else if (kind == "expire") {
      buckets_.Expire(id_, req.expires_at);
    } else if (kind == "grant") {
      if (!req.key_grant) return Refuse("a grant names no key");
      TAVRY_RETURN_IF_ERROR(
          buckets_.rights().Grant(id_, req.key_grant->pub, req.key_grant->replaces));
    } else if (kind == "delete") {
      // bucket_ stays a valid reference after this, because Buckets::Delete retires the bucket
      // without taking it out of the map.
      TAVRY_RETURN_IF_ERROR(buckets_.Delete(id_, req.notice));
    } else if (kind == "status") {
      resp.bytes = bucket_.Bytes();
      resp.ceiling = buckets_.cap();
      // A cap of 0 means no limit, so such a bucket is never full. At a cap of 100 it is full from
      // exactly 100 bytes on.
      resp.full = resp.ceiling > 0 && resp.bytes >= resp.ceiling;
    } else {
      return base::Error::New(kUnknownKindText);
    }
    // A write may name when its bucket goes (a share link's envelope lapses at its deadline); a
    // write without one leaves the expiry as it was.
    if ((kind == "put" || kind == "putmany" || kind == "putpart") && req.expires_at > 0) {
      buckets_.Expire(id_, req.expires_at);
    }
    return resp;
  }

 private:
  // The note's chunks go to the destination bucket, then leave this one.
  base::Result<void> Move(const cp::BlobReq& req) {
    if (buckets_.RefuseMove(faults_.refuse_moves)) return Refuse("this move is refused");
    // BucketOf works out an id from a request, so the destination is dressed up as one to get its
    // id by the same rule as any other.
    cp::BlobReq at_dest;
    at_dest.rendezvous = req.dest;
    at_dest.bucket_admin = req.dest_admin_pub;
    const cp::Rendezvous dest_id = BucketOf(at_dest);
    // Checked here as well because AnswerRequest looked only at the source bucket's deletion.
    if (buckets_.rights().DeletedWith(dest_id)) return base::Error::New(kBucketDeletedText);
    TAVRY_ASSIGN_OR_RETURN(Bucket * dest, buckets_.Of(dest_id));
    // Moving a note onto itself would put its chunks back under the same keys and then drop them
    // all.
    if (dest == &bucket_) return Refuse("a note cannot move into its own bucket");
    const std::vector<cp::ChunkKey> keys = bucket_.Keys(req.note);
    // The whole note is read into memory before the destination is touched, so a failed read
    // changes neither bucket. Entries stay in step with `keys`, a chunk no longer there being an
    // empty one.
    std::vector<gob::Bytes> moving;
    for (const cp::ChunkKey& key : keys) {
      TAVRY_ASSIGN_OR_RETURN(std::optional<gob::Bytes> bytes, bucket_.Get(key));
      moving.push_back(bytes ? std::move(*bytes) : gob::Bytes{});
    }
    TAVRY_RETURN_IF_ERROR(Fits(*dest, keys, moving));
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!moving[i].empty()) TAVRY_RETURN_IF_ERROR(dest->Put(keys[i], moving[i]));
    }
    // The source goes last. If a Put above fails, the note is still whole here, though the
    // destination may already hold some of its chunks.
    return bucket_.Drop(req.note);
  }

  base::Result<void> Put(const cp::ChunkKey& key, const gob::Bytes& chunk) {
    // The fault answers success and stores nothing. It comes before the cap check, so a single put
    // is then never refused as full.
    if (faults_.forget_puts) return base::Ok();
    TAVRY_RETURN_IF_ERROR(Fits(bucket_, {key}, {chunk}));
    return bucket_.Put(key, chunk);
  }

  // Whether `into` keeps the chunks within the cap: what they add, over what it holds under
  // the same keys, is checked whole, so that a batch is stored entirely or refused.
  base::Result<void> Fits(const Bucket& into, const std::vector<cp::ChunkKey>& keys,
                          const std::vector<gob::Bytes>& chunks) const {
    if (buckets_.cap() <= 0) return base::Ok();
    int64_t added = 0;
    for (size_t i = 0; i < keys.size() && i < chunks.size(); ++i) {
      // Rewriting a key counts the difference only: 60 bytes over a held 40 add 20, and 10 over 40
      // count as -30.
      added += static_cast<int64_t>(chunks[i].size()) - into.SizeOf(keys[i]).value_or(0);
    }
    // Landing exactly on the cap is allowed. Chunks that add nothing pass even when the bucket is
    // already at its cap.
    if (added > 0 && into.Bytes() + added > buckets_.cap())
      return base::Error::New(kBucketFullText);
    return base::Ok();
  }

  // The key whose bytes a get of `key` answers: none at all with phantom keys, the next key of
  // the same note (in hash order, round) with swapped bytes.
  std::optional<cp::ChunkKey> Answering(const cp::ChunkKey& key) const {
    if (faults_.phantom_keys) return std::nullopt;
    if (!faults_.swap_bytes) return key;
    std::vector<cp::ChunkKey> keys = bucket_.Keys(key.note);
    auto it = std::find(keys.begin(), keys.end(), key);
    // A key the bucket does not hold is answered as itself, and so as absent, rather than with
    // another chunk's bytes.
    if (it == keys.end()) return key;
    // With keys k1, k2 and k3 in a note, asking k1 answers k2 and asking k3 wraps to k1. A note's
    // only key answers itself.
    return ++it == keys.end() ? keys.front() : *it;
  }

  base::Result<void> Get(const cp::ChunkKey& asked, cp::BlobResp& resp) {
    std::optional<cp::ChunkKey> answering = Answering(asked);
    if (!answering) return base::Ok();
    const cp::ChunkKey& key = *answering;
    // The size is looked up before the bytes, so a chunk too large to go inline is not loaded just
    // to report its size. An absent key is a success with nothing filled in.
    std::optional<int64_t> size = bucket_.SizeOf(key);
    if (!size) return base::Ok();
    if (*size > kPieceSize && !faults_.no_pieces) {
      resp.size = *size;
      return base::Ok();
    }
    TAVRY_ASSIGN_OR_RETURN(std::optional<gob::Bytes> bytes, bucket_.Get(key));
    if (bytes) resp.chunk = std::move(*bytes);
    return base::Ok();
  }

  // Answers by position: entry i of the reply belongs to keys[i]. Absent and large chunks
  // therefore still take an empty entry, and only the tail may be missing.
  base::Result<void> GetMany(const std::vector<cp::ChunkKey>& keys, cp::BlobResp& resp) {
    size_t answer = keys.size();
    if (faults_.short_getmany != 0) answer = std::min<size_t>(answer, faults_.short_getmany);
    int64_t carried = 0;
    for (size_t i = 0; i < answer; ++i) {
      std::optional<cp::ChunkKey> key = Answering(keys[i]);
      if (!key) {
        resp.chunks.emplace_back();
        continue;
      }
      std::optional<int64_t> size = bucket_.SizeOf(*key);
      if (size && *size > kPieceSize && !faults_.no_pieces) {
        resp.large.push_back(static_cast<int64_t>(i));
        resp.chunks.emplace_back();
        continue;
      }
      // Checked before reading, so the reply does not run over by one chunk. With chunks of
      // 3145728 bytes, two make exactly 6291456 and pass, and the third ends the reply.
      if (size && carried + *size > kReplyBudget) break;  // the rest are asked again
      TAVRY_ASSIGN_OR_RETURN(std::optional<gob::Bytes> bytes, bucket_.Get(*key));
      carried += bytes ? static_cast<int64_t>(bytes->size()) : 0;
      resp.chunks.push_back(bytes ? std::move(*bytes) : gob::Bytes{});
    }
    return base::Ok();
  }

  base::Result<void> GetPart(const cp::ChunkKey& asked, int64_t offset, cp::BlobResp& resp) {
    std::optional<cp::ChunkKey> key = Answering(asked);
    if (!key) return Refuse("no chunk under that key");
    TAVRY_ASSIGN_OR_RETURN(std::optional<gob::Bytes> bytes, bucket_.Get(*key));
    if (!bytes) return Refuse("no chunk under that key");
    const int64_t size = static_cast<int64_t>(bytes->size());
    // An offset equal to the size is refused too, so a reader must stop once it has `size` bytes
    // instead of asking until a piece comes back empty.
    if (offset < 0 || offset >= size) {
      return Refuse("offset " + std::to_string(offset) + " is outside a chunk of " +
                    std::to_string(size) + " bytes");
    }
    resp.size = size;
    if (faults_.drop_piece && offset > 0) return base::Ok();  // the piece is lost on the way
    // The last piece is whatever remains, so it may be shorter than kPieceSize.
    const int64_t end = std::min(size, offset + kPieceSize);
    resp.chunk.assign(bytes->begin() + offset, bytes->begin() + end);
    return base::Ok();
  }

  // A piece joins the chunk assembled on this connection: a first piece (offset 0) starts it,
  // any other must follow on the bytes so far, under the same key and whole size.
  base::Result<void> AddPiece(const cp::BlobReq& req) {
    // The claimed size is bounded before any byte is kept, which bounds what one connection can
    // pile up in pending_.
    if (req.size <= 0 || req.size > kMaxChunk) {
      return Refuse("a chunk of " + std::to_string(req.size) + " bytes is past the " +
                    std::to_string(kMaxChunk) + " this node takes");
    }
    if (static_cast<int64_t>(req.chunk.size()) > kPieceSize) {
      return Refuse("a piece of " + std::to_string(req.chunk.size()) + " bytes");
    }
    // Offset 0 drops whatever was being assembled, so a sender can start over, or turn to another
    // chunk, without finishing the last.
    if (req.offset == 0) pending_ = Assembly{req.key, req.size, {}};
    // After 10 bytes of a 30-byte chunk, only a piece with the same key, size 30 and offset 10 is
    // taken. A misfit discards the assembly, and the sender must begin again at offset 0.
    if (!pending_ || !(pending_->key == req.key) || pending_->size != req.size ||
        static_cast<int64_t>(pending_->bytes.size()) != req.offset) {
      pending_.reset();
      return Refuse("a piece at offset " + std::to_string(req.offset) +
                    " does not follow the pieces sent");
    }
    // The sum cannot overflow: by now the offset equals the bytes held, and those never pass a
    // size already bounded by kMaxChunk.
    if (req.offset + static_cast<int64_t>(req.chunk.size()) > req.size) {
      pending_.reset();
      return Refuse("the pieces pass the chunk's size");
    }
    pending_->bytes.insert(pending_->bytes.end(), req.chunk.begin(), req.chunk.end());
    return base::Ok();
  }

  // A piece; the one that completes the chunk stores it.
  base::Result<void> PutPart(const cp::BlobReq& req) {
    // Admission and storing follow the same reading of the request: a piece whose proof kind is
    // "put" is the one that stores the chunk.
    if (ProofKindOf(req) == "put") return PutLast(req);
    return AddPiece(req);
  }

  // A plain put, or the last piece of a chunk sent in pieces.
  base::Result<void> PutLast(const cp::BlobReq& req) {
    // A size of 0 is a put that names none. A chunk sent at offset 0 with its full size needs no
    // assembly either, and leaves one in progress alone.
    const bool whole =
        req.offset == 0 && (req.size == 0 || req.size == static_cast<int64_t>(req.chunk.size()));
    if (whole) return Put(req.key, req.chunk);
    TAVRY_RETURN_IF_ERROR(AddPiece(req));
    // Taken off the connection before its length is checked, so an incomplete chunk is discarded
    // with the refusal and cannot be continued.
    Assembly done = std::move(*pending_);
    pending_.reset();
    if (static_cast<int64_t>(done.bytes.size()) != done.size) {
      return Refuse("the pieces make " + std::to_string(done.bytes.size()) + " of " +
                    std::to_string(done.size) + " bytes");
    }
    return Put(done.key, done.bytes);
  }

  const bool keyed_;
  Buckets& buckets_;
  const cp::Rendezvous& id_;
  Bucket& bucket_;
  const Faults& faults_;
  ConnState& conn_;
  // Refers into ConnState, which is how pieces sent in separate requests meet in one assembly.
  std::optional<Assembly>& pending_;
};

// The order matters: the refusing fault overrides everything, challenges and lists need no bucket,
// and a deletion is looked up before Of could open a bucket under that id.
base::Result<cp::BlobResp> AnswerRequest(Buckets& buckets, OrgLists* lists, const Faults& faults,
                                         ConnState& state, const cp::BlobReq& req) {
  if (!faults.refuse_kind.empty() && req.kind == faults.refuse_kind) {
    return base::Error::New(faults.refuse_text);
  }
  if (req.kind == "challenge") return Challenge(faults, state);
  if (IsListKind(req.kind)) {
    if (lists == nullptr) return base::Error::New(kUnknownKindText);
    // The challenge is passed along to be changed: a list request may spend the nonce, and the
    // next "challenge" then draws a new one.
    return AnswerList(*lists, req, state.challenge, buckets.Now());
  }
  const cp::Rendezvous id = BucketOf(req);
  if (std::optional<gob::Bytes> notice = buckets.rights().DeletedWith(id)) {
    if (req.kind != "status") return base::Error::New(kBucketDeletedText);
    return cp::BlobResp{.deleted = true, .notice = std::move(*notice)};
  }
  if (req.kind == "status") {
    if (std::optional<gob::Bytes> lie = buckets.StatusDeleted()) {
      return cp::BlobResp{.deleted = true, .notice = std::move(*lie)};
    }
  }
  const bool keyed = (req.kind == "grant" || req.kind == "delete") && !req.key_pub.empty();
  if (keyed && !faults.proofs_off) {
    // Done before Of, so a request whose key is refused does not open the bucket. Exchange is then
    // told to skip the admin's proofs.
    TAVRY_RETURN_IF_ERROR(AdmitGrantedKey(buckets.rights(), id, req, state.challenge.nonce));
  }
  TAVRY_ASSIGN_OR_RETURN(Bucket * bucket, buckets.Of(id));
  return Exchange(buckets, id, *bucket, faults, state, keyed).Answer(req);
}

}  // namespace

// Records the deletion before the chunks go. If the record cannot be saved, the bucket is left as
// it was and the delete can be tried again.
base::Result<void> Buckets::Delete(const cp::Rendezvous& rendezvous, const gob::Bytes& notice) {
  {
    // The lock is let go at the end of this block because Of takes mu_ itself, and a std::mutex
    // must not be locked twice by one thread.
    std::lock_guard lock(mu_);
    if (auto refused = refused_deletes_.find(rendezvous); refused != refused_deletes_.end()) {
      return base::Error::New(refused->second);
    }
  }
  TAVRY_ASSIGN_OR_RETURN(Bucket * bucket, Of(rendezvous));
  TAVRY_RETURN_IF_ERROR(rights_.Delete(rendezvous, notice));
  // Retired in place rather than closed: a request amid its work on the bucket may still hold it,
  // and a put it makes now is refused rather than kept.
  bucket->Retire();
  std::lock_guard lock(mu_);
  expiry_.erase(rendezvous);
  return base::Ok();
}

// The pointer stays good for the life of Buckets, since nothing takes an entry out of open_.
// Opening happens under mu_, so two connections cannot open the same folder at once.
base::Result<Bucket*> Buckets::Of(const cp::Rendezvous& rendezvous) {
  std::lock_guard lock(mu_);
  auto it = open_.find(rendezvous);
  if (it == open_.end()) {
    std::string dir = data_.empty() ? "" : data_ + "/buckets/" + base::Hex(rendezvous);
    // A failed open adds nothing to open_, so the next request for the bucket tries again.
    TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Bucket> bucket, Bucket::Open(dir));
    it = open_.emplace(rendezvous, std::move(bucket)).first;
  }
  auto expiry = expiry_.find(rendezvous);
  if (expiry != expiry_.end() && Now() >= expiry->second) {
    // Emptied rather than closed: another connection may be amid a request on it.
    for (const cp::NoteID& note : it->second->Notes()) {
      // On a failed drop the expiry is still set, so the next use goes on emptying what is left.
      TAVRY_RETURN_IF_ERROR(it->second->Drop(note));
    }
    // Forgotten once acted on; otherwise chunks put afterwards would be dropped at the next
    // request.
    expiry_.erase(expiry);
  }
  return it->second.get();
}

void Buckets::Expire(const cp::Rendezvous& rendezvous, int64_t at) {
  if (at == 0) return;
  std::lock_guard lock(mu_);
  expiry_[rendezvous] = at;
}

int64_t Buckets::ExpiryOf(const cp::Rendezvous& rendezvous) const {
  std::lock_guard lock(mu_);
  auto it = expiry_.find(rendezvous);
  return it == expiry_.end() ? 0 : it->second;
}

// Of calls this while holding mu_, so it must not take that lock; the shift is atomic for that
// reason.
int64_t Buckets::Now() const { return base::NowUnixMillis() + shift_ms_.load(); }

void Buckets::SetStatusDeleted(std::optional<gob::Bytes> notice) {
  std::lock_guard lock(mu_);
  status_deleted_ = std::move(notice);
}

std::optional<gob::Bytes> Buckets::StatusDeleted() const {
  std::lock_guard lock(mu_);
  return status_deleted_;
}

void Buckets::RefuseDeleteOf(const cp::Rendezvous& rendezvous, std::string why) {
  std::lock_guard lock(mu_);
  if (why.empty()) {
    refused_deletes_.erase(rendezvous);
  } else {
    refused_deletes_[rendezvous] = std::move(why);
  }
}

void ServeBuckets(Buckets& buckets, OrgLists* lists, const Faults& faults, base::Conn& conn,
                  Counters* counters) {
  ConnState state;
  state.challenge.nonce.resize(32);
  base::RandomBytes(state.challenge.nonce);
  while (true) {
    cp::BlobReq req;
    // Any read failure ends the connection, a device hanging up included, and an unfinished chunk
    // goes with the state.
    if (!cp::ReadMsgLimit(conn, cp::kMaxBody, req).ok()) return;
    base::Result<cp::BlobResp> resp = AnswerRequest(buckets, lists, faults, state, req);
    // Only kinds the node serves are counted, so that no request can grow the counts' map.
    if (counters != nullptr && (resp.ok() || resp.error().Text() != kUnknownKindText)) {
      counters->BucketRequest(req.kind);
    }
    cp::BlobResp answer;
    if (resp.ok()) {
      answer = std::move(resp).value();
    } else {
      answer.err = resp.error().Text();
    }
    base::Result<void> wrote = cp::WriteMsg(conn, answer);
    // An answer too large to send is replaced by a short error, so the device still gets one reply
    // for its request and the exchange goes on.
    if (!wrote.ok() && base::Is(wrote.error(), cp::ErrFrameTooLarge)) {
      cp::BlobResp refused;
      refused.err = "devnode: " + wrote.error().Text();
      wrote = cp::WriteMsg(conn, refused);
    }
    if (!wrote.ok()) return;
  }
}

}  // namespace tavry::devnode
