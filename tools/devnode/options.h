// The dev node's command line:
//
//   tavry-devnode --listen 127.0.0.1:0 [--tls-cert C --tls-key K [--tls PORT]] [--ws PORT]
//                 [--data DIR]
//                 [--refuse-hello TEXT] [--never-grant] [--cut-after N] [--oversize-frames]
//                 [--delay MS] [--short-getmany N] [--forget-puts] [--drop-piece]
//                 [--lie-digest] [--phantom-keys] [--swap-bytes] [--push-service NAME]
//                 [--challenge-error TEXT] [--no-pieces] [--refuse-opens] [--bucket-cap BYTES]
//                 [--refuse-moves N] [--recovery-kinds K,K,...] [--refuse-recovery KIND=TEXT]
//                 [--silent-recovery] [--refuse-kind KIND=TEXT] [--no-challenge]
//                 [--status-deleted NOTICE]
//                 [--models DIR [--models-no-range] [--models-416] [--models-extra-byte]
//                  [--models-flip-byte] [--models-cut-after N] [--models-rate BYTES_PER_S]]
//
// --bucket-cap: the bytes one bucket holds at most (a put past it asks for the next segment).
// --refuse-kind answers every bucket or list request of KIND with TEXT as its error;
// --no-challenge answers "challenge" with no nonce and no error; --status-deleted answers every
// "status" as of a deleted bucket with NOTICE as its notice, as a lying node would.
// --listen names the host and port of plain TCP; TLS (with both certificate files) takes the
// port --tls gives on the same host (by default a free one, so that a node restarted on its data
// can keep its address), and --ws a WebSocket listener on the port given (0: a free one). The
// fault switches make the node misbehave as a test needs. With --data the buckets (with their
// grants and deletions), the organisation lists and the recovery slots are kept
// under that folder and found again by a node started on it; without, in memory. --push-service
// names the one push service whose registrations the node takes ('P'); without, it takes none.
// --models serves the model files under DIR over HTTPS on the TLS port (model_files.h): there a
// connection opening with 'G' or 'H' is taken for an HTTP request, so the pairing slots of
// those bytes are reached over TCP or WebSocket only.
#ifndef TAVRY_DEVNODE_OPTIONS_H_
#define TAVRY_DEVNODE_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "devnode/model_files.h"

namespace tavry::devnode {

struct Faults {
  std::string refuse_hello;      // not empty: every multiplexed hello is refused with it
  bool never_grant = false;      // no credit frame ever goes to a device
  uint64_t cut_after = 0;        // not 0: each connection is closed once this many bytes went out
  bool oversize_frames = false;  // an accepted link first gets a frame over the payload limit
  std::chrono::milliseconds delay{0};  // before each write to a device
  // Buckets.
  uint64_t short_getmany = 0;   // not 0: a "getmany" reply answers at most this many keys
  bool forget_puts = false;     // every put is answered as taken and nothing is kept
  bool drop_piece = false;      // a chunk fetched in pieces comes without all but its first piece
  bool lie_digest = false;      // a "digest" request answers a digest the bucket does not have
  bool phantom_keys = false;    // keys stay listed but a get of any answers nothing
  bool swap_bytes = false;      // a get answers the bytes of another key of the same note
  std::string challenge_error;  // not empty: every "challenge" is answered with this error
  bool no_pieces = false;       // "putpart" and "getpart" are unknown; large chunks come inline
  bool refuse_opens = false;    // no stream from one device to another is opened
  std::string refuse_kind;      // not empty: a bucket or list request of this kind gets the text
  std::string refuse_text;
  bool no_challenge = false;  // "challenge" answers no nonce and no error
  // set: "status" answers that the bucket was deleted, with this notice
  std::optional<std::vector<uint8_t>> status_deleted;
  uint64_t refuse_moves = 0;  // not 0: the node's first this many "move" requests are refused
  // In-process only, for benchmarks that measure what proofs cost: signed requests pass
  // unchecked.
  bool proofs_off = false;
  // Recovery slots.
  bool stale_recovery = false;  // "get" serves the first blob ever put at an address
  bool foreign_writer = false;  // "getparts" names a writer key of the node's own
  // not empty: every other kind is answered "unknown recovery request", as an older node does
  std::vector<std::string> recovery_kinds;
  std::string refuse_recovery_kind;  // not empty: that kind is refused with the text below
  std::string refuse_recovery_text;
  bool silent_recovery = false;  // a recovery request is read and never answered
};

struct Options {
  std::string listen = "127.0.0.1:0";
  std::string tls_cert, tls_key;
  uint16_t tls_port = 0;  // 0: a free one
  std::optional<uint16_t> ws_port;
  std::string data;          // the folder the node keeps its data in; made when missing
  std::string push_service;  // empty: every push registration is answered "Unavailable"
  std::string models;        // not empty: the folder model files are served from
  int64_t bucket_cap = 0;    // the bytes one bucket holds at most; 0: no cap
  Faults faults;
  ModelFaults model_faults;
};

// Fails with "devnode: <reason>" for an unknown flag, a flag without its value, a value that is
// not a number where one is needed, or only one of the two TLS files.
base::Result<Options> ParseOptions(std::span<const std::string_view> args);

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_OPTIONS_H_
