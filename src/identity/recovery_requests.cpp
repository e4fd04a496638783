/*
 * Builds, signs and sends the requests that claim, fill, rotate and drop recovery slots at a node.
 * Each sender takes a time from NextRequestAt, signs over it and puts the same time in the
 * request, so the two must stay together. The puts go through RestedExchange, which needs the
 * person, while claims, rotations and drops use RecoveryRequest directly. PublishLegacyRecovery is
 * the one sender here that also reads and writes the recovery book; for phrase parts that is left
 * to the caller of PutPhrasePart.
 */
#include "identity/recovery_requests.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "identity/node_backoff.h"

namespace tavry::identity {

namespace cp = tavry::cloudproto;

namespace {

gob::Bytes Vec(base::ByteSpan bytes) { return gob::Bytes(bytes.begin(), bytes.end()); }

// The latest time handed out, shared by all threads. It starts at 0 in each process, so the first
// request after a start takes the clock's time.
std::atomic<int64_t> last_request_at{0};

}  // namespace

// Gives strictly rising times even when threads race or the clock steps back. With the last time
// at 1000 and the clock at 1000 or 990, the result is 1001; with the clock at 1500 it is 1500.
int64_t NextRequestAt() {
  int64_t last = last_request_at.load();
  for (;;) {
    const int64_t next = std::max(base::NowUnixMillis(), last + 1);
    // A failed exchange reloads `last` with the value another thread stored, so the next round
    // computes from that one and no time is given out twice.
    if (last_request_at.compare_exchange_weak(last, next)) return next;
  }
}

// The separator and address keep the phrases at one node apart, and apart from the first-version
// blob, which the same book files under the bare node name.
std::string PublishedKey(const std::string& node, const vsync::PubKey& address) {
  return node + "|" + base::Hex(address);
}

// The signature covers the writer, its generation and the time, so the fields sent must be the
// very values that were signed.
base::Result<void> ClaimPhrase(const RecoveryNode& node, const vsync::PhraseKeys& keys,
                               const vsync::RecoveryPhrase& record) {
  const int64_t at = NextRequestAt();
  const vsync::PubKey writer = record.WriterPub();
  return RecoveryRequest(node.node, node.ws_port,
                         cp::RecoveryReq{.kind = "claim",
                                         .address = record.address,
                                         .pub = record.sign_pub,
                                         .at = at,
                                         .sig = Vec(keys.SignClaim(writer, record.writer_gen, at)),
                                         .writer = Vec(writer),
                                         .gen = record.writer_gen});
}

base::Result<void> PutPhrasePart(reconcile::PersonContext& person, const RecoveryNode& node,
                                 const vsync::RecoveryPhrase& record, const vsync::DeviceID& device,
                                 const vsync::PersonSet& set) {
  // Sealing and the size check come before a time is taken, so a part that cannot be sent uses
  // none up.
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> part, vsync::SealRecoveryPart(record, device, set));
  // The limit itself is allowed: 262144 bytes go out, 262145 are refused here.
  if (part.size() > kMaxSealedPart) {
    return base::Error::New(
        fmt::format("this device's set is {} bytes, more than a part may hold", part.size()));
  }
  // Made from the same record and set as the fingerprint PublishPhrase notes in the book, and sent
  // along so that RecoveryCoverage can later compare it with the current one.
  const vsync::Hash32 fp = vsync::RecoveryFingerprint(record, set);
  const int64_t at = NextRequestAt();
  // Must come before the request is built, because the part is moved into it there.
  const vsync::Signature64 sig = vsync::SignPutPart(record.WriterKey(), record.writer_gen, at, part,
                                                    record.address, device, fp);
  TAVRY_ASSIGN_OR_RETURN(cp::RecoveryResp resp,
                         RestedExchange(person, node.node, node.ws_port, "storing a recovery part",
                                        cp::RecoveryReq{.kind = "putpart",
                                                        .address = record.address,
                                                        .at = at,
                                                        .blob = std::move(part),
                                                        .sig = Vec(sig),
                                                        .gen = record.writer_gen,
                                                        .part = device,
                                                        .fp = fp}));
  // The exchange itself worked at this point; the node's own refusal travels in `err` and becomes
  // this call's error.
  return RecoveryRespErr(resp.err);
}

