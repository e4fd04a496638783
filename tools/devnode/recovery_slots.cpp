/*
 * Answers recovery requests from a map of slots that is loaded from a store at the start. Reads
 * are served from the held slot; a write is checked and applied on a copy, saved, and only then
 * moved into the map, so a write that could not be saved is never served. `Answer` holds the mutex
 * throughout, and the private handlers rely on that and take no lock. A handler accepts by leaving
 * `err` empty.
 */
#include "devnode/recovery_slots.h"

#include <algorithm>
#include <string>

#include "base/crypto.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

namespace {

// Also the answer for a kind that the fault switches leave out, so a client cannot tell the two
// cases apart.
constexpr std::string_view kUnknown = "unknown recovery request";
constexpr std::string_view kNotClaimed = "nothing is claimed at that address";
constexpr std::string_view kNotTheKey = "recovery: the address is not that of the signing key";
constexpr std::string_view kBadSignature = "recovery: the signature does not hold";
constexpr std::string_view kStale = "recovery: a write no later than the slot's last";
constexpr std::string_view kWrongGen = "recovery: not the slot's next writer generation";
// The figures in these texts repeat kMaxRecoveryPart, kMaxRecoveryParts and kMaxRecoverySlot, and
// have to change with them.
constexpr std::string_view kPartTooLarge = "recovery: a part over 262144 bytes";
constexpr std::string_view kTooManyParts = "recovery: the slot keeps at most 64 parts";
constexpr std::string_view kSlotFull = "recovery: the slot would hold over 1048576 bytes";

cp::RecoveryResp Refused(std::string_view why) { return cp::RecoveryResp{.err = std::string(why)}; }

bool OwnAddress(const cp::RecoveryReq& req) {
  return req.pub.size() == 32 && vsync::RecoveryAddress(req.pub) == req.address;
}

// `Write` treats whatever it does not name as "dropall", so a kind added here needs its own branch
// there.
bool Writes(const std::string& kind) {
  return kind == "put" || kind == "drop" || kind == "claim" || kind == "rotate" ||
         kind == "putpart" || kind == "dropall";
}

}  // namespace

base::Result<std::unique_ptr<RecoverySlots>> RecoverySlots::Open(const Faults& faults,
                                                                 const std::string& data) {
  RecoveryStore store(data);
  // Loaded before the store is moved into the object; a failed load fails the opening.
  TAVRY_ASSIGN_OR_RETURN(auto slots, store.Load());
  std::unique_ptr<RecoverySlots> out(new RecoverySlots(faults, std::move(store)));
  out->slots_ = std::move(slots);
  return out;
}

RecoverySlots::RecoverySlots(const Faults& faults, RecoveryStore store)
    : faults_(faults), store_(std::move(store)) {
  // The private half is discarded: the key is only ever named, never signed with.
  own_writer_ = base::Ed25519Random().pub;
}

// An empty kinds list lets every kind through. The list is checked first: with kinds "put" and
// "get" and a refused kind "claim", a claim is answered as unknown, not with the refusal text.
std::optional<cp::RecoveryResp> RecoverySlots::Faulted(const std::string& kind) const {
  const std::vector<std::string>& kinds = faults_.recovery_kinds;
  if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
    return Refused(kUnknown);
  }
  if (!faults_.refuse_recovery_kind.empty() && kind == faults_.refuse_recovery_kind) {
    return Refused(faults_.refuse_recovery_text);
  }
  return std::nullopt;
}

uint64_t RecoverySlots::Requests(const std::string& kind) const {
  std::lock_guard lock(mu_);
  auto found = requests_.find(kind);
  return found == requests_.end() ? 0 : found->second;
}

