#include "devnode/recovery_slots.h"

#include <string>

#include "base/crypto.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

namespace {

constexpr std::string_view kUnknown = "unknown recovery request";
constexpr std::string_view kNotClaimed = "nothing is claimed at that address";
constexpr std::string_view kNotTheKey = "recovery: the address is not that of the signing key";
constexpr std::string_view kBadSignature = "recovery: the signature does not hold";
constexpr std::string_view kStale = "recovery: a write no later than the slot's last";
constexpr std::string_view kWrongGen = "recovery: not the slot's next writer generation";
constexpr std::string_view kPartTooLarge = "recovery: a part over 262144 bytes";
constexpr std::string_view kSlotFull = "recovery: the slot would hold over 1048576 bytes";

cp::RecoveryResp Refused(std::string_view why) { return cp::RecoveryResp{.err = std::string(why)}; }

bool OwnAddress(const cp::RecoveryReq& req) {
  return req.pub.size() == 32 && vsync::RecoveryAddress(req.pub) == req.address;
}

}  // namespace

RecoverySlots::RecoverySlots(const Faults& faults)
    : stale_recovery_(faults.stale_recovery), foreign_writer_(faults.foreign_writer) {
  own_writer_ = base::Ed25519Random().pub;
}

cp::RecoveryResp RecoverySlots::Answer(const cp::RecoveryReq& req) {
  std::lock_guard lock(mu_);
  auto found = slots_.find(req.address);
  if (req.kind == "get") return Get(found == slots_.end() ? nullptr : &found->second);
  if (req.kind == "getparts") return GetParts(found == slots_.end() ? nullptr : &found->second);
  bool known = req.kind == "put" || req.kind == "drop" || req.kind == "claim" ||
               req.kind == "rotate" || req.kind == "putpart" || req.kind == "dropall";
  if (!known) return Refused(kUnknown);
  if (found == slots_.end() && req.kind != "put" && req.kind != "claim") {
    return req.kind == "drop" ? cp::RecoveryResp{} : Refused(kNotClaimed);  // nothing to drop
  }
  Slot& slot = slots_[req.address];
  cp::RecoveryResp resp;
  if (req.at <= slot.last_at) {
    resp = Refused(kStale);
  } else if (req.kind == "put") {
    resp = Put(slot, req);
  } else if (req.kind == "drop") {
    bool ok = OwnAddress(req) && vsync::VerifyBlobDrop(req.pub, req.at, req.sig);
    if (ok) slot.blob.clear();
    resp = ok ? cp::RecoveryResp{} : Refused(kBadSignature);
  } else if (req.kind == "claim") {
    resp = Claim(slot, req);
  } else if (slot.chain.empty()) {
    resp = Refused(kNotClaimed);
  } else if (req.kind == "rotate") {
    resp = Rotate(slot, req);
  } else if (req.kind == "putpart") {
    resp = PutPart(slot, req);
  } else {
    bool ok = vsync::VerifyDropAll(slot.chain.back().writer, req.at, req.address, req.sig);
    if (ok) slot.parts.clear();
    resp = ok ? cp::RecoveryResp{} : Refused(kBadSignature);
  }
  if (resp.err.empty()) {
    slot.last_at = req.at;
  } else if (slot.pub.empty()) {
    slots_.erase(req.address);  // a refused first write leaves nothing behind
  }
  return resp;
}

cp::RecoveryResp RecoverySlots::Put(Slot& slot, const cp::RecoveryReq& req) {
  if (!OwnAddress(req)) return Refused(kNotTheKey);
  if (!vsync::VerifyBlobPut(req.pub, req.at, req.blob, req.sig)) return Refused(kBadSignature);
  if (req.blob.size() > kMaxRecoverySlot) return Refused(kSlotFull);
  slot.pub = req.pub;
  slot.blob = req.blob;
  slot.blob_at = req.at;
  if (!slot.first_blob) slot.first_blob.emplace(req.blob, req.at);
  return {};
}

cp::RecoveryResp RecoverySlots::Get(const Slot* slot) const {
  cp::RecoveryResp resp;
  if (slot == nullptr) return resp;
  resp.pub = slot->pub;
  if (stale_recovery_ && slot->first_blob) {
    resp.blob = slot->first_blob->first;
    resp.at = slot->first_blob->second;
  } else {
    resp.blob = slot->blob;
    resp.at = slot->blob_at;
  }
  return resp;
}

cp::RecoveryResp RecoverySlots::Claim(Slot& slot, const cp::RecoveryReq& req) {
  if (!OwnAddress(req)) return Refused(kNotTheKey);
  if (req.writer.size() != 32) return Refused(kBadSignature);
  vsync::PubKey writer;
  std::copy(req.writer.begin(), req.writer.end(), writer.begin());
  if (!vsync::VerifyClaim(req.pub, writer, req.gen, req.at, req.address, req.sig)) {
    return Refused(kBadSignature);
  }
  slot.pub = req.pub;
  slot.chain = {cp::RecoveryLink{req.writer, req.gen, req.at, req.sig}};
  return {};
}

cp::RecoveryResp RecoverySlots::Rotate(Slot& slot, const cp::RecoveryReq& req) {
  const cp::RecoveryLink& last = slot.chain.back();
  if (req.gen != last.gen + 1) return Refused(kWrongGen);
  if (!vsync::VerifyRotate(last.writer, req.writer, req.gen, req.at, req.address, req.sig)) {
    return Refused(kBadSignature);
  }
  slot.chain.push_back(cp::RecoveryLink{req.writer, req.gen, req.at, req.sig});
  return {};
}

cp::RecoveryResp RecoverySlots::PutPart(Slot& slot, const cp::RecoveryReq& req) {
  const cp::RecoveryLink& last = slot.chain.back();
  if (req.blob.size() > kMaxRecoveryPart) return Refused(kPartTooLarge);
  if (req.gen != last.gen) return Refused(kWrongGen);
  if (!vsync::VerifyPutPart(last.writer, req.gen, req.at, req.blob, req.address, req.part, req.fp,
                            req.sig)) {
    return Refused(kBadSignature);
  }
  size_t held = req.blob.size();
  for (const auto& [id, part] : slot.parts) {
    if (id != req.part) held += part.blob.size();
  }
  if (held > kMaxRecoverySlot) return Refused(kSlotFull);
  slot.parts[req.part] = cp::RecoveryPart{req.part, req.at, req.gen, req.blob, req.fp, req.sig};
  return {};
}

cp::RecoveryResp RecoverySlots::GetParts(const Slot* slot) const {
  if (slot == nullptr || slot->chain.empty()) return Refused(kNotClaimed);
  cp::RecoveryResp resp;
  resp.pub = slot->pub;
  resp.writer = slot->chain.back().writer;
  if (foreign_writer_) resp.writer.assign(own_writer_.begin(), own_writer_.end());
  resp.gen = slot->chain.back().gen;
  for (const auto& [id, part] : slot->parts) resp.parts.push_back(part);
  resp.chain = slot->chain;
  return resp;
}

}  // namespace tavry::devnode
