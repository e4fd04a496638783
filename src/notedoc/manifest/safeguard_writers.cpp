/*
 * Writes signed removals, device revocations and cutoffs into a manifest document. A first-time
 * writer consults the verified view and returns false when such a statement already counts;
 * otherwise it fetches the founder key, puts the fields with their signature and ends in one
 * commit. Readers rebuild the signed bytes from the stored fields, so the values put and the
 * values signed must stay equal. The reaffirming pair starts from the raw view instead and signs
 * an unverified statement again.
 */
#include <algorithm>

#include "base/crypto.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/safeguards.h"

namespace tavry::notedoc {

namespace {

// Callers fetch this before their first put, so a missing founder leaves the document unchanged.
base::Result<ByteString> FounderKey(const Reader& r) {
  ByteString founder = Founder(r);
  if (founder.size() != 32) return ErrNoFounder;
  return founder;
}

crdt::ScalarValue Signed(std::span<const uint8_t, 64> key, const ByteString& binding) {
  return crdt::NewBytes(base::Ed25519Sign(key, binding));
}

// Commits by itself, so whatever the caller put beforehand lands in the same commit.
base::Result<bool> WriteRevocation(Doc& doc, const ByteString& founder, const std::string& device,
                                   const std::string& by, int64_t at, int64_t gen,
                                   std::span<const uint8_t, 64> key) {
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "devices", device));
  doc.Put(entry, "revokedAt", crdt::NewInt(at));
  doc.Put(entry, "revokedBy", crdt::NewStr(by));
  doc.Put(entry, "revocationSig", Signed(key, RevocationBinding(founder, device, by, at)));
  // A `gen` of 0 or less leaves an already stored generation as it is.
  if (gen > 0) doc.Put(entry, "revokedGen", crdt::NewInt(gen));
  CommitMembership(doc);
  return true;
}

// A new map under `key` of the root map `top`, beside any a concurrent writer makes.
base::Result<ObjId> FreshEntry(Doc& doc, std::string_view top, const std::string& key) {
  TAVRY_ASSIGN_OR_RETURN(MapObjResult outer, MapObj(doc, kRootObjId, top, true));
  return doc.PutObject(outer.obj, key, crdt::ObjType::kMap);
}

// Leaves the commit to the caller. With a removal recorded at 6000 it stores and signs 6000; with
// none it stores 0, which selects the v1 label.
void PutCutoffSig(Doc& doc, ObjId entry, const ByteString& founder, const std::string& user,
                  const std::string& by, const Cutoff& cutoff, std::span<const uint8_t, 64> key) {
  // Signed at the removal it records; a cutoff of a user whose removal is not recorded is judged
  // at that removal once it is, so it signs no time.
  const int64_t at = std::max<int64_t>(RawRemoval(doc, user).at, 0);
  doc.Put(entry, "by", crdt::NewStr(by));
  doc.Put(entry, "at", crdt::NewInt(at));
  doc.Put(entry, "sig", Signed(key, CutoffBinding(founder, user, by, cutoff, at)));
}

}  // namespace

base::Result<bool> RemoveMemberBy(Doc& doc, const std::string& member, const std::string& by,
                                  int64_t at, std::span<const uint8_t, 64> key) {
  MemberMap all = Members(doc);
  auto it = all.find(member);
  // An unverified removal reads as 0 in Members(), so it can be written over here; a verified one
  // and an unknown member both give false.
  if (it == all.end() || it->second.removed_at != 0) return false;
  TAVRY_ASSIGN_OR_RETURN(ByteString founder, FounderKey(doc));
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "members", member));
  doc.Put(entry, "removedAt", crdt::NewInt(at));
  doc.Put(entry, "removedBy", crdt::NewStr(by));
  doc.Put(entry, "removalSig", Signed(key, RemovalBinding(founder, member, by, at)));
  CommitMembership(doc);
  return true;
}

base::Result<bool> RevokeDeviceBy(Doc& doc, const std::string& device, const std::string& by,
                                  int64_t at, int64_t gen, std::span<const uint8_t, 64> key) {
  DeviceMap all = Devices(doc);
  auto it = all.find(device);
  if (it == all.end() || it->second.revoked_at != 0) return false;
  TAVRY_ASSIGN_OR_RETURN(ByteString founder, FounderKey(doc));
  return WriteRevocation(doc, founder, device, by, at, gen, key);
}

base::Result<bool> RevokeUnknownDeviceBy(Doc& doc, const std::string& device,
                                         const std::string& user, const std::string& by, int64_t at,
                                         int64_t gen, std::span<const uint8_t, 64> key) {
  if (Devices(doc).contains(device)) return RevokeDeviceBy(doc, device, by, at, gen, key);
  TAVRY_ASSIGN_OR_RETURN(ByteString founder, FounderKey(doc));
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "devices", device));
  // Put before WriteRevocation so that stub and revocation share its commit. Readers weigh the
  // signer's rights against this user.
  doc.Put(entry, "user", crdt::NewStr(user));
  doc.Put(entry, "addedAt", crdt::NewInt(0));
  return WriteRevocation(doc, founder, device, by, at, gen, key);
}

