// The envelopes an open vault keeps at its relay node for the share links and vault join links
// minted here: minted with the link's stub as the link text, put, fetched, dropped once spent or
// revoked, settled as membership changes arrive, and put again under each new home key.
//
//   options.attach = [](Coordinator& vault, VaultSeams& seams) {
//     LinkEnvelopes::AttachTo(vault, seams, {});   // after the home rights and the registry
//   };
//   TAVRY_ASSIGN_OR_RETURN(std::string text, LinkEnvelopes::Of(vault)->MintEnvelope(pw, body));
//   LinkEnvelopes::Of(vault)->DropEnvelope(link);    // the invitation was cancelled
//
// The minting device keeps each link's secret and envelope key in "links.json"
// (link_keys_file.h); a link whose keys are forgotten is never settled or re-sealed again here.
// Settling and re-sealing report nothing: each failure is logged under "[links]" and the other
// links go on.
//
// Thread safety: every method may be called from any thread while the vault is open; the links
// file is changed under its own lock, membership documents only through the registry's edit.
#ifndef TAVRY_ENVELOPES_LINK_ENVELOPES_H_
#define TAVRY_ENVELOPES_LINK_ENVELOPES_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crdt/doc.h"
#include "envelopes/envelope_node.h"
#include "envelopes/join_notices.h"
#include "envelopes/link_keys_file.h"
#include "notedoc/manifest/invites.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/coordinator/vault_seams.h"
#include "vident/identity.h"
#include "vsync/sharelink/link_body.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::envelopes {

struct EnvelopeInputs {
  // Where "joined" notices go; null: the vault's notifier (VaultJoinNotices).
  std::shared_ptr<JoinNotices> notices;
};

class LinkEnvelopes final : public reconcile::VaultPart {
 public:
  // Attaches the part and makes every arrival of membership changes settle the envelopes, after
  // the handlers already installed (the registry's refresh among them). Only inside
  // OpenOptions::attach, after the home rights and the scope registry.
  static LinkEnvelopes& AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                                 EnvelopeInputs in);
  // The attached part; null when none is.
  static LinkEnvelopes* Of(reconcile::Coordinator& vault);

  LinkEnvelopes(reconcile::Coordinator& vault, EnvelopeInputs in);
  void Stop() override { stopped_ = true; }

  // The link text for the full link `body`: a stub sealed with `password` that names the
  // envelope, its key, the link id, the deadline, `body`'s node and founder. The link's keys are
  // recorded, then its envelope put at the vault's node. ErrNoNode (nothing recorded) without a
  // node; SealLink's error; ErrNotUsableLink when the text gives no secret; the record's error;
  // "the invitation could not be placed at the node: %w" (the keys stay recorded).
  base::Result<std::string> MintEnvelope(std::string_view password, const vsync::LinkBody& body);
  // envelopes::PutEnvelope at `node`, armed with the vault's bucket-admin keys and this device's
  // signing key.
  base::Result<void> PutEnvelope(const std::string& node, const vsync::LinkBody& body,
                                 const base::Key32& secret, const base::Key32& envelope_key);
  // Gives `bucket` the vault's bucket-admin keys and this device's signing key, as every bucket
  // a link of this vault is placed in is armed.
  void Arm(reconcile::BucketId& bucket) const;
  // envelopes::OpenLinkFully against this vault's node (none when it has none).
  base::Result<vsync::LinkBody> OpenLinkFully(std::string_view text, std::string_view password);

  // For a link with an envelope key here: asks the vault's node (when it has one) to expire the
  // link's bucket now, then forgets the link's keys. Failures are logged.
  void DropEnvelope(const vsync::LinkID& link);
  // For each link with an envelope key here whose invitation `doc` (the membership document of
  // `scope`) lists: a redeemed open invitation is closed at its first redemption time, a
  // redemption raises the "joined" notice, and a redeemed or revoked one has its envelope
  // dropped.
  void SettleEnvelopes(const crdt::Reader& doc, const vsync::ScopeID& scope);
  // SettleEnvelopes with the home membership document and each held scope's.
  void SettleAll();
  // Revokes the invitation `link` (its id text) in the membership document of `scope` (the home
  // one for the vault id) at the earlier of `at` and now, unless it is revoked already. The time
  // is a joiner's own claim: a future one would keep the invitation open for later joiners.
  // Failures are logged.
  void CloseSpentInvite(const vsync::ScopeID& scope, const std::string& link, int64_t at);

  // The user of this person who may admit others at home as `home_doc` records it; none when
  // nobody does.
  using HomeAdmitterOf = std::function<std::optional<vident::User>(const crdt::Reader& home_doc)>;
  // After a home key rotation: each open, unexpired invitation of the home membership document
  // with an envelope key here gets a new envelope holding the home key now and a grant newly
  // signed by the admitter, under the same link text. Without an admitter (this person was
  // demoted) every such invitation is closed now and its envelope dropped instead. Nothing
  // without a node or an identity; failures are logged.
  void ResealEnvelopes(const HomeAdmitterOf& admitter_of);

  // This device's link keys, read with its device file as it stands.
  LinkKeyMap Keys() const;
  LinkKeysFile& KeysFile() { return file_; }
  JoinNotices& Notices() { return *in_.notices; }

 private:
  std::string Hidden() const;
  // Whether any link here has an envelope key.
  static bool AnyEnvelope(const LinkKeyMap& keys);
  // What every re-sealed body of one pass shares.
  struct HomeNow;
  void Reseal(const std::string& link, const LinkKeys& keys, const notedoc::Invite& invite,
              const vident::User& admitter, const HomeNow& home);

  reconcile::Coordinator& vault_;
  EnvelopeInputs in_;
  LinkKeysFile file_;
  std::atomic<bool> stopped_{false};
};

}  // namespace tavry::envelopes

#endif  // TAVRY_ENVELOPES_LINK_ENVELOPES_H_
