// The member and device pieces of the vandalism check.
#include "fmt/format.h"
#include "notedoc/manifest/device_fold.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/vandalism.h"
#include "notedoc/manifest/vandalism_side.h"

namespace tavry::notedoc {

// What is built is kept as long as the side, as are the devices and the walk, so the document must
// not change while a side reads it.
Checked& VandalismSide::checked() {
  if (!checked_) checked_.emplace(r_);
  return *checked_;
}

const DeviceMap& VandalismSide::devices() {
  if (!devices_) {
    std::map<std::string, DeviceDraft> drafts = FoldDevices(r_, raw(), ScopeIDHex(r_));
    devices_ = checked().judge().VerifyRevocations(drafts);
  }
  return *devices_;
}

// The walk keeps the scope id and founder of the first call; later calls use only the id. Callers
// must therefore pass the same two to one side each time.
bool VandalismSide::Admitted(const std::string& id, const ByteString& founder,
                             const std::string& scope_id) {
  if (!walk_) {
    walk_.emplace(raw(), scope_id, founder, UserIDHex(founder), LinkRedeemed(scope_id), Invites(r_),
                  checked().judge().removals());
  }
  return walk_->Verify(id);
}

namespace {

// The signing key is left out because MemberVandalized compares it first, and the removal fields
// have a comparison of their own.
bool AdmissionDiffers(const Member& a, const Member& b) {
  return a.role != b.role || a.added_by != b.added_by || a.added_at != b.added_at ||
         a.cert != b.cert || a.self_cert != b.self_cert || a.via_link != b.via_link ||
         a.redeem_by != b.redeem_by || a.box_pub != b.box_pub;
}

bool RemovalDiffers(const Member& a, const Member& b) {
  return a.removed_at != b.removed_at || a.removed_by != b.removed_by ||
         a.removal_sig != b.removal_sig;
}

bool RemovalVerifiedIn(VandalismSide& side, const std::string& id) {
  // raw() holds removals as written, verified or not, so the date is taken from the checked
  // members.
  const MemberMap& verified = side.checked().members();
  auto it = verified.find(id);
  return it != verified.end() && it->second.removed_at > 0;
}

// One member of before against its record in after.
std::string MemberVandalized(VandalismSide& before, VandalismSide& after, const Member& was,
                             const Member& now, const ByteString& founder,
                             const std::string& scope_id) {
  const std::string& id = was.id;
  if (!was.sign_pub.empty() && now.sign_pub != was.sign_pub) {
    return "the signing key of member " + id;
  }
  bool readmitted = false;
  if (founder.size() == 32 && AdmissionDiffers(was, now)) {
    if (!after.Admitted(id, founder, scope_id)) return "the admission of member " + id;
    // Equal dates count as a replay too. If the admission in before did not verify, a verified one
    // of any date may replace it.
    if (before.Admitted(id, founder, scope_id) && was.added_at >= now.added_at) {
      return fmt::format("the admission of member {} (replayed)", id);
    }
    readmitted = true;
  }
  if (was.removed_at > 0 && RemovalDiffers(was, now) && RemovalVerifiedIn(before, id)) {
    // A removal at 5000 gives way to an admission at 6000 but not to one at 5000.
    bool gave_way = readmitted && now.removed_at == 0 && was.removed_at < now.added_at;
    if (!gave_way) return "the removal of member " + id;
  }
  return "";
}

}  // namespace

std::string VandalizedMembers(VandalismSide& before, VandalismSide& after,
                              const std::string& scope_id) {
  // Both sides are judged by the founder in before, so one written into after has no say. Members
  // found only in after are not visited and pass.
  ByteString founder = Founder(before.reader());
  const MemberMap& now = after.raw();
  for (const auto& [id, was] : before.raw()) {
    auto it = now.find(id);
    if (it == now.end()) return "the entry of member " + id;
    std::string what = MemberVandalized(before, after, was, it->second, founder, scope_id);
    if (!what.empty()) return what;
  }
  return "";
}

std::string VandalizedDevices(VandalismSide& before, VandalismSide& after) {
  const DeviceMap& now = after.devices();
  for (const auto& [id, was] : before.devices()) {
    auto it = now.find(id);
    if (it == now.end()) return "the entry of device " + id;
    const Device& d = it->second;
    if ((!was.sign_pub.empty() && d.sign_pub != was.sign_pub) ||
        (!was.user.empty() && d.user != was.user)) {
      return "the identity of device " + id;
    }
    // A device not revoked before may become so; a revocation already there must keep its date and
    // its signer.
    if (was.revoked_at > 0 && (d.revoked_at != was.revoked_at || d.revoked_by != was.revoked_by)) {
      return "the revocation of device " + id;
    }
  }
  return "";
}

std::string VandalizedMembers(const Reader& before, const Reader& after,
                              const std::string& scope_id) {
  // These sides last for this call only; a caller running both checks can share one pair through
  // the other overloads.
  VandalismSide b(before), a(after);
  return VandalizedMembers(b, a, scope_id);
}

std::string VandalizedDevices(const Reader& before, const Reader& after) {
  VandalismSide b(before), a(after);
  return VandalizedDevices(b, a);
}

}  // namespace tavry::notedoc
