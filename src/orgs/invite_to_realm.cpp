/*
 * Makes an invitation in steps that depend on each other: the request is checked, the service
 * issues an id and secret, the secret opens the inbox on a second thread, and the link built from
 * both goes into the person's record. The link needs the inbox's closing time, so it waits for
 * that thread. Withdrawing goes the same way round: service first, then the record, then the
 * inbox.
 */
#include "orgs/invite_to_realm.h"

#include <fmt/format.h>

#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/trim_space.h"
#include "hubaccount/members.h"
#include "orgs/invite_box.h"
#include "orgs/join_watch.h"
#include "orgs/realm_role_names.h"
#include "orgs/realm_vault_grants.h"
#include "vsync/realm/realm_invite.h"
#include "wsconn/node_address.h"

namespace tavry::orgs {
namespace {

// The role invited as; an admin may only invite members.
base::Result<std::string> InvitedRole(const RealmManager& m, std::string_view role) {
  if (role.empty() || role == "member") return std::string("member");
  // Unknown names are refused before ownership is looked at, so an admin asking for "service"
  // hears that there is no such role.
  if (role != "admin" && role != "owner") return NoSuchRole(role);
  if (!m.owner()) return base::Error::New(kOwnerOnlyText);
  return std::string(role);
}

// Refuses in a fixed order: name, grants, role, days. `role` is meant for use after success, when
// an empty request role has become "member".
base::Result<void> CheckRequest(const RealmManager& m, const RealmInviteRequest& req,
                                std::string& role) {
  if (base::TrimSpace(req.name).empty()) return base::Error::New(kInviteNeedsName);
  TAVRY_RETURN_IF_ERROR(ValidGrants(req.grants));
  TAVRY_ASSIGN_OR_RETURN(role, InvitedRole(m, req.role));
  // Unsigned, so that every negative count is past the limit too.
  if (uint64_t(req.days) > uint64_t(kMostInviteDays)) {
    // 91 lands here, and so does -1, which converts to 18446744073709551615; 0 passes.
    return base::Error::New(fmt::format("an invitation admits for 1 to {} days", kMostInviteDays));
  }
  return base::Ok();
}

vsync::RealmPerson Invited(const RealmInviteRequest& req, const std::string& invite,
                           const std::string& role, const std::string& link, const InviteBox& box) {
  // One clock reading serves the record and its grants, so their times agree.
  const int64_t now = base::NowUnixMillis();
  vsync::RealmPerson p;
  p.invite = invite;
  p.name = std::string(base::TrimSpace(req.name));
  p.role = role;
  p.link = link;
  p.email = std::string(base::TrimSpace(req.email));
  p.added_at = now;
  for (const auto& [vault, grant_role] : req.grants) p.vaults[vault] = {grant_role, now};
  // Runs before the inbox fields are set, so the callback can change what is above but cannot
  // replace the keys of an inbox that was opened.
  if (req.complete) req.complete(p);
  if (box.opened) {
    p.invite_box = box.box;
    p.invite_seal = box.seal;
    p.invite_until = box.until;
  }
  return p;
}

}  // namespace

base::Result<std::string> InvitationLink(const RealmManager& m, const std::string& id,
                                         const std::string& secret, const std::string& role,
                                         std::string_view password, int64_t box_until) {
  vsync::RealmInvite invite;
  invite.hub = m.hub();
  invite.secret = secret;
  invite.id = id;
  invite.list = m.list();
  // An owner reads the tag key from the organisation's own key material; an admin uses the copy in
  // their membership.
  invite.tag_key = m.owner() ? m.realm()->TagKey().pub : m.mine().tag_key;
  invite.org = m.mine().org;
  invite.box_until = box_until;
  invite.home = m.home();
  if (std::optional<vsync::PubKey> pub = m.RealmPub())
    invite.realm_pub.assign(pub->begin(), pub->end());
  invite.role = role;
  invite.owner = m.mine().owner_name;
  return invite.Link(wsconn::WebOrigin(m.home().addr), password);
}

base::Result<RealmInviteMade> InviteToRealm(reconcile::PersonContext& person,
                                            const std::string& dir, const std::string& org,
                                            const RealmInviteRequest& req) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  std::string role;
  TAVRY_RETURN_IF_ERROR(CheckRequest(m, req, role));
  const hubaccount::HubClient hub(m.hub(), m.cred());
  base::Result<hubaccount::MemberInvite> made = hub.MemberInviteAs(req.days, role);
  if (!made.ok()) return base::Error::Wrap("making the invitation: ", made.error());
  // The inbox opens while the document is read: both go to the home node on connections of
  // their own, and the record needs the inbox only once the document is in hand.
  InviteBox box;
  // The thread writes `box` and reads `made` by reference, so both are declared before it and
  // outlive it; the jthread joins when destroyed. `box` must not be read before the join.
  std::jthread opening([&] { box = OpenInviteBox(m, made->secret, made->expires_at); });
  std::optional<base::Result<std::string>> link;
  // Waits for the inbox, then builds the link once. Later calls reuse it, so a repeated edit
  // stores the same link that is returned at the end; the joinable() test is needed because a
  // thread can be joined once.
  auto linked = [&] {
    if (opening.joinable()) opening.join();
    if (!link) link = InvitationLink(m, made->id, made->secret, role, req.password, box.until);
    return link->ok();
  };
  auto written = m.EditDoc([&](RealmDocument& doc) {
    // Without a link there is nothing to record, and false leaves the document as it was.
    if (!linked()) return false;
    doc.Put(Invited(req, made->id, role, **link, box));
    return true;
  });
  // Asked again outside the edit, because EditDoc may fail before it runs the edit. The thread is
  // then joined here, and a link error is reported ahead of a writing error.
  if (!linked()) {
    (void)hub.InviteWithdraw(made->id);
    return link->error();
  }
  if (!written.ok()) {
    (void)hub.InviteWithdraw(made->id);
    return base::Error::Wrap("writing down who the invitation is for: ", written.error());
  }
  WatchRealmJoins(org);
  return RealmInviteMade{**link, made->id};
}

base::Result<void> WithdrawRealmInvite(reconcile::PersonContext& person, const std::string& dir,
                                       const std::string& org, const std::string& invite) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  // A refusal by the service ends the call with the record and the inbox untouched.
  TAVRY_RETURN_IF_ERROR(hubaccount::HubClient(m.hub(), m.cred()).InviteWithdraw(invite));
  std::optional<vsync::RealmPerson> stamped;
  auto edited = m.EditDoc([&](RealmDocument& doc) {
    // Forgets the stamp of an earlier run of this edit: if the record turns out absent or removed
    // this time, no inbox may be closed for it.
    stamped.reset();
    auto held = doc.doc.people.find(invite);
    if (held == doc.doc.people.end() || held->second.Removed()) return false;
    vsync::RealmPerson p = held->second;
    p.removed_at = base::NowUnixMillis();
    doc.Put(p);
    stamped = std::move(p);
    return true;
  });
  if (!edited.ok()) return edited.error();
  // The inbox is closed after the stamped record is stored, and skipped when the record names
  // none.
  if (stamped && !Unknown(stamped->invite_box)) CloseInviteBox(m, *stamped);
  return base::Ok();
}

}  // namespace tavry::orgs
