/*
 * Writes device records into the manifest. Each writer first reads the folded state through
 * Devices, returns false without committing if there is nothing to change, and otherwise puts its
 * fields and commits once through CommitMembership. The forward-only numbers share Raise, which
 * takes the struct member to compare and the document key to write.
 */
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"

namespace tavry::notedoc {

namespace {

using Field = int64_t Device::*;

// `field` and `key` must name the same value, since the comparison uses one and the write the
// other. With 20 recorded, 15 returns false and 21 is written; an unknown id returns false, and so
// does 0 on an untouched field.
base::Result<bool> Raise(Doc& doc, const std::string& id, std::string_view key, Field field,
                         int64_t value) {
  DeviceMap all = Devices(doc);
  auto it = all.find(id);
  if (it == all.end() || it->second.*field >= value) return false;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "devices", id));
  doc.Put(entry, key, crdt::NewInt(value));
  CommitMembership(doc);
  return true;
}

}  // namespace

base::Result<bool> PutDevice(Doc& doc, const Device& d) {
  DeviceMap all = Devices(doc);
  auto it = all.find(d.id);
  const Device* listed = it == all.end() ? nullptr : &it->second;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "devices", d.id));
  bool put = false;
  // An entry without a signing key counts as not listed yet and receives the whole record. Once a
  // key is there, the certificate, the times and the box are left alone.
  if (listed == nullptr || listed->sign_pub.empty()) {
    doc.Put(entry, "user", crdt::NewStr(d.user));
    doc.Put(entry, "signPub", crdt::NewBytes(d.sign_pub));
    doc.Put(entry, "cert", crdt::NewBytes(d.cert));
    doc.Put(entry, "certAt", crdt::NewInt(d.cert_at));
    doc.Put(entry, "addedAt", crdt::NewInt(d.added_at));
    doc.Put(entry, "revokedAt", crdt::NewInt(0));
    // A pair of the wrong size is left out but the device is still listed, so SetDeviceBox can
    // supply the box later.
    if (d.box_pub.size() == 32 && d.box_sig.size() == 64) {
      doc.Put(entry, "boxPub", crdt::NewBytes(d.box_pub));
      doc.Put(entry, "boxSig", crdt::NewBytes(d.box_sig));
    }
    put = true;
  }
  // An empty platform or name means "not given" and never erases the recorded one.
  if (!d.platform.empty() && (listed == nullptr || d.platform != listed->platform)) {
    doc.Put(entry, "platform", crdt::NewStr(d.platform));
    put = true;
  }
  if (!d.name.empty() && (listed == nullptr || d.name != listed->name)) {
    doc.Put(entry, "name", crdt::NewStr(d.name));
    put = true;
  }
  if (!put) return false;
  CommitMembership(doc);
  return true;
}

// Refuses an unknown device and one that already lists a box key, so a box is filled in but not
// replaced.
base::Result<bool> SetDeviceBox(Doc& doc, const std::string& scope_id, const Device& d) {
  DeviceMap all = Devices(doc);
  auto it = all.find(d.id);
  if (it == all.end() || !it->second.box_pub.empty()) return false;
  // The user comes from the listed record, not from the caller's `d`, so the signature must be
  // that of the member the device is recorded under.
  Device candidate{.id = d.id, .user = it->second.user, .box_pub = d.box_pub, .box_sig = d.box_sig};
  if (!VerifiedDeviceBox(Members(doc), scope_id, candidate)) return false;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "devices", d.id));
  doc.Put(entry, "boxPub", crdt::NewBytes(d.box_pub));
  doc.Put(entry, "boxSig", crdt::NewBytes(d.box_sig));
  CommitMembership(doc);
  return true;
}

// Unlike the forward-only numbers, the mode may change in either direction, and an empty mode
// replaces a recorded one.
base::Result<bool> SetDeviceProtection(Doc& doc, const std::string& id, const std::string& mode) {
  DeviceMap all = Devices(doc);
  auto it = all.find(id);
  if (it == all.end() || it->second.protection == mode) return false;
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "devices", id));
  doc.Put(entry, "protection", crdt::NewStr(mode));
  CommitMembership(doc);
  return true;
}

base::Result<bool> SetDeviceSeen(Doc& doc, const std::string& id, int64_t at) {
  return Raise(doc, id, "seenAt", &Device::seen_at, at);
}

base::Result<bool> SetDeviceHeld(Doc& doc, const std::string& id, int64_t at) {
  return Raise(doc, id, "heldAt", &Device::held_at, at);
}

base::Result<bool> SetDeviceHonors(Doc& doc, const std::string& id, int64_t level) {
  return Raise(doc, id, "honors", &Device::honors, level);
}

base::Result<bool> SetDeviceWantsHeld(Doc& doc, const std::string& id, int64_t at) {
  return Raise(doc, id, "wantsHeldSince", &Device::wants_held_since, at);
}

}  // namespace tavry::notedoc
