// One membership document as change authority reads it at one revision: its founder (the pinned
// one when pinned), members with their verified removals, devices with their verified
// revocations and the verified cutoffs, read once; chain and device-box answers are learnt on
// first use and kept while the revision lasts, so a burst of changes by one author walks no
// chain twice.
//
//   auto view = std::make_shared<const ManifestView>(doc, scope, home, pin);
//   if (view->ChainHolds(author_hex) && view->DeviceOf(device, author_hex) == kListed) ...
//
// Thread safety: a view is immutable but for its memos, which take its own mutex.
#ifndef TAVRY_RECONCILE_AUTHORITY_MANIFEST_VIEW_H_
#define TAVRY_RECONCILE_AUTHORITY_MANIFEST_VIEW_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/vandalism_side.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// Where a change's device stands in one membership document.
enum class DeviceStanding {
  kUnknown,  // not listed, or its box key is not signed by its member: nothing to go by yet
  kListed,   // listed under the author, boxed by the author's member key, not revoked
  kForeign,  // listed under somebody else
  kRevoked,  // listed under the author, its revocation verifies
};

class ManifestView {
 public:
  // `pin`: the founder key pinned on this device for the scope; empty when none. A view over a
  // shared document cannot be forked.
  ManifestView(std::shared_ptr<const crdt::Doc> doc, const vsync::ScopeID& scope, bool home,
               const notedoc::ByteString& pin);
  // A view that keeps `doc` to fork trials from.
  ManifestView(crdt::Doc doc, const vsync::ScopeID& scope, bool home,
               const notedoc::ByteString& pin);
  ManifestView(const ManifestView&) = delete;
  ManifestView& operator=(const ManifestView&) = delete;

  const crdt::Doc& doc() const { return *doc_; }
  // A private copy of the document to try changes on; nothing for a view over a shared one.
  std::optional<crdt::Doc> Fork() const;
  // The first record `after` takes away from this document (Vandalizes); empty when none. What
  // it reads of this one is kept for the next comparison.
  std::string TakenAwayBy(const crdt::Reader& after) const;
  const vsync::ScopeID& scope() const { return scope_; }
  const std::string& scope_hex() const { return scope_hex_; }
  bool home() const { return home_; }
  // The founder key, 32 bytes; empty when there is none to trust (none recorded, not 32
  // bytes, or rival founder claims without a pin).
  const notedoc::ByteString& founder() const { return founder_; }
  const std::string& founder_id() const { return founder_id_; }
  // Members after the removal check.
  const notedoc::MemberMap& members() const { return checked_->members(); }
  const notedoc::Member* Find(const std::string& user_hex) const;
  const std::map<std::string, notedoc::Cutoff>& cutoffs() const { return cutoffs_; }
  // Whether any cutoff entry, verified or not, is recorded for the user.
  bool CutoffRecorded(const std::string& user_hex) const;

  // The member's certificate chain reaches the founder (link joins by the link-redemption
  // test); false without a founder.
  bool ChainHolds(const std::string& user_hex) const;
  DeviceStanding DeviceOf(const vsync::DeviceID& device, const std::string& author_hex) const;
  // The device's record when its member signed its box key and certified its signing key; null
  // else.
  const notedoc::Device* BoxedDevice(const vsync::DeviceID& device) const;
  // The device's record as the document holds it, boxed or not; null when it holds none.
  const notedoc::Device* RecordOf(const vsync::DeviceID& device) const;

 private:
  bool Boxed(const vsync::DeviceID& id, const notedoc::Device& d) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::shared_ptr<const crdt::Doc> doc_;
  const vsync::ScopeID scope_;
  const std::string scope_hex_;
  const bool home_;
  notedoc::ByteString founder_;
  std::string founder_id_;
  std::unique_ptr<notedoc::Checked> checked_;
  notedoc::DeviceMap devices_;
  std::map<std::string, notedoc::Cutoff> cutoffs_;
  mutable base::Mutex mu_;
  // Forking writes to the document's lazy state, so trials fork this copy, which nobody reads.
  mutable std::optional<crdt::Doc> source_ ABSL_GUARDED_BY(mu_);
  mutable std::unique_ptr<notedoc::ChainWalk> walk_ ABSL_GUARDED_BY(mu_);
  mutable std::optional<notedoc::VandalismSide> side_ ABSL_GUARDED_BY(mu_);
  mutable std::map<std::string, bool> boxed_ ABSL_GUARDED_BY(mu_);
};

// The link-redemption test of `scope_hex` over `members` (after the removal check): the link
// grant and the member's own certificate verify, the admission is not past the grant's deadline,
// and the certifier is active, ranks admin or above and at least the role it granted. The
// invitation itself is checked by the chain walk.
notedoc::RedemptionCheck LinkRedemption(const std::string& scope_hex,
                                        const notedoc::MemberMap& members);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_MANIFEST_VIEW_H_