cp::RecoveryResp RecoverySlots::Answer(const cp::RecoveryReq& req) {
  std::lock_guard lock(mu_);
  // Only kinds a device sends are counted, so that a request cannot grow the map.
  if (Writes(req.kind) || req.kind == "get" || req.kind == "getparts") ++requests_[req.kind];
  if (std::optional<cp::RecoveryResp> faulted = Faulted(req.kind)) return *faulted;
  auto found = slots_.find(req.address);
  const RecoverySlot* held = found == slots_.end() ? nullptr : &found->second;
  if (req.kind == "get") return Get(held);
  if (req.kind == "getparts") return GetParts(held);
  if (!Writes(req.kind)) return Refused(kUnknown);
  // Answered before the copy is made, so a drop never creates a slot.
  if (held == nullptr && req.kind == "drop") return {};  // nothing to drop
  if (held == nullptr && req.kind != "put" && req.kind != "claim") return Refused(kNotClaimed);
  // Changed on a copy, so that a refused or unkept write leaves the slot as it was.
  RecoverySlot slot = held != nullptr ? *held : RecoverySlot{};
  cp::RecoveryResp resp = Write(slot, req);
  if (!resp.err.empty()) return resp;
  // A write may be older than the slot's last, since parts are compared one by one: a part at 11
  // accepted after another at 14 leaves `last_at` at 14.
  slot.last_at = std::max(slot.last_at, req.at);
  if (base::Result<void> kept = store_.Save(req.address, slot); !kept.ok()) {
    return Refused("recovery: the node could not keep the write: " + kept.error().Text());
  }
  slots_[req.address] = std::move(slot);
  return resp;
}

cp::RecoveryResp RecoverySlots::Write(RecoverySlot& slot, const cp::RecoveryReq& req) {
  if (req.kind == "put") return Put(slot, req);
  if (req.kind == "drop") return Drop(slot, req);
  if (req.kind == "claim") return Claim(slot, req);
  // The handlers below read `chain.back()`, which needs a link; a slot made by "put" alone has
  // none.
  if (slot.chain.empty()) return Refused(kNotClaimed);
  if (req.kind == "rotate") return Rotate(slot, req);
  if (req.kind == "putpart") return PutPart(slot, req);
  return DropAll(slot, req);
}

cp::RecoveryResp RecoverySlots::Put(RecoverySlot& slot, const cp::RecoveryReq& req) {
  if (!OwnAddress(req)) return Refused(kNotTheKey);
  if (!vsync::VerifyBlobPut(req.pub, req.at, req.blob, req.sig)) return Refused(kBadSignature);
  if (req.blob.size() > kMaxRecoverySlot) return Refused(kSlotFull);
  // An equal time is refused too. The answer carries the held time, so the sender learns which one
  // it has to exceed.
  if (req.at <= slot.last_at)
    return cp::RecoveryResp{.err = std::string(cp::kNewerWriteHeld), .at = slot.last_at};
  slot.pub = req.pub;
  slot.blob = req.blob;
  slot.blob_at = req.at;
  // Set by the first put and never replaced, as `Get` serves it under `stale_recovery`.
  if (!slot.first_blob) slot.first_blob.emplace(req.blob, req.at);
  return {};
}

cp::RecoveryResp RecoverySlots::Drop(RecoverySlot& slot, const cp::RecoveryReq& req) {
  if (!OwnAddress(req) || !vsync::VerifyBlobDrop(req.pub, req.at, req.sig)) {
    return Refused(kBadSignature);
  }
  if (req.at <= slot.last_at)
    return cp::RecoveryResp{.err = std::string(cp::kNewerWriteHeld), .at = slot.last_at};
  // The slot itself stays, and `Answer` raises `last_at` to the time of the drop, so an earlier
  // signed put cannot bring the blob back.
  slot.blob.clear();
  return {};
}

cp::RecoveryResp RecoverySlots::Get(const RecoverySlot* slot) const {
  cp::RecoveryResp resp;
  // An address without a slot reads as an empty blob, not as an error, unlike in `GetParts`.
  if (slot == nullptr) return resp;
  resp.pub = slot->pub;
  if (faults_.stale_recovery && slot->first_blob) {
    resp.blob = slot->first_blob->first;
    resp.at = slot->first_blob->second;
  } else {
    resp.blob = slot->blob;
    resp.at = slot->blob_at;
  }
  return resp;
}

