/*
 * Reads the sealed vault invitations waiting at the home node of each current membership, and
 * removes single ones on request. A reading derives the inboxes a membership can open from the
 * root secret and the invitation key, lists them with signed requests, opens the items and sorts
 * the result. It also changes the node, since items found spent are taken in a second request. An
 * item is named by its SHA-256, which a listing hands out and a dismissal sends back. An inbox
 * that fails is passed over by a reading but ends a dismissal with its error.
 */
#include "orgs/realm_invitations.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "base/utf8.h"
#include "identity/person_lock.h"
#include "orgs/list_call.h"
#include "orgs/member_key.h"
#include "orgs/member_tag.h"
#include "orgs/person_cache.h"
#include "orgs/realm_manager.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/realm_grant.h"

namespace tavry::orgs {

namespace {

// One inbox at a membership's home node, with the keys that read it.
struct Inbox {
  // Signs the requests; its public key is the inbox's address.
  base::Ed25519Pair signer;
  base::X25519Pair box;
  bool member = false;  // the member inbox, else the invitation box
};

// Gives none, one or both inboxes. The member inbox comes first, and Gather keeps the first
// delivery it sees of a vault, so that one wins when both name the same vault. Without a root
// secret the invitation box can still be read, until its time is up.
std::vector<Inbox> InboxesOf(const std::optional<base::Key32>& root, const vsync::Membership& m) {
  std::vector<Inbox> out;
  if (m.home.addr.empty()) return out;
  if (root && TaggedAtHome(m)) {
    out.push_back(Inbox{MemberKeyOf(*root, m), vsync::MemberBoxKey(*root, m.list), true});
  }
  if (!m.invite_key.IsZero() && base::NowUnixMillis() < m.invite_until) {
    vsync::InviteBoxKeyset keys = vsync::InviteBoxKeys(m.invite_key, m.list);
    out.push_back(Inbox{PairOf(keys.sign), keys.seal, false});
  }
  return out;
}

// A sender's texts as a page shows them: at most kMostShownRunes characters.
std::string ShownText(std::string_view text) {
  size_t end = 0;
  for (size_t runes = 0; end < text.size() && runes < kMostShownRunes; ++runes) {
    // Steps by whole characters so that the cut does not split one: 200 characters of two bytes
    // each end at byte 400.
    end += base::DecodeRune(text, end).width;
  }
  return std::string(text.substr(0, end));
}

base::Result<cloudproto::BlobResp> Ask(const vsync::Membership& m, const Inbox& inbox,
                                       std::vector<gob::Bytes> taken) {
  // Decided before the list is moved into the request; an empty list means reading.
  const bool take = !taken.empty();
  return SignedListCall(m.home, inbox.signer, m.list, take ? "list-take" : "list-mine", {},
                        [&](cloudproto::BlobReq& req) { req.taken = std::move(taken); });
}

std::set<std::string> VaultsHere(const vsync::PersonSet& set) {
  std::set<std::string> out;
  for (const vsync::VaultEntry& v : set.vaults) {
    // A forgotten vault does not count as here, so an invitation to it can still be listed.
    if (!v.Forgotten()) out.insert(base::Hex(v.vault_id));
  }
  return out;
}

// The inbox's items not spent, added to `out` unless the organisation's vault is shown already;
// the spent ones are taken.
void Gather(const vsync::Membership& m, const Inbox& inbox, const std::set<std::string>& here,
            std::vector<RealmInvitation>& out) {
  base::Result<cloudproto::BlobResp> listed = Ask(m, inbox, {});
  if (!listed.ok()) {
    base::Logf("[sync] realm: what {}'s plan left for this person: {}", m.owner_name,
               listed.error().Text());
    return;
  }
  std::vector<gob::Bytes> spent;
  const std::vector<gob::Bytes>& items = listed->list_inbox;
  for (size_t i = 0; i < items.size() && i < kMostInboxItems; ++i) {
    const gob::Bytes& item = items[i];
    const auto digest = base::Sha256Parts({item});
    // An oversized item gets an error without being opened, and so is spent below.
    base::Result<vsync::RealmDelivery> d =
        item.size() > kMostInboxItemBytes
            ? base::Result<vsync::RealmDelivery>(vsync::ErrNotRealmGrant)
            : vsync::OpenRealmDelivery(item, inbox.box.pub, inbox.box.priv);
    // An item that does not open is spent in either inbox. One naming a vault already here is
    // spent in the member inbox alone; from the invitation box it is listed with `here` set.
    if (!d.ok() || (inbox.member && here.contains(d->vault))) {
      spent.emplace_back(digest.begin(), digest.end());
      continue;
    }
    const bool shown = std::any_of(out.begin(), out.end(), [&](const RealmInvitation& i) {
      return i.customer == m.org && i.vault == d->vault;
    });
    // Skipped, not spent: the second delivery stays at the node and can be listed once the first
    // is dismissed.
    if (shown) continue;
    out.push_back(RealmInvitation{m.org, m.owner_name, base::Hex(digest), d->vault,
                                  ShownText(d->vault_name), d->fragment, d->role,
                                  ShownText(d->from), d->at, here.contains(d->vault)});
  }
  // An empty list would make Ask read the inbox again instead of taking from it.
  if (spent.empty()) return;
  if (base::Result<cloudproto::BlobResp> taken = Ask(m, inbox, std::move(spent)); !taken.ok()) {
    base::Logf("[sync] realm: tidying this person's inbox: {}", taken.error().Text());
  }
}

}  // namespace

std::vector<RealmInvitation> RealmInvitations(reconcile::PersonContext& person,
                                              const std::string& dir) {
  std::vector<RealmInvitation> out;
  const std::optional<base::Key32> root = RootSecret(dir);
  base::Result<vsync::PersonSet> set = identity::LoadPersonSetLocked(person, dir);
  if (!set.ok()) return out;
  const std::set<std::string> here = VaultsHere(*set);
  for (const vsync::Membership& m : set->memberships) {
    if (m.Ended()) continue;
    for (const Inbox& inbox : InboxesOf(root, m)) Gather(m, inbox, here, out);
  }
  // Equal times keep the order of memberships and inboxes.
  std::stable_sort(out.begin(), out.end(),
                   [](const RealmInvitation& a, const RealmInvitation& b) { return a.at > b.at; });
  return out;
}

base::Result<void> DismissRealmInvitation(reconcile::PersonContext& person, const std::string& dir,
                                          std::string_view org, std::string_view hash) {
  const std::optional<base::Key32> root = RootSecret(dir);
  TAVRY_ASSIGN_OR_RETURN(vsync::PersonSet set, identity::LoadPersonSetLocked(person, dir));
  std::optional<vsync::Membership> m = vsync::MembershipOf(set.memberships, org);
  if (!m || m->Ended()) return base::Error::New(kNotManagerText);
  std::optional<std::vector<uint8_t>> digest = base::FromHex(hash);
  if (!digest || digest->size() != 32) return base::Error::New(kNoSuchInvitationText);
  for (const Inbox& inbox : InboxesOf(root, *m)) {
    // The hash does not say which inbox holds the item, so each is asked; a digest that no item
    // has is no error.
    TAVRY_RETURN_IF_ERROR(Ask(*m, inbox, {*digest}));
  }
  return base::Ok();
}

}  // namespace tavry::orgs
