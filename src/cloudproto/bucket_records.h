// The records of the bucket service and of the organisation lists a node keeps: one request
// record and one reply record for every kind, each kind setting and reading the fields it needs.
#ifndef TAVRY_CLOUDPROTO_BUCKET_RECORDS_H_
#define TAVRY_CLOUDPROTO_BUCKET_RECORDS_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloudproto/ids.h"

namespace tavry::cloudproto {

// A key to grant access to a bucket.
struct BucketGrant {
  gob::Bytes pub{};
  uint8_t caps = 0;
  gob::Bytes replaces{};  // a key this grant replaces
  bool fixed = false;     // set on every grant the program sends

  static const gob::Record<BucketGrant>& Gob();
  friend bool operator==(const BucketGrant&, const BucketGrant&) = default;
};

struct BlobReq {
  // A bucket kind ("challenge", "notes", "keys", "get", "getmany", "manifest", "digest", "put",
  // "putmany", "putpart", "getpart", "drop", "forget", "move", "grant", "delete", "expire",
  // "status") or an organisation-list kind beginning "list-".
  std::string kind{};
  Rendezvous rendezvous{};
  Rendezvous group{};      // what the bucket client files the bucket under
  bool no_poke = false;    // the node pokes no other device about this write
  bool tombstone = false;  // with "forget": forgotten for good
  gob::Bytes proof{};      // of the bucket's rendezvous key over the node's challenge
  gob::Bytes bucket_admin{};
  gob::Bytes admin_pub{};
  gob::Bytes admin_proof{};
  gob::Bytes prev_admin_proof{};
  gob::Bytes key_pub{};
  gob::Bytes key_proof{};
  std::optional<BucketGrant> key_grant{};  // "grant"
  gob::Bytes notice{};
  gob::Bytes device{};      // 16 bytes
  gob::Bytes device_pub{};  // Ed25519, 32 bytes
  gob::Bytes device_sig{};  // Ed25519, 64 bytes, over the request's proof message
  // Organisation lists.
  gob::Bytes list{};
  gob::Bytes subject{};
  gob::Bytes signer{};
  gob::Bytes list_proof{};
  gob::Bytes tag{};
  gob::Bytes manager_cert{};
  int64_t manager_until = 0;
  gob::Bytes list_doc{};
  uint64_t list_doc_rev = 0;
  gob::Bytes grant{};
  gob::Bytes list_record{};
  gob::Bytes delivery{};
  std::vector<gob::Bytes> taken{};
  int64_t box_until = 0;
  // "move".
  Rendezvous dest{};
  gob::Bytes dest_admin_pub{};
  gob::Bytes dest_proof{};
  std::string why{};  // "drop"
  NoteID note{};      // "drop", "move"
  ChunkKey key{};     // "get", "put", "putpart", "getpart"
  gob::Bytes chunk{};
  std::vector<ChunkKey> keys{};      // "getmany", "putmany", "forget"
  std::vector<gob::Bytes> chunks{};  // in the order of `keys`
  int64_t expires_at = 0;            // "expire"
  int64_t offset = 0;                // of a piece within a chunk
  int64_t size = 0;                  // the whole chunk's ("putpart")

  static const gob::Record<BlobReq>& Gob();
  friend bool operator==(const BlobReq&, const BlobReq&) = default;
};

struct BlobResp {
  std::vector<NoteID> notes{};
  std::vector<ChunkKey> keys{};
  gob::Bytes chunk{};
  std::vector<gob::Bytes> chunks{};  // in request order
  std::string err{};                 // the node's error, which ends the exchange with that text
  gob::Bytes nonce{};                // "challenge"
  // Organisation lists.
  std::vector<gob::Bytes> list_members{};
  std::vector<gob::Bytes> list_managers{};
  std::vector<gob::Bytes> list_tags{};
  gob::Bytes list_doc{};
  uint64_t list_doc_rev = 0;
  gob::Bytes list_grant{};
  std::vector<gob::Bytes> list_inbox{};
  std::vector<gob::Bytes> list_chain{};
  // "status".
  int64_t bytes = 0;
  bool deleted = false;
  gob::Bytes notice{};
  int64_t ceiling = 0;
  bool full = false;
  std::map<NoteID, std::vector<ChunkKey>> manifest{};  // "manifest"
  std::array<uint8_t, 32> digest{};                    // "digest"
  std::map<NoteID, std::vector<ChunkHead>> heads{};    // beside `manifest`
  // Positions in the request's keys of chunks too large to come inline.
  std::vector<int64_t> large{};
  int64_t size = 0;  // of a chunk fetched in pieces

  static const gob::Record<BlobResp>& Gob();
  friend bool operator==(const BlobResp&, const BlobResp&) = default;
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_BUCKET_RECORDS_H_
