#include "membership/manifest_read.h"

#include <algorithm>

#include "membership/manifest_records.h"
#include "membership/rights/bindings.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/members.h"

namespace tavry::membership {
namespace {

rights::Member FromManifest(const notedoc::Member& m) {
  return rights::Member{.id = m.id,
                        .sign_pub = m.sign_pub,
                        .box_pub = m.box_pub,
                        .role = m.role,
                        .color = m.color,
                        .added_by = m.added_by,
                        .cert = m.cert,
                        .added_at = m.added_at,
                        .removed_at = m.removed_at,
                        .provisional = m.provisional,
                        .origin = m.origin,
                        .person = m.person,
                        .via_link = m.via_link,
                        .redeem_by = m.redeem_by,
                        .self_cert = m.self_cert};
}

rights::Device FromManifest(const notedoc::Device& d) {
  return rights::Device{.id = d.id,
                        .user = d.user,
                        .sign_pub = d.sign_pub,
                        .cert = d.cert,
                        .cert_at = d.cert_at,
                        .box_pub = d.box_pub,
                        .box_sig = d.box_sig,
                        .platform = d.platform,
                        .protection = d.protection,
                        .seen_at = d.seen_at,
                        .added_at = d.added_at,
                        .revoked_at = d.revoked_at,
                        .honors = static_cast<int>(std::clamp<int64_t>(d.honors, 0, 1 << 20))};
}

}  // namespace

std::string HeadsKey(const crdt::Doc& doc) {
  std::vector<crdt::ChangeHash> heads = doc.Heads();
  std::sort(heads.begin(), heads.end());
  std::string out;
  for (const crdt::ChangeHash& h : heads) {
    if (!out.empty()) out += ',';
    out += h.String();
  }
  return out;
}

rights::Membership ReadMembership(const crdt::Doc& doc) {
  rights::Membership m;
  m.scope_hex = notedoc::ScopeIDHex(doc);
  m.founder = notedoc::Founder(doc);
  m.heads = HeadsKey(doc);
  m.invites = notedoc::Invites(doc);
  for (const auto& [id, member] : notedoc::Members(doc)) m.members[id] = FromManifest(member);
  for (const auto& [id, device] : notedoc::Devices(doc)) m.devices[id] = FromManifest(device);
  m.rules = FolderRulesIn(doc, rights::kRulesMap);
  m.group_rules = FolderRulesIn(doc, rights::kGroupRulesMap);
  m.agent_rules = FolderRulesIn(doc, rights::kAgentRulesMap);
  m.groups = GroupsIn(doc);
  m.group_members = GroupMembersIn(doc);
  m.roster = RosterIn(doc);
  m.key_gen = notedoc::KeyGen(doc);
  m.bucket_admin = LastBucketAdmin(doc);
  return m;
}

}  // namespace tavry::membership