base::Result<bool> SetCutoffBy(Doc& doc, const std::string& user, const Cutoff& cutoff,
                               const std::string& by, std::span<const uint8_t, 64> key) {
  if (cutoff.empty()) return false;
  std::map<std::string, Cutoff> verified = Cutoffs(doc);
  if (auto it = verified.find(user); it != verified.end() && !it->second.empty()) return false;
  TAVRY_ASSIGN_OR_RETURN(ByteString founder, FounderKey(doc));
  // Entries and signature go into new maps because the signature covers exactly `cutoff`: putting
  // {n2: c} into a map that already holds {n1: a} would leave both notes there, which neither
  // signature covers.
  TAVRY_ASSIGN_OR_RETURN(ObjId entries, FreshEntry(doc, "cutoffs", user));
  for (const auto& [note, frontier] : cutoff) doc.Put(entries, note, crdt::NewStr(frontier));
  TAVRY_ASSIGN_OR_RETURN(ObjId sig, FreshEntry(doc, "cutoffSigs", user));
  PutCutoffSig(doc, sig, founder, user, by, cutoff, key);
  CommitMembership(doc);
  return true;
}

base::Result<bool> ReaffirmRemoval(Doc& doc, const std::string& member, const std::string& signer,
                                   std::span<const uint8_t, 64> key) {
  Checked checked(doc);
  auto raw = checked.raw().find(member);
  auto shown = checked.members().find(member);
  // The checked members start as a copy of the raw ones and lose no key, so `shown` can be
  // dereferenced once `raw` is found.
  if (raw == checked.raw().end() || raw->second.removed_at == 0 ||
      !shown->second.removal_unverified) {
    return false;
  }
  const Member& target = raw->second;
  // A removal that names no signer can be taken up by any member with the rights, a named one only
  // by that member.
  if (!target.removed_by.empty() && target.removed_by != signer) {
    return ErrOtherSigner;
  }
  TAVRY_ASSIGN_OR_RETURN(ByteString founder, FounderKey(doc));
  // RemoveMemberBy leaves the rights to readers; here they are checked before anything is written.
  auto by = checked.raw().find(signer);
  if (by == checked.raw().end() || by->second.sign_pub.size() != 32 ||
      !MayRemove(by->second, target) || !checked.judge().SignerStands(by->second, target)) {
    return ErrStatementNotAllowed;
  }
  std::optional<Cutoff> cutoff = RawCutoff(doc, member);
  TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTarget(doc, "members", member));
  doc.Put(entry, "removedAt", crdt::NewInt(target.removed_at));
  doc.Put(entry, "removedBy", crdt::NewStr(signer));
  doc.Put(entry, "removalSig",
          Signed(key, RemovalBinding(founder, member, signer, target.removed_at)));
  // The stored cutoff is signed anew in the same commit. A removal at 5000 gives it the time 5000,
  // even if its old signature carried none.
  if (cutoff) {
    TAVRY_ASSIGN_OR_RETURN(ObjId sig, WriteTarget(doc, "cutoffSigs", member));
    PutCutoffSig(doc, sig, founder, member, signer, *cutoff, key);
  }
  CommitMembership(doc);
  return true;
}

base::Result<bool> ReaffirmRevocation(Doc& doc, const std::string& device,
                                      const std::string& signer, std::span<const uint8_t, 64> key) {
  DeviceMap raw = RawDevices(doc);
  DeviceMap shown = Devices(doc);
  auto it = raw.find(device);
  if (it == raw.end() || it->second.revoked_at == 0 || !shown.at(device).revocation_unverified) {
    return false;
  }
  const Device& d = it->second;
  if (!d.revoked_by.empty() && d.revoked_by != signer) {
    return ErrOtherSigner;
  }
  TAVRY_ASSIGN_OR_RETURN(ByteString founder, FounderKey(doc));
  // MayRevoke already includes the SignerStands check that ReaffirmRemoval makes separately.
  Checked checked(doc);
  auto by = checked.raw().find(signer);
  if (by == checked.raw().end() || by->second.sign_pub.size() != 32 ||
      !checked.judge().MayRevoke(by->second, d)) {
    return ErrStatementNotAllowed;
  }
  // Passes on the raw generation, uncapped; VerifyRevocations limits it on reading.
  return WriteRevocation(doc, founder, device, signer, d.revoked_at, d.revoked_gen, key);
}

}  // namespace tavry::notedoc