base::Result<void> RotateAt(const RecoveryNode& node, const vsync::RecoveryPhrase& record) {
  // The old writer's key vouches for the new writer, so without it there is nothing to sign with
  // and no request is sent.
  std::optional<base::SecretArray<64>> prev = record.PrevWriterKey();
  if (!prev) return ErrNoPreviousWriter;
  const int64_t at = NextRequestAt();
  const vsync::PubKey writer = record.WriterPub();
  return RecoveryRequest(node.node, node.ws_port,
                         cp::RecoveryReq{.kind = "rotate",
                                         .address = record.address,
                                         .at = at,
                                         .sig = Vec(vsync::SignRotate(
                                             *prev, writer, record.writer_gen, at, record.address)),
                                         .writer = Vec(writer),
                                         .gen = record.writer_gen});
}

void DropPhraseSlot(const std::vector<RecoveryNode>& nodes, const vsync::RecoveryPhrase& record) {
  if (record.writer.IsZero()) return;
  for (const RecoveryNode& node : nodes) {
    // Taken inside the loop, so each node's request has its own time and signature.
    const int64_t at = NextRequestAt();
    auto dropped = RecoveryRequest(node.node, node.ws_port,
                                   cp::RecoveryReq{.kind = "dropall",
                                                   .address = record.address,
                                                   .at = at,
                                                   .sig = Vec(vsync::SignDropAllAsWriter(
                                                       record.WriterKey(), at, record.address))});
    // One node's failure does not keep the others from being asked.
    if (!dropped.ok()) {
      base::Logf("[recovery] a retired phrase's slot was not dropped at {}: {}", node.String(),
                 dropped.error().Text());
    }
  }
}

void PublishLegacyRecovery(reconcile::PersonContext& person, const std::vector<RecoveryNode>& nodes,
                           const vsync::PersonSet& set, const base::Key32& seed) {
  // This is the fingerprint of the whole set, with no phrase in it, unlike the one used for phrase
  // parts.
  const vsync::Hash32 fp = set.Fingerprint();
  reconcile::RecoveryBook& book = person.recovery_book();
  std::vector<RecoveryNode> listed;
  for (const RecoveryNode& node : nodes) {
    if (!book.Published(node.node, fp)) listed.push_back(node);
  }
  // Deriving the keys and sealing the set are skipped when the book already has this fingerprint
  // for every node.
  if (listed.empty()) return;
  const vsync::RecoveryKeys keys{seed};
  auto blob = keys.Seal(set);
  if (!blob.ok()) return;
  const int64_t at = NextRequestAt();
  const auto sign = keys.SignKey();
  // One request, with one time, blob and signature, serves every listed node. `pub` is the signing
  // key from byte 32 on, the public half.
  const cp::RecoveryReq req{.kind = "put",
                            .address = keys.Address(),
                            .pub = Vec(base::ByteSpan(sign.span()).subspan(32)),
                            .at = at,
                            .blob = *blob,
                            .sig = Vec(keys.SignPut(at, *blob))};
  for (const RecoveryNode& node : listed) {
    auto resp =
        RestedExchange(person, node.node, node.ws_port, "refreshing the recovery blob", req);
    if (!resp.ok()) continue;  // the back-off said why, or the node rests
    // Reaching the node is not enough: a refusal arrives in `err`, and skipping the note below
    // leaves the node listed for the next publication.
    if (!resp->err.empty()) {
      base::Logf("[recovery] refreshing the blob at {}: {}", node.String(), resp->err);
      continue;
    }
    book.NotePublished(node.node, fp);
  }
}

// The address and both keys follow from the seed alone, so a blob can be dropped after the set has
// stopped holding that seed.
void DropRecovery(const std::vector<RecoveryNode>& nodes, const base::Key32& seed) {
  const vsync::RecoveryKeys keys{seed};
  const auto sign = keys.SignKey();
  for (const RecoveryNode& node : nodes) {
    const int64_t at = NextRequestAt();
    auto dropped =
        RecoveryRequest(node.node, node.ws_port,
                        cp::RecoveryReq{.kind = "drop",
                                        .address = keys.Address(),
                                        .pub = Vec(base::ByteSpan(sign.span()).subspan(32)),
                                        .at = at,
                                        .sig = Vec(keys.SignDrop(at))});
    if (!dropped.ok()) {
      base::Logf("[recovery] the previous phrase's blob was not dropped at {}: {}", node.String(),
                 dropped.error().Text());
    }
  }
}

}  // namespace tavry::identity
