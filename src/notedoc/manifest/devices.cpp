/*
 * Turns the concurrent copies of each device entry into one record. FoldDevices reads every copy,
 * folds its fields into a draft, and sets aside all box pairs and revocations; only then does
 * PickBox choose a box, because checking a signature needs the folded user. RawDevices returns
 * those records without the revocation lists. DeviceBoxBinding and VerifiedDeviceBox define what a
 * member signs for a box and how it is checked.
 */
#include "notedoc/manifest/devices.h"

#include <algorithm>
#include <utility>

#include "base/crypto.h"
#include "notedoc/manifest/binding.h"
#include "notedoc/manifest/device_fold.h"
#include "notedoc/manifest/header.h"

namespace tavry::notedoc {

namespace {

struct Box {
  ByteString pub;
  ByteString sig;
};

// The id is the map key the entry was found under, not a stored field. `revocation_unverified`
// keeps its default, since nothing is checked while reading.
Device ReadDevice(const Reader& r, ObjId obj, const std::string& id) {
  return Device{.id = id,
                .user = Str(r, obj, "user"),
                .sign_pub = BytesOf(r, obj, "signPub"),
                .cert = BytesOf(r, obj, "cert"),
                .cert_at = MaxInt(r, obj, "certAt"),
                .box_pub = BytesOf(r, obj, "boxPub"),
                .box_sig = BytesOf(r, obj, "boxSig"),
                .platform = Str(r, obj, "platform"),
                .name = Str(r, obj, "name"),
                .protection = Str(r, obj, "protection"),
                .seen_at = MaxInt(r, obj, "seenAt"),
                .held_at = MaxInt(r, obj, "heldAt"),
                .wants_held_since = MaxInt(r, obj, "wantsHeldSince"),
                .honors = MaxInt(r, obj, "honors"),
                .added_at = MaxInt(r, obj, "addedAt"),
                .revoked_at = MaxInt(r, obj, "revokedAt"),
                .revoked_gen = MaxInt(r, obj, "revokedGen"),
                .revoked_by = Str(r, obj, "revokedBy"),
                .revocation_sig = BytesOf(r, obj, "revocationSig")};
}

// The first non-empty value in visiting order stays; later copies only fill gaps.
template <typename T>
void Fill(T& to, const T& from) {
  if (to.empty()) to = from;
}

// Numbers that only move forward take the larger value, so the order of the copies does not matter
// to them.
void FoldDevice(Device& a, const Device& b) {
  a.added_at = std::max(a.added_at, b.added_at);
  a.cert_at = std::max(a.cert_at, b.cert_at);
  a.revoked_gen = std::max(a.revoked_gen, b.revoked_gen);
  a.seen_at = std::max(a.seen_at, b.seen_at);
  a.held_at = std::max(a.held_at, b.held_at);
  a.wants_held_since = std::max(a.wants_held_since, b.wants_held_since);
  a.honors = std::max(a.honors, b.honors);
  // Time, revoker and signature move together, because a signature is of no use beside another
  // copy's time or signer. A signed revocation at 5000 replaces an unsigned one at 9000; between
  // two signed ones at 5000 and 6000 the later stays. Only the presence of a signature counts
  // here, not whether it verifies.
  if (b.revoked_at > 0) {
    bool b_signed = !b.revocation_sig.empty();
    bool a_signed = !a.revocation_sig.empty();
    if ((b_signed && !a_signed) || (b_signed == a_signed && b.revoked_at > a.revoked_at)) {
      a.revoked_at = b.revoked_at;
      a.revoked_by = b.revoked_by;
      a.revocation_sig = b.revocation_sig;
    }
  }
  Fill(a.user, b.user);
  Fill(a.sign_pub, b.sign_pub);
  Fill(a.cert, b.cert);
  Fill(a.platform, b.platform);
  Fill(a.name, b.name);
  Fill(a.protection, b.protection);
}

// A pair the member's signature vouches for comes first, so that a smaller box nobody signed
// cannot cut the device off from key rotations; between equals the byte-wise smaller key.
void PickBox(Device& d, const std::vector<Box>& boxes, const MemberMap& members,
             const std::string& scope_id) {
  // A sole pair is kept without a signature check, so a box in the folded record is not proof of a
  // valid one; VerifiedDeviceBox gives that.
  const Box* best = boxes.size() == 1 ? &boxes[0] : nullptr;  // nothing to choose between
  bool best_ok = false;
  for (const Box& b : best ? std::span<const Box>() : std::span<const Box>(boxes)) {
    Device probe = d;
    probe.box_pub = b.pub;
    probe.box_sig = b.sig;
    bool ok = VerifiedDeviceBox(members, scope_id, probe).has_value();
    // If the keys 0x10... and 0x20... both verify, 0x10... is taken. If 0x01... does not verify
    // and 0x20... does, 0x20... is taken whichever is seen first.
    if (best == nullptr || (ok && !best_ok) || (ok == best_ok && b.pub < best->pub)) {
      best = &b;
      best_ok = ok;
    }
  }
  d.box_pub = best ? best->pub : ByteString{};
  d.box_sig = best ? best->sig : ByteString{};
}

}  // namespace

// Signing the scope and device ids along with the key keeps a signature made for one device or
// scope from verifying for another.
ByteString DeviceBoxBinding(const std::string& scope_id, const std::string& device_id,
                            std::span<const uint8_t> box_pub) {
  return Binding("tavry/scope-device-box/v1").Text(scope_id).Text(device_id).Bytes(box_pub).Done();
}

std::optional<ByteString> VerifiedDeviceBox(const MemberMap& members, const std::string& scope_id,
                                            const Device& d) {
  // The sizes are those of an X25519-style 32-byte key and a 64-byte Ed25519 signature; anything
  // else, including a missing box, gives nullopt before any cryptography runs.
  if (d.box_pub.size() != 32 || d.box_sig.size() != 64 || d.id.empty()) return std::nullopt;
  auto it = members.find(d.user);
  if (it == members.end() || it->second.sign_pub.size() != 32) return std::nullopt;
  if (!base::Ed25519Verify(it->second.sign_pub, DeviceBoxBinding(scope_id, d.id, d.box_pub),
                           d.box_sig)) {
    return std::nullopt;
  }
  return d.box_pub;
}

std::map<std::string, DeviceDraft> FoldDevices(const Reader& r, const MemberMap& members,
                                               const std::string& scope_id) {
  std::map<std::string, DeviceDraft> out;
  std::map<std::string, std::vector<Box>> boxes;
  for (ObjId copy : MapObjs(r, kRootObjId, "devices")) {
    for (const std::string& id : r.Keys(copy)) {
      for (ObjId entry : MapObjs(r, copy, id)) {
        Device got = ReadDevice(r, entry, id);
        // The first copy seeds the draft whole, and later ones are folded into it.
        auto [it, fresh] = out.try_emplace(id, DeviceDraft{.device = got});
        if (!fresh) FoldDevice(it->second.device, got);
        if (!got.box_pub.empty()) boxes[id].push_back(Box{got.box_pub, got.box_sig});
        // Revocations are collected from the first copy too, since the folded record can hold only
        // one of them and a later check may need another.
        std::vector<Statement> tries =
            StatementTries(r, entry, "revokedAt", "revokedBy", "revocationSig", "revokedGen");
        it->second.revocations.insert(it->second.revocations.end(), tries.begin(), tries.end());
      }
    }
  }
  // This must follow the loop: the user that PickBox looks up may have come from a later copy. A
  // device without boxes gets an empty list here and ends with an empty key and signature.
  for (auto& [id, draft] : out) PickBox(draft.device, boxes[id], members, scope_id);
  return out;
}

DeviceMap RawDevices(const Reader& r) {
  DeviceMap out;
  // The temporary map lives until the loop ends, so its devices can be moved out.
  for (auto& [id, draft] : FoldDevices(r, RawMembers(r), ScopeIDHex(r))) {
    out.emplace(id, std::move(draft.device));
  }
  return out;
}

}  // namespace tavry::notedoc
