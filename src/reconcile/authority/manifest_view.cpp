/*
 * Turns one membership document into lookup tables when the view is built: founder, checked
 * members, devices and cutoffs. The founder is settled first, and without one no chain walk is
 * made, so chain questions get false while member and device lookups still answer. Device
 * questions run from the listed record to the signature checks in Boxed, whose verdicts are kept
 * by device id. The tables are read without a lock; the chain walk, the comparison side, the box
 * verdicts and the fork source are used under mu_.
 */
#include "reconcile/authority/manifest_view.h"

#include <algorithm>

#include "base/crypto.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/vandalism.h"
#include "vident/identity.h"

namespace tavry::reconcile {

namespace {

// A manifest whose founder claims disagree decides nothing until this device pinned one.
notedoc::ByteString TrustedFounder(const crdt::Doc& doc, const notedoc::ByteString& pin) {
  // A pin outranks whatever the document claims, and one that is not 32 bytes does not fall back
  // to those claims: a 31-byte pin gives no founder even beside a single well-formed claim.
  if (!pin.empty()) return pin.size() == 32 ? pin : notedoc::ByteString{};
  if (notedoc::FounderClaims(doc).size() > 1) return {};
  notedoc::ByteString founder = notedoc::Founder(doc);
  return founder.size() == 32 ? founder : notedoc::ByteString{};
}

}  // namespace

// The returned test keeps a reference to `members`, so that map must outlive it; scope_hex is
// copied. In a view the map belongs to checked_, which is declared before walk_ and so destroyed
// after it.
notedoc::RedemptionCheck LinkRedemption(const std::string& scope_hex,
                                        const notedoc::MemberMap& members) {
  return [scope_hex, &members](const notedoc::Member& m, const notedoc::Member& certifier) {
    auto standing = members.find(certifier.id);
    // Standing comes from the checked members, not from the certifier record passed in, so a
    // certifier whose removal verified admits nobody.
    if (standing == members.end() || !standing->second.Active()) return false;
    if (!notedoc::AdmitsOthers(certifier.role) ||
        notedoc::Rank(certifier.role) < notedoc::Rank(m.role)) {
      return false;
    }
    return notedoc::LinkRedeemedBy(scope_hex, m, certifier);
  };
}

// Members are initialised in declaration order, so doc_ must stay declared ahead of the fields
// read from *doc_; the parameter `doc` is already moved from by then.
ManifestView::ManifestView(std::shared_ptr<const crdt::Doc> doc, const vsync::ScopeID& scope,
                           bool home, const notedoc::ByteString& pin)
    : doc_(std::move(doc)),
      scope_(scope),
      scope_hex_(base::Hex(scope)),
      home_(home),
      founder_(TrustedFounder(*doc_, pin)),
      checked_(std::make_unique<notedoc::Checked>(*doc_)),
      devices_(notedoc::Devices(*doc_)),
      cutoffs_(notedoc::Cutoffs(*doc_)) {
  if (founder_.empty()) return;
  founder_id_ = notedoc::UserIDHex(founder_);
  walk_ =
      std::make_unique<notedoc::ChainWalk>(checked_->raw(), scope_hex_, founder_, founder_id_,
                                           LinkRedemption(scope_hex_, checked_->members()),
                                           notedoc::Invites(*doc_), checked_->judge().removals());
}

// The fork is taken for the shared constructor before `doc` moves into source_, so the view reads
// one copy and trials fork the other.
ManifestView::ManifestView(crdt::Doc doc, const vsync::ScopeID& scope, bool home,
                           const notedoc::ByteString& pin)
    : ManifestView(std::make_shared<const crdt::Doc>(doc.Fork()), scope, home, pin) {
  base::MutexLock lock(mu_);
  source_ = std::move(doc);
}

std::optional<crdt::Doc> ManifestView::Fork() const {
  base::MutexLock lock(mu_);
  if (!source_) return std::nullopt;
  return source_->Fork();
}

std::string ManifestView::TakenAwayBy(const crdt::Reader& after) const {
  base::MutexLock lock(mu_);
  // Built from doc_ on the first comparison; doc_ never changes, so it needs no reset.
  if (!side_) side_.emplace(*doc_);
  return notedoc::Vandalizes(*side_, after, scope_hex_);
}

const notedoc::Member* ManifestView::Find(const std::string& user_hex) const {
  auto it = members().find(user_hex);
  return it == members().end() ? nullptr : &it->second;
}

bool ManifestView::CutoffRecorded(const std::string& user_hex) const {
  return notedoc::CutoffRecorded(*doc_, user_hex);
}

bool ManifestView::ChainHolds(const std::string& user_hex) const {
  base::MutexLock lock(mu_);
  return walk_ != nullptr && walk_->Verify(user_hex);
}

// The box ties the device id and box key to the member, the device certificate its signing key
// too: a record copied under a known id with a key of one's own counts for nothing.
bool ManifestView::Boxed(const vsync::DeviceID& id, const notedoc::Device& d) const {
  auto [it, fresh] = boxed_.try_emplace(d.id, false);
  // The slot starts false and is filled once, so a failed check is remembered like a passed one.
  if (fresh) {
    const notedoc::Member* member = Find(d.user);
    std::optional<notedoc::ByteString> box = notedoc::VerifiedDeviceBox(members(), scope_hex_, d);
    // Stays all zero when there is no verified box, but the && below then stops before the
    // certificate check.
    std::array<uint8_t, 32> box_pub{};
    if (box) std::copy(box->begin(), box->end(), box_pub.begin());
    it->second =
        member != nullptr && box.has_value() &&
        vident::VerifyDeviceCert(member->sign_pub, d.sign_pub, d.cert_at, id, box_pub, d.cert);
  }
  return it->second;
}

const notedoc::Device* ManifestView::RecordOf(const vsync::DeviceID& device) const {
  auto it = devices_.find(base::Hex(device));
  return it == devices_.end() ? nullptr : &it->second;
}

const notedoc::Device* ManifestView::BoxedDevice(const vsync::DeviceID& device) const {
  const notedoc::Device* d = RecordOf(device);
  if (d == nullptr) return nullptr;
  base::MutexLock lock(mu_);
  return Boxed(device, *d) ? d : nullptr;
}

DeviceStanding ManifestView::DeviceOf(const vsync::DeviceID& device,
                                      const std::string& author_hex) const {
  const notedoc::Device* d = BoxedDevice(device);
  // The box binds the device to the member who signed it: only that member can list it.
  if (d == nullptr) return DeviceStanding::kUnknown;
  // The order decides mixed cases: a device revoked under another member is foreign here, not
  // revoked.
  if (d->user != author_hex) return DeviceStanding::kForeign;
  if (!d->Active()) return DeviceStanding::kRevoked;
  return DeviceStanding::kListed;
}

}  // namespace tavry::reconcile