cp::RecoveryResp RecoverySlots::Claim(RecoverySlot& slot, const cp::RecoveryReq& req) {
  if (!OwnAddress(req)) return Refused(kNotTheKey);
  // Checked before the copy into the fixed-size key, which a longer writer would overrun.
  if (req.writer.size() != 32) return Refused(kBadSignature);
  vsync::PubKey writer;
  std::copy(req.writer.begin(), req.writer.end(), writer.begin());
  if (!vsync::VerifyClaim(req.pub, writer, req.gen, req.at, req.address, req.sig)) {
    return Refused(kBadSignature);
  }
  // Compared with the standing claim alone: after a claim at 10 and a rotation at 13, a claim at
  // 11 passes.
  if (!slot.chain.empty() && req.at <= slot.chain.front().at) return Refused(kStale);
  slot.pub = req.pub;
  // Replaces the whole chain, earlier rotations included; the parts stay.
  slot.chain = {cp::RecoveryLink{req.writer, req.gen, req.at, req.sig}};
  return {};
}

cp::RecoveryResp RecoverySlots::Rotate(RecoverySlot& slot, const cp::RecoveryReq& req) {
  const cp::RecoveryLink& last = slot.chain.back();
  if (req.gen != last.gen + 1) return Refused(kWrongGen);
  // The current writer signs for its successor, which is what links the chain.
  if (!vsync::VerifyRotate(last.writer, req.writer, req.gen, req.at, req.address, req.sig)) {
    return Refused(kBadSignature);
  }
  // The push may move the links and leave `last` dangling, so it must not be read after this.
  slot.chain.push_back(cp::RecoveryLink{req.writer, req.gen, req.at, req.sig});
  return {};
}

cp::RecoveryResp RecoverySlots::PutPart(RecoverySlot& slot, const cp::RecoveryReq& req) {
  const cp::RecoveryLink& last = slot.chain.back();
  if (req.gen != last.gen) return Refused(kWrongGen);
  if (!vsync::VerifyPutPart(last.writer, req.gen, req.at, req.blob, req.address, req.part, req.fp,
                            req.sig)) {
    return Refused(kBadSignature);
  }
  if (req.blob.size() > kMaxRecoveryPart) return Refused(kPartTooLarge);
  auto before = slot.parts.find(req.part);
  // Only the part being replaced counts, so devices need not agree on their clocks.
  if (before != slot.parts.end() && req.at <= before->second.at) return Refused(kStale);
  if (before == slot.parts.end() && slot.parts.size() >= kMaxRecoveryParts) {
    return Refused(kTooManyParts);
  }
  // Counts the new blob in place of the one it replaces. Four parts of 262144 bytes fill the slot
  // exactly; one of them can still be replaced at full size, but a fifth part of one byte is
  // refused.
  size_t held = req.blob.size();
  for (const auto& [id, part] : slot.parts) {
    if (id != req.part) held += part.blob.size();
  }
  if (held > kMaxRecoverySlot) return Refused(kSlotFull);
  slot.parts[req.part] = cp::RecoveryPart{req.part, req.at, req.gen, req.blob, req.fp, req.sig};
  return {};
}

cp::RecoveryResp RecoverySlots::DropAll(RecoverySlot& slot, const cp::RecoveryReq& req) {
  if (!vsync::VerifyDropAll(slot.chain.back().writer, req.at, req.address, req.sig)) {
    return Refused(kBadSignature);
  }
  if (req.at <= slot.last_at) return Refused(kStale);
  // The chain stays, so the slot is still claimed and the writer can put parts again.
  slot.parts.clear();
  return {};
}

cp::RecoveryResp RecoverySlots::GetParts(const RecoverySlot* slot) const {
  if (slot == nullptr || slot->chain.empty()) return Refused(kNotClaimed);
  cp::RecoveryResp resp;
  resp.pub = slot->pub;
  resp.writer = slot->chain.back().writer;
  // Only the named writer changes; the chain still ends in the real one, so a device that compares
  // the two can notice.
  if (faults_.foreign_writer) resp.writer.assign(own_writer_.begin(), own_writer_.end());
  resp.gen = slot->chain.back().gen;
  for (const auto& [id, part] : slot->parts) resp.parts.push_back(part);
  resp.chain = slot->chain;
  return resp;
}

}  // namespace tavry::devnode
